E<> P.b
A[] P.a
E<> P.a and x > 5
E<> deadlock
sup{P.a}: x
inf{P.b}: x
