A[] P.a
