E<> P.b
E<> P.a
