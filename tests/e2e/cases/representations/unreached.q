E<> P.goal && x < 1
