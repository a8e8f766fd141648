simulate 2 [<=10] {n}
simulate 2 [<=10] {n} : 1 : n == 1
E<> P.b
