simulate 10 [<= 100]{x, i}
simulate 10 [<= 100]{x} : 2 : b
