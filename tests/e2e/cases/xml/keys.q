E<> P.d
