E<> P.b
E<> P.c && x - y > 0
A[] P.a
E<> P.c
