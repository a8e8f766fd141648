E<> S.sb && S.x - S.z >= 5
