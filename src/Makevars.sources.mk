# The library's sources, relative to src/. Both builds read this list:
# src/Makevars includes it and CMakeLists.txt parses it, so the R package and
# the plain library are always made of the same files. R CMD check accepts
# no make file at the top of src/ whose name does not start with Makevars,
# and takes the ".m" in this one's for the source file it looks for there.

VARKEL_SOURCES = \
	util/array.cpp \
	util/sort.cpp \
	linalg/products.cpp \
	linalg/symmetric.cpp \
	linalg/small_least_squares.cpp \
	lifting/predict.cpp \
	lifting/adaptive.cpp \
	record/record.cpp \
	record/search.cpp \
	transform/row_norms.cpp \
	transform/forward.cpp \
	transform/inverse.cpp \
	transform/dual.cpp \
	denoise/covariances.cpp \
	denoise/normal.cpp \
	denoise/laplace.cpp \
	denoise/engine.cpp \
	denoise/transforms.cpp \
	denoise/smooth.cpp \
	exports/util.cpp \
	exports/linalg.cpp \
	exports/lifting.cpp \
	exports/record.cpp \
	exports/transform.cpp \
	exports/dual.cpp \
	exports/denoise.cpp \
	host/progress.cpp \
	host/memory.cpp \
	host/workers.cpp

# Exactly one host is compiled into each build.
VARKEL_R_HOST = host/r_host.cpp host/r_init.cpp
VARKEL_PLAIN_HOST = host/plain_host.cpp
