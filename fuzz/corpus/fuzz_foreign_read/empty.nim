Model: 0 1 1990-1989
Seed
