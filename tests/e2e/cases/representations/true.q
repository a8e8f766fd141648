A[] true
