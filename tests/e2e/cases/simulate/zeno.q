simulate 1 [<=10] {n}
simulate 1 [#<=50] {n}
