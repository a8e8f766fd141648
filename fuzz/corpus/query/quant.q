A[] forall (k : id_t) a[k] >= 0
E<> exists (k : int[0,2]) a[k] == k
E<> sum (k : id_t) a[k] > 1
