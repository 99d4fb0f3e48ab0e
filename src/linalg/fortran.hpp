// The BLAS and LAPACK routines varkel calls, as the reference Fortran
// interfaces define them: every argument by pointer, and after the ordinary
// arguments one hidden length per character argument, which gfortran-built
// libraries expect (we always pass 1). Nothing else declares them.
#pragma once

#include <cstddef>

extern "C" {

void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc, std::size_t transa_len,
            std::size_t transb_len);

void dcopy_(const int* n, const double* x, const int* incx, double* y, const int* incy);

void dsyevr_(const char* jobz, const char* range, const char* uplo, const int* n, double* a,
             const int* lda, const double* vl, const double* vu, const int* il, const int* iu,
             const double* abstol, int* m, double* w, double* z, const int* ldz, int* isuppz,
             double* work, const int* lwork, int* iwork, const int* liwork, int* info,
             std::size_t jobz_len, std::size_t range_len, std::size_t uplo_len);
}
