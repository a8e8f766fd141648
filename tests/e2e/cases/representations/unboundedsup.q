sup{P.b}: x
