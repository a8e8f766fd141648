E<> P.b
// the second property
A[] P.a
