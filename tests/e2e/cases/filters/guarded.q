E<> S.s1 && R.r0
E<> S.s1 && R.r0 && R.x - S.z > 3
E<> S.s1 && R.r1
A[] R.r1 imply R.x - S.z > 3
