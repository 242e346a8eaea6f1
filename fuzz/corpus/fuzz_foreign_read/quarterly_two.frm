USER: 8 PORTABLE  DATAFILE:  3 gdp
PER:     4  YEAR:  1990  FRAC:     3  NOBS:      6  CLINES:      1  DLINES: ???
Gross domestic product
1.500000 -99.900000 3.000000 4.000000 
5.000000 6.000000 
USER: 8 PORTABLE  DATAFILE: 16 exactly16chars__
PER:     4  YEAR:  1990  FRAC:     3  NOBS:      6  CLINES:      1  DLINES: ???
dddddddddddddddddddddddddddddddddddddddd
0.000000 -0.000000 10000000000.000000 2.000000 
3.000000 4.000000 
