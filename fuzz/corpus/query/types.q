E<> r.g && a[i % N] == inc(2)
E<> (i > 0 ? b : !b)
E<> y - x <= 3 && x == y
