E<> P.d
E<> P.d
A[] k != 2
