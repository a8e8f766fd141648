// The room gets comfortable, does not overheat, and how often the heater switches.
Pr[<=20](<> temperature >= 20.0)
Pr[<=100]([] temperature <= 23.0)
E[<=100; 200](max: switches)
simulate [<=10] {temperature, reading, heating}
