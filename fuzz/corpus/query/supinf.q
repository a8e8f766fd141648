sup: x, i
inf{b}: i
sup{Q.t}: a[1], r.f
