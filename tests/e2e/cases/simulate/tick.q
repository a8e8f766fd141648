simulate 1 [<=35] {n}
