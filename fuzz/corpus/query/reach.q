E<> P(1).t and i > 2
A[] not deadlock
E[] Q.s or x < 3
A<> Q.u
