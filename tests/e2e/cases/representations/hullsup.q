sup{P.L && x < 3}: x
inf{P.L && x > 1}: x
