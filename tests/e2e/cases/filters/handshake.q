E<> k == 3 && B.b1
E<> A.a1 && B.b0
A[] k <= 3 && (A.a1 imply B.b1)
A[] B.b0
E<> A.a0 && x > 3
E<> B.b1 && y > 5
