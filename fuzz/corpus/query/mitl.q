Pr (b U[0;5] Q.t)
Pr[<= 10](b U Q.t)
