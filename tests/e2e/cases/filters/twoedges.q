E<> S.s1 && R.r0
E<> R.r1
E<> R.r2
A[] S.s1 imply not R.r0
