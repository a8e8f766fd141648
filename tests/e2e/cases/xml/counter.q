E<> P.a
A[] i == 2
E<> i == 2
