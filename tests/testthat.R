library(testthat)
library(varkel)

test_check("varkel")
