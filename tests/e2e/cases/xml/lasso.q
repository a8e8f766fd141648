E[] P.a
