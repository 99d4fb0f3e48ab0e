#include "linalg/small_least_squares.hpp"

#include <array>
#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varkel::linalg {

namespace {

// Loops over rows and columns of at most six, unrolled in full once their
// counts are constants.
#define VARKEL_UNROLL _Pragma("GCC unroll 8")

// The column counts fixed at compile time let the loops over columns unroll.

// The kernels below run on one design (T = double) or on two at once, lane
// by lane (T = Pair, GCC's vector of two doubles): each lane's arithmetic is
// the scalar arithmetic, operation for operation, and so its bits.
using Pair = PairedLeastSquares::Lanes;

inline double root(double v) { return std::sqrt(v); }
// Both lanes' square roots, each correctly rounded as std::sqrt's (one
// instruction where the lanes are SSE2's).
inline Pair root(Pair v)
{
#if defined(__SSE2__)
    return _mm_sqrt_pd(v);
#else
    return Pair{std::sqrt(v[0]), std::sqrt(v[1])};
#endif
}

// −norm where head ≥ 0, else norm (NaN heads take norm), lane by lane.
inline double opposite(double head, double norm) { return head >= 0.0 ? -norm : norm; }
inline Pair opposite(Pair head, Pair norm)
{
    // The sign bit flipped where the comparison's mask is set: −norm's bits.
    using Bits = long long __attribute__((vector_size(16)));
    constexpr long long sign = static_cast<long long>(0x8000000000000000ULL);
    return reinterpret_cast<Pair>(reinterpret_cast<Bits>(norm) ^ ((head >= Pair{}) & Bits{sign, sign}));
}

// One lane of paired entries, read as entries of their own.
template <std::size_t lane>
struct LaneOf {
    const Pair* a;
    double operator[](std::size_t i) const { return a[i][lane]; }
};

// Entry (j, c) of the n × p design held at a (a pointer, or a LaneOf; row
// stride p); with `ones_first`, column 0 below its head is the constant 1 it
// is known to hold.
template <std::size_t p, bool ones_first, class T, class A>
[[gnu::always_inline]] inline T entry(const A& a, std::size_t j, std::size_t c)
{
    if constexpr (ones_first) {
        if (c == 0 && j > 0) return T{} + 1.0;
    }
    return a[j * p + c];
}

// Reflector k of the factored design at a (its v_k in rows k … n − 1 of
// column k, read through entry()) applied to the vector v of stride
// `stride`: v ← v − β_k·(v_kᵀv)·v_k, the dot product summed from row k down.
template <std::size_t p, bool ones_first, class T, class A>
[[gnu::always_inline]] inline void reflect(const A& a, std::size_t n, std::size_t k, T beta,
                                           T* v, std::size_t stride)
{
    T dot{};
    VARKEL_UNROLL
    for (std::size_t j = k; j < n; ++j) dot += entry<p, ones_first, T>(a, j, k) * v[j * stride];
    dot *= beta;
    VARKEL_UNROLL
    for (std::size_t j = k; j < n; ++j) v[j * stride] -= dot * entry<p, ones_first, T>(a, j, k);
}

// Column c of the estimate ‖R‖_F·‖R⁻¹‖_F of the leading blocks of the p × p
// upper triangle R (its diagonal in `diagonal`, the rest above the diagonal
// of a, row stride p; `reciprocal` the diagonal's reciprocals): adds column c
// of R, and column c of R⁻¹ by back substitution, to the sums of squares of
// the columns before it, and writes the estimate of the leading (c + 1) ×
// (c + 1) block. Column c of R⁻¹ depends on R alone, so the columns may be
// summed when they are wanted, in order.
template <std::size_t p, std::size_t c, class T>
[[gnu::always_inline]] inline void condition_of_column(const T* a, const T* diagonal,
                                                       const T* reciprocal, T& r_squares,
                                                       T& inverse_squares, T* conditions)
{
    auto r = [&](std::size_t i, std::size_t j) { return i == j ? diagonal[i] : a[i * p + j]; };
    std::array<T, c + 1> inverse{};
    VARKEL_UNROLL
    for (std::size_t i = 0; i <= c; ++i) r_squares += r(i, c) * r(i, c);
    VARKEL_UNROLL
    for (std::size_t below = 0; below <= c; ++below) {
        const std::size_t i = c - below;
        T sum = T{} + (i == c ? 1.0 : 0.0);
        VARKEL_UNROLL
        for (std::size_t t = i + 1; t <= c; ++t) sum -= r(i, t) * inverse[t];
        inverse[i] = sum * reciprocal[i];
        inverse_squares += inverse[i] * inverse[i];
    }
    conditions[c] = root(r_squares * inverse_squares);
}

// condition_of_column for columns c = from, from + 1, … below `to`.
template <std::size_t p, std::size_t c = 0, class T>
[[gnu::always_inline]] inline void condition_of_columns(std::size_t from, std::size_t to,
                                                        const T* a, const T* diagonal,
                                                        const T* reciprocal, T& r_squares,
                                                        T& inverse_squares, T* conditions)
{
    if constexpr (c < p) {
        if (c >= to) return;
        if (c >= from)
            condition_of_column<p, c>(a, diagonal, reciprocal, r_squares, inverse_squares,
                                      conditions);
        condition_of_columns<p, c + 1>(from, to, a, diagonal, reciprocal, r_squares,
                                       inverse_squares, conditions);
    }
}

// Householder QR in place of the n × p design a: reflector k,
// H_k = I − β_k v_k v_kᵀ, takes column k below the diagonal to R(k, k) = α_k
// and keeps v_k in rows k … n − 1 of that column; rows above the diagonal
// become R. Column k's reflector depends on columns 0 … k only. Then
// z = R⁻ᵀ e by forward substitution, whose first k entries are those of the
// first k columns' R; and the estimate ‖R‖_F·‖R⁻¹‖_F of every leading
// k × k block of R for k up to `estimated`, summed column by column
// (condition_of_column): the sums after column k − 1 are those of the block.
// Where that leaves columns to sum, the reciprocals of the diagonal go to
// reciprocal_out and the two sums of squares so far to sums_out, for the
// rest to be summed later.
//
// With `ones_first`, column 0 is known to be all ones, and the reads of its
// entries below the head are the constant 1: the same arithmetic, each
// product by 1 exact, left to the compiler to drop.
template <std::size_t p, bool ones_first = false, class T = double, std::size_t estimated = p>
[[gnu::always_inline]] inline void factor_of_order(T* __restrict a, std::size_t n,
                                                   const T* __restrict e,
                                                   T* __restrict diagonal,
                                                   T* __restrict beta, T* __restrict z,
                                                   T* __restrict conditions,
                                                   T* __restrict reciprocal_out = nullptr,
                                                   T* __restrict sums_out = nullptr)
{
    auto at = [&](std::size_t j, std::size_t c) { return entry<p, ones_first, T>(a, j, c); };
    VARKEL_UNROLL
    for (std::size_t k = 0; k < p; ++k) {
        T squares{};
        VARKEL_UNROLL
        for (std::size_t j = k; j < n; ++j) squares += at(j, k) * at(j, k);
        const T norm = root(squares);
        const T head = a[k * p + k];
        // α of the sign opposite to the head, so that v's head, head − α, adds
        // two numbers of one sign and nothing cancels; then vᵀv = −2α·(head − α).
        const T alpha = opposite(head, norm);
        const T v_head = head - alpha;
        a[k * p + k] = v_head;
        diagonal[k] = alpha;
        beta[k] = -1.0 / (alpha * v_head);
        VARKEL_UNROLL
        for (std::size_t c = k + 1; c < p; ++c) reflect<p, ones_first>(a, n, k, beta[k], a + c, p);
    }
    auto r = [&](std::size_t i, std::size_t j) { return i == j ? diagonal[i] : a[i * p + j]; };
    std::array<T, p> reciprocal{};
    VARKEL_UNROLL
    for (std::size_t i = 0; i < p; ++i) reciprocal[i] = 1.0 / diagonal[i];

    VARKEL_UNROLL
    for (std::size_t i = 0; i < p; ++i) {
        T sum = e[i];
        VARKEL_UNROLL
        for (std::size_t c = 0; c < i; ++c) sum -= r(c, i) * z[c];
        z[i] = sum * reciprocal[i];
    }

    T r_squares{}, inverse_squares{};
    condition_of_columns<p>(0, estimated, a, diagonal, reciprocal.data(), r_squares,
                            inverse_squares, conditions);
    if constexpr (estimated < p) {
        std::copy_n(reciprocal.data(), p, reciprocal_out);
        sums_out[0] = r_squares;
        sums_out[1] = inverse_squares;
    }
}

// The weights of the fit on the first k columns of the factored n × p
// design (row stride p): w = Q·(z, 0) = H_0 ⋯ H_{k−1}·(z_0 … z_{k−1}, 0).
template <std::size_t p, class A, class B>
[[gnu::always_inline]] inline void weights_of_leading(std::size_t k, const A& a, std::size_t n,
                                                      const B& beta, const B& z, double* w)
{
    VARKEL_UNROLL
    for (std::size_t j = 0; j < n; ++j) w[j] = j < k ? z[j] : 0.0;
    VARKEL_UNROLL
    for (std::size_t left = 0; left < k; ++left) {
        const std::size_t c = k - 1 - left;
        reflect<p, false>(a, n, c, beta[c], w, 1);
    }
}

// The values at e of the fits on the first 1 … p columns: y = H_{p−1} ⋯ H_0·c
// in place of c, then the partial sums of z_i·y_i.
template <std::size_t p, bool ones_first = false, class T = double>
[[gnu::always_inline]] inline void predictions_of_order(const T* __restrict a,
                                                        std::size_t n,
                                                        const T* __restrict beta,
                                                        const T* __restrict z,
                                                        T* __restrict y,
                                                        T* __restrict predictions)
{
    VARKEL_UNROLL
    for (std::size_t k = 0; k < p; ++k) reflect<p, ones_first>(a, n, k, beta[k], y, 1);
    T sum{};
    VARKEL_UNROLL
    for (std::size_t i = 0; i < p; ++i) {
        sum += z[i] * y[i];
        predictions[i] = sum;
    }
}

// The row counts of up to three neighbours a side fixed at compile time too,
// so that every loop unrolls; the arithmetic is the same for any n.
inline constexpr std::size_t most_fixed_rows = 6;

template <std::size_t p, std::size_t rows = p>
void factor_of_shape(double* a, std::size_t n, const double* e, double* diagonal, double* beta,
                     double* z, double* conditions)
{
    if constexpr (rows <= most_fixed_rows) {
        if (n == rows) return factor_of_order<p>(a, rows, e, diagonal, beta, z, conditions);
        return factor_of_shape<p, rows + 1>(a, n, e, diagonal, beta, z, conditions);
    } else {
        factor_of_order<p>(a, n, e, diagonal, beta, z, conditions);
    }
}

template <std::size_t p, std::size_t rows = p, class A, class B>
void weights_of_shape(std::size_t k, const A& a, std::size_t n, const B& beta, const B& z,
                      double* w)
{
    if constexpr (rows <= most_fixed_rows) {
        if (n == rows) {
            // k (at most p) fixed as well.
            if (p > 1 && k == 1) return weights_of_leading<p>(1, a, rows, beta, z, w);
            if (p > 2 && k == 2) return weights_of_leading<p>(2, a, rows, beta, z, w);
            if (p > 3 && k == 3) return weights_of_leading<p>(3, a, rows, beta, z, w);
            return weights_of_leading<p>(p, a, rows, beta, z, w);
        }
        return weights_of_shape<p, rows + 1, A, B>(k, a, n, beta, z, w);
    } else {
        weights_of_leading<p>(k, a, n, beta, z, w);
    }
}

template <std::size_t p, std::size_t rows = p>
void predictions_of_shape(const double* a, std::size_t n, const double* beta, const double* z,
                          double* c, double* out)
{
    if constexpr (rows <= most_fixed_rows) {
        if (n == rows) return predictions_of_order<p>(a, rows, beta, z, c, out);
        return predictions_of_shape<p, rows + 1>(a, n, beta, z, c, out);
    } else {
        predictions_of_order<p>(a, n, beta, z, c, out);
    }
}

template <std::size_t p, bool ones_first, std::size_t rows = p>
void factor_and_predict_of_shape(double* a, std::size_t n, const double* e, double* diagonal,
                                 double* beta, double* z, double* conditions, const double* c,
                                 double* work, double* out)
{
    if constexpr (rows <= most_fixed_rows) {
        if (n == rows) {
            std::array<double, rows> y;
            std::copy_n(c, rows, y.data());
            factor_of_order<p, ones_first>(a, rows, e, diagonal, beta, z, conditions);
            return predictions_of_order<p, ones_first>(a, rows, beta, z, y.data(), out);
        }
        return factor_and_predict_of_shape<p, ones_first, rows + 1>(a, n, e, diagonal, beta, z,
                                                                    conditions, c, work, out);
    } else {
        std::copy_n(c, n, work);
        factor_of_order<p, ones_first>(a, n, e, diagonal, beta, z, conditions);
        predictions_of_order<p, ones_first>(a, n, beta, z, work, out);
    }
}

#undef VARKEL_UNROLL

}  // namespace

