# The build of the library these tests call through .C: the installed
# package by default, or the plain library built by CMake when the
# environment variable VARKEL_PLAIN_LIBRARY gives its path.
native_dll <- local({
  plain <- Sys.getenv("VARKEL_PLAIN_LIBRARY")
  if (nzchar(plain)) {
    dyn.load(plain)[["name"]]
  } else {
    library(varkel)
    "varkel"
  }
})

# Calls an exported routine as a host script does (NaN passes through, as
# the routines define what they do with it).
native <- function(routine, ...) .C(routine, ..., NAOK = TRUE, PACKAGE = native_dll)

# The R interface lives in the package; the plain library has the routines only.
needs_package <- function() skip_if(native_dll != "varkel", "the R interface lives in the package")
