// The coefficients of the scaled complementary error function
// erfcx(u) = e^(u²)·erfc(u) in src/denoise/erfcx.hpp, and their error.
//
//   g++ -O2 -ffp-contract=off scripts/erfcx-table.cpp -lquadmath -o /tmp/erfcx-table
//   /tmp/erfcx-table > /tmp/table.txt       # the rows; the error goes to stderr
//
// [0, 1/4) is cut into 4 equal pieces and every octave [2^j, 2^(j+1)),
// j = −2 … 4, into 16, so that a piece is at most 1/16 of its distance from
// 0 wide: erfcx behaves like 1/(√π·u) in the whole right half-plane, and its
// Taylor coefficients at 0, 1/Γ(k/2 + 1), fall slowly. On each piece erfcx is
// interpolated at the 9 Chebyshev points of the first kind (in __float128,
// from erfcq and expq), a polynomial of degree 8 then written in powers of
// s = u − (the piece's middle) and rounded to doubles. Evaluated as the
// library does on 3001 points a piece, its largest error is printed in units
// of 2⁻⁵³, with that of the exact polynomial.
#include <quadmath.h>

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

using Quad = __float128;
constexpr int degree = 8, per_octave = 16, low_pieces = 4, top_octave = 5;

Quad erfcx(Quad u) { return erfcq(u) * expq(u * u); }

}  // namespace

int main()
{
    std::vector<std::pair<double, double>> pieces;
    for (int k = 0; k < low_pieces; ++k)
        pieces.push_back({0.25 * k / low_pieces, 0.25 * (k + 1) / low_pieces});
    for (int j = -2; j < top_octave; ++j)
        for (int k = 0; k < per_octave; ++k)
            pieces.push_back({std::ldexp(1.0 + double(k) / per_octave, j),
                              std::ldexp(1.0 + double(k + 1) / per_octave, j)});

    // The Chebyshev polynomials' coefficients in powers of t.
    std::vector<std::vector<Quad>> T(degree + 1, std::vector<Quad>(degree + 1, 0));
    T[0][0] = 1;
    T[1][1] = 1;
    for (int m = 2; m <= degree; ++m)
        for (int i = 0; i <= degree; ++i)
            T[m][i] = (i > 0 ? 2 * T[m - 1][i - 1] : 0) - T[m - 2][i];

    double worst = 0, worst_exact = 0;
    for (const auto& [lo, hi] : pieces) {
        const Quad half = (Quad(hi) - Quad(lo)) / 2, middle = Quad(lo) + half;
        std::vector<Quad> f(degree + 1), c(degree + 1), p(degree + 1, 0);
        const auto angle = [](int m, int j) { return M_PIq * m * (2 * j + 1) / (2 * (degree + 1)); };
        for (int j = 0; j <= degree; ++j) f[j] = erfcx(middle + half * cosq(angle(1, j)));
        for (int m = 0; m <= degree; ++m) {
            Quad sum = 0;
            for (int j = 0; j <= degree; ++j) sum += f[j] * cosq(angle(m, j));
            c[m] = sum * 2 / (degree + 1);
        }
        c[0] /= 2;
        for (int m = 0; m <= degree; ++m)
            for (int i = 0; i <= degree; ++i) p[i] += c[m] * T[m][i];
        std::vector<Quad> exact(degree + 1);
        std::vector<double> rounded(degree + 1);
        for (int i = 0; i <= degree; ++i) {
            exact[i] = p[i] / powq(half, i);  // in powers of s = u − middle
            rounded[i] = double(exact[i]);
        }
        for (int j = 0; j <= 3000; ++j) {
            const double u = j < 3000 ? lo + (hi - lo) * j / 3000.0 : std::nextafter(hi, 0.0);
            // As erfcx_piece in src/denoise/erfcx.hpp evaluates it: Horner's rule.
            const double s = u - double(middle);
            double value = rounded[degree];
            for (int i = degree - 1; i >= 0; --i) value = value * s + rounded[i];
            Quad value_exact = 0;
            for (int i = degree; i >= 0; --i) value_exact = value_exact * (Quad(u) - middle) + exact[i];
            const Quad truth = erfcx(Quad(u));
            worst = std::fmax(worst, double(fabsq((Quad(value) - truth) / truth)) / 0x1p-53);
            worst_exact = std::fmax(worst_exact, double(fabsq((value_exact - truth) / truth)) / 0x1p-53);
        }
        std::printf("    {");
        for (int i = 0; i <= degree; ++i) std::printf("%a%s", rounded[i], i < degree ? ", " : "},\n");
    }
    std::fprintf(stderr, "%zu pieces of degree %d: largest error %.2f (the exact polynomials %.2f) of 2^-53\n",
                 pieces.size(), degree, worst, worst_exact);
}