void NestedLeastSquares::factor(std::span<double> design, std::size_t n, std::size_t p,
                                std::span<const double> e)
{
    n_ = n;
    p_ = p;
    double* a = design.data();
    double *d = diagonal_.data(), *b = beta_.data(), *z = z_.data(), *c = conditions_.data();
    switch (p) {
    case 1: factor_of_shape<1>(a, n, e.data(), d, b, z, c); break;
    case 2: factor_of_shape<2>(a, n, e.data(), d, b, z, c); break;
    case 3: factor_of_shape<3>(a, n, e.data(), d, b, z, c); break;
    default: factor_of_shape<4>(a, n, e.data(), d, b, z, c); break;
    }
}

double NestedLeastSquares::weights(std::span<const double> factored, std::size_t k,
                                   std::span<double> weights) const
{
    const double* a = factored.data();
    const double *b = beta_.data(), *z = z_.data();
    switch (p_) {
    case 1: weights_of_shape<1>(k, a, n_, b, z, weights.data()); break;
    case 2: weights_of_shape<2>(k, a, n_, b, z, weights.data()); break;
    case 3: weights_of_shape<3>(k, a, n_, b, z, weights.data()); break;
    default: weights_of_shape<4>(k, a, n_, b, z, weights.data()); break;
    }
    return conditions_[k - 1];
}

