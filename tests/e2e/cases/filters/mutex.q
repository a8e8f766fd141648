A[] forall (i : S) forall (j : S) P(i).cs && P(j).cs imply i == j
E<> exists (i : S) P(i).cs
E<> forall (i : S) P(i).want
A[] not deadlock
