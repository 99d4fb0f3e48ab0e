// Matrix products and the symmetric eigen-decomposition and inverse, as the host calls them.
#include "exports/adapter.hpp"
#include "linalg/products.hpp"
#include "linalg/symmetric.hpp"

using namespace varkel;
using exports::count;
using exports::guarded;
using exports::in;
using exports::out;

namespace {

// The kernel is a template argument, so the exports share one conversion of pointers to sized
// spans and differ only in the routine named.
template <auto product>
void multiply(const double* a, const double* b, const int* m, const int* k, const int* n, double* c)
{
    // The three counts fix all the array sizes: m = 2, k = 3, n = 4 gives 6 entries for a, 12 for
    // b and 8 for c.
    const linalg::Shape shape{count(m), count(k), count(n)};
    product(in(a, shape.m * shape.k), in(b, shape.k * shape.n), shape, out(c, shape.m * shape.n));
}

}  // namespace

VARKEL_EXPORT void mmult(double* a, double* b, int* m, int* k, int* n, double* c)
{
    guarded("mmult", [&] { multiply<linalg::multiply>(a, b, m, k, n, c); });
}

VARKEL_EXPORT void mmult2(double* a, double* b, int* m, int* k, int* n, double* c)
{
    guarded("mmult2", [&] { multiply<linalg::multiply_by_loops>(a, b, m, k, n, c); });
}

// Runs the same kernel as mmult2, so the two give identical results.
VARKEL_EXPORT void mmult3(double* a, double* b, int* m, int* k, int* n, double* c)
{
    guarded("mmult3", [&] { multiply<linalg::multiply_by_loops>(a, b, m, k, n, c); });
}

VARKEL_EXPORT void mysvd(double* a, int* n, double* eigenvalues, double* eigenvectors,
                         int* decreasing)
{
    guarded("mysvd", [&] {
        const std::size_t size = count(n);
        // Any value other than 1 selects ascending order.
        const auto order =
            *decreasing == 1 ? linalg::EigenOrder::descending : linalg::EigenOrder::ascending;
        // The input goes through `out` because the decomposition overwrites it; a caller that
        // still needs the matrix must keep a copy.
        linalg::eigen_symmetric(out(a, size * size), size, out(eigenvalues, size),
                                out(eigenvectors, size * size), order);
    });
}

VARKEL_EXPORT void rmatsolve(double* a, int* n, double* inverse)
{
    guarded("rmatsolve", [&] {
        const std::size_t size = count(n);
        // As in mysvd, a is passed as writable because it can be overwritten.
        linalg::inverse_symmetric(out(a, size * size), size, out(inverse, size * size));
    });
}
