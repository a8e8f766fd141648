// a comment
/* block */ E<> b


A[] i >= 0 // trailing
