E<> n == 2 && R.r1 && T.t1
E<> S.s1 && x < 1
A[] T.t1 imply n >= 1
A[] R.r0
E<> T.t0 && n >= 1
E<> T.t1 && R.r0 && n == 1
