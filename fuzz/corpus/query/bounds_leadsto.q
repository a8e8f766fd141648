sup{Q.t && b}: x, Q.z, i + r.f
inf{forall (k : id_t) a[k] == 0}: y - x
sup: m, a[N - 1]
Q.t --> (Q.s and i > 0)
A[]+ i < 5
E<>+ b
A[] (Q.s imply x - y <= 2) and not deadlock
E<> exists (k : int[0,N-1]) a[k] == k && (sum (j : id_t) a[j]) > 1
