E<> P.p3
