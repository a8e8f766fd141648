E<> P.t
A[] P.t imply x == y
E<> P.t and x > 1
