Pr[<=7](<> P.b)
Pr[<=7](<> P.b) >= 0.3
E[<=20; 50](max: x)
Pr[<=7](<> P.b) >= Pr[<=3](<> P.b)
simulate 2 [<=20] {x} : P.b
