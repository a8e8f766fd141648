A[]* b
E<>* Q.t
