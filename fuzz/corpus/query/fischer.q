// Mutual exclusion: no two processes are in their critical sections at once.
A[] forall (i : id_t) forall (j : id_t) P(i).cs && P(j).cs imply i == j

// Process 1 can enter its critical section.
E<> P(1).cs

// The protocol never deadlocks.
A[] not deadlock