void NestedLeastSquares::predictions(std::span<const double> factored,
                                     std::span<double> values,
                                     std::span<double> predictions) const
{
    const double* a = factored.data();
    const double *b = beta_.data(), *z = z_.data();
    double* c = values.data();
    double* out = predictions.data();
    switch (p_) {
    case 1: predictions_of_shape<1>(a, n_, b, z, c, out); break;
    case 2: predictions_of_shape<2>(a, n_, b, z, c, out); break;
    case 3: predictions_of_shape<3>(a, n_, b, z, c, out); break;
    default: predictions_of_shape<4>(a, n_, b, z, c, out); break;
    }
}

void NestedLeastSquares::factor_and_predict(std::span<double> design, std::size_t n,
                                            std::size_t p, bool ones_first,
                                            std::span<const double> e,
                                            std::span<const double> values,
                                            std::span<double> work,
                                            std::span<double> predictions)
{
    n_ = n;
    p_ = p;
    double* a = design.data();
    double *d = diagonal_.data(), *b = beta_.data(), *z = z_.data(), *k = conditions_.data();
    const double* c = values.data();
    double *w = work.data(), *out = predictions.data();
    if (ones_first) {
        switch (p) {
        case 1: factor_and_predict_of_shape<1, true>(a, n, e.data(), d, b, z, k, c, w, out); break;
        case 2: factor_and_predict_of_shape<2, true>(a, n, e.data(), d, b, z, k, c, w, out); break;
        case 3: factor_and_predict_of_shape<3, true>(a, n, e.data(), d, b, z, k, c, w, out); break;
        default: factor_and_predict_of_shape<4, true>(a, n, e.data(), d, b, z, k, c, w, out); break;
        }
        return;
    }
    switch (p) {
    case 1: factor_and_predict_of_shape<1, false>(a, n, e.data(), d, b, z, k, c, w, out); break;
    case 2: factor_and_predict_of_shape<2, false>(a, n, e.data(), d, b, z, k, c, w, out); break;
    case 3: factor_and_predict_of_shape<3, false>(a, n, e.data(), d, b, z, k, c, w, out); break;
    default: factor_and_predict_of_shape<4, false>(a, n, e.data(), d, b, z, k, c, w, out); break;
    }
}

