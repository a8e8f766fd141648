E[<= 10; 100](max: x)
E[<= N; 5](min: i + 1)
