Model: 2 4 199003-199104
Seed
    1gdp       0 199003 199104 Gross domestic product                  
          1.50000000      -9999.99000000          3.00000000          4.00000000
          5.00000000          6.00000000
    2exactly1  0 199003 199104 dddddddddddddddddddddddddddddddddddddddd
          0.00000000         -0.0000001010000000000.00000000          2.00000000
          3.00000000          4.00000000
