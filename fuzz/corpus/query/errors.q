E<> (i = 1)
E<> x + 1
Pr[i <= 10](<> b)
sup{b}: i++
inf: c
A[] (b && A<> Q.t)
