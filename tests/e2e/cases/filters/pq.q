E<> P.p1 && n < 2