void PairedLeastSquares::factor_and_predict(std::size_t n, std::size_t p)
{
    n_ = n;
    p_ = p;
    // The last column's estimates only when asked for: the adaptive choice
    // needs lane 1's only where the widest fit with a constant term scores
    // best so far, and lane 0's never.
    estimated_ = p - 1;
    auto run = [&](auto columns, auto rows) {
        constexpr std::size_t pc = decltype(columns)::value, nc = decltype(rows)::value;
        std::array<Pair, 2> sums;
        factor_of_order<pc, false, Pair, pc - 1>(a_.data(), nc, e_.data(), diagonal_.data(),
                                                 beta_.data(), z_.data(), conditions_.data(),
                                                 reciprocal_.data(), sums.data());
        r_squares_ = sums[0];
        inverse_squares_ = sums[1];
        std::array<Pair, nc> y;
        std::copy_n(y_.data(), nc, y.data());
        predictions_of_order<pc, false, Pair>(a_.data(), nc, beta_.data(), z_.data(), y.data(),
                                              predictions_.data());
    };
    using std::integral_constant;
    using C3 = integral_constant<std::size_t, 3>;
    using C4 = integral_constant<std::size_t, 4>;
    if (p == 3) {
        switch (n) {
        case 3: return run(C3{}, integral_constant<std::size_t, 3>{});
        case 4: return run(C3{}, integral_constant<std::size_t, 4>{});
        case 5: return run(C3{}, integral_constant<std::size_t, 5>{});
        default: return run(C3{}, integral_constant<std::size_t, 6>{});
        }
    }
    switch (n) {
    case 4: return run(C4{}, integral_constant<std::size_t, 4>{});
    case 5: return run(C4{}, integral_constant<std::size_t, 5>{});
    default: return run(C4{}, integral_constant<std::size_t, 6>{});
    }
}

