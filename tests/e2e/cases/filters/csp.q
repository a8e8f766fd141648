E<> P1.a2 && P2.b1 && P3.c3
E<> P1.a1 && P2.b0
E<> P3.c1 && P4.d1
A[] P1.a0 imply P3.c0
