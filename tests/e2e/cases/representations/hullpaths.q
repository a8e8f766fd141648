E<> P.goal
A[] not P.goal
E<> P.goal && x < 1
