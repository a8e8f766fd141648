simulate 20 [<=35] {n} : 3 : n >= 2
simulate 20 [<=35] {n} : 3 : n >= 100
