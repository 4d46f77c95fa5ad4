library(testthat)
library(DUVRIN)

test_check("DUVRIN")