void PairedLeastSquares::estimate(std::size_t k)
{
    if (p_ == 3)
        condition_of_columns<3>(estimated_, k, a_.data(), diagonal_.data(), reciprocal_.data(),
                                r_squares_, inverse_squares_, conditions_.data());
    else
        condition_of_columns<4>(estimated_, k, a_.data(), diagonal_.data(), reciprocal_.data(),
                                r_squares_, inverse_squares_, conditions_.data());
    estimated_ = k;
}

double PairedLeastSquares::weights(std::size_t lane, std::size_t k, std::span<double> weights)
{
    if (k > estimated_) estimate(k);
    auto of_lane = [&](auto l) {
        constexpr std::size_t at = decltype(l)::value;
        const LaneOf<at> a{a_.data()}, beta{beta_.data()}, z{z_.data()};
        if (p_ == 3)
            weights_of_shape<3>(k, a, n_, beta, z, weights.data());
        else
            weights_of_shape<4>(k, a, n_, beta, z, weights.data());
        return conditions_[k - 1][at];
    };
    if (lane == 0) return of_lane(std::integral_constant<std::size_t, 0>{});
    return of_lane(std::integral_constant<std::size_t, 1>{});
}

double least_squares_weights(std::span<double> design, std::size_t n, std::size_t p,
                             std::span<const double> e, std::span<double> weights)
{
    NestedLeastSquares qr;
    qr.factor(design, n, p, e);
    return qr.weights(design, p, weights);
}

}  // namespace varkel::linalg
