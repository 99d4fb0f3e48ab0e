// The variances of a lifting transform's coefficients under independent
// noise, from the steps alone.
//
// The readings carry independent noise of variance s_j² (point j). A step
// replaces c_r by the detail d = c_r − Σ_k w_k·c_{A_k} and then c_{A_k} by
// c_{A_k} + a_k·d, so the covariances of the coefficients change as
//
//   Var d          = uᵀ C u,                 u = (1, −w_1, …, −w_N) over (r, A_1, …, A_N),
//   Cov(d, x)      = Σ_s u_s Cov(s, x),
//   Cov(A_k', x)   = Cov(A_k, x) + a_k·Cov(d, x),
//   Cov(A_k', A_l') = Cov(A_k, A_l) + a_k·Cov(d, A_l) + a_l·Cov(d, A_k) + a_k·a_l·Var d,
//
// which is Σ_j M_qj M_pj s_j² for the transform matrix M without forming it:
// the variance of a coefficient is its squared row norm weighted by the
// noise variances. Only the covariances of live coefficients that the steps
// have made non-zero are kept: Cov(A_k', x) can be non-zero only where x
// already had a covariance with one of r, A_1, …, A_N, so each coefficient
// keeps a list of partners, and a step costs the partners of its points,
// whatever the level. A covariance below 2⁻⁶⁰ of √(Var p·Var q), its
// Cauchy–Schwarz bound, is dropped: the tails that sweeps across an evenly
// spaced grid leave (see the row-norm mode of the transforms) would
// otherwise give every coefficient a partner in every point swept before.
//
// The arithmetic is that of a Gram matrix, not of the rows: a detail's
// variance is a difference of terms of the size of its points' variances,
// so it carries their rounding, some units in the last place of them. That
// is far below what denoising resolves, and it is not the row-norm mode's
// bit-for-bit sum of squares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace varkel::denoise {

class NoiseCovariances {
public:
    // Coefficients that start as the readings, with noise variances
    // `variances` by point index (0-based).
    explicit NoiseCovariances(std::span<const double> variances);

    // One step: c_r becomes the detail, the neighbours are updated. Returns
    // the detail's variance, which no later step changes.
    double remove(std::size_t removed, std::span<const std::size_t> nbrs,
                  std::span<const double> weights, std::span<const double> update_coeffs);

    // The variance of coefficient q as it stands.
    double variance(std::size_t q) const { return variance_[q]; }

    // Covariances held over all coefficients, at most so far.
    std::size_t peak_partners() const { return peak_partners_; }

private:
    struct Entry {
        std::uint32_t partner;
        double covariance;
    };

    double covariance(std::size_t p, std::size_t q) const;
    void set_partner(std::size_t p, std::size_t q, double covariance);

    std::vector<double> variance_;
    std::vector<std::vector<Entry>> partners_;
    std::size_t partners_held_ = 0, peak_partners_ = 0;

    // Scratch of a step: the place of each point among the step's others
    // (−1 when it has none), their covariances with the detail and the old
    // covariances with each neighbour.
    std::vector<std::int32_t> slot_;
    std::vector<std::size_t> others_;
    std::vector<double> with_detail_, with_nbr_;
};

}  // namespace varkel::denoise
