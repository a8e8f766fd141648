E<> P.p1
