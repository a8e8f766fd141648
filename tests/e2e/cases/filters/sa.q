E<> S.sa
