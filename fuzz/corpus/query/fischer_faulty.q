// Mutual exclusion fails: a process may enter cs exactly k time units after
// writing id, while another one is still about to overwrite it.
A[] forall (i : id_t) forall (j : id_t) P(i).cs && P(j).cs imply i == j

// Processes 1 and 2 can be in their critical sections together.
E<> P(1).cs and P(2).cs
