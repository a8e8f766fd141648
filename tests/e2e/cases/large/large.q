E<> P.b
A[] not P.b
E<> P.m and y - x > 600000000
