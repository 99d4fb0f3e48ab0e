#include "denoise/covariances.hpp"

#include <algorithm>
#include <cmath>

namespace varkel::denoise {

namespace {

constexpr double dropped_below = 0x1p-60;
constexpr std::int32_t none = -1, in_step = -2;

}  // namespace

NoiseCovariances::NoiseCovariances(std::span<const double> variances)
    : variance_(variances.begin(), variances.end()), partners_(variances.size()),
      slot_(variances.size(), none)
{
}

double NoiseCovariances::covariance(std::size_t p, std::size_t q) const
{
    if (p == q) return variance_[p];
    for (const Entry& e : partners_[p])
        if (e.partner == q) return e.covariance;
    return 0.0;
}

void NoiseCovariances::set_partner(std::size_t p, std::size_t q, double covariance)
{
    // Kept unless it is at most 2⁻⁶⁰ of its bound (a NaN is kept).
    if (std::fabs(covariance) <= dropped_below * std::sqrt(variance_[p] * variance_[q])) return;
    partners_[p].push_back({static_cast<std::uint32_t>(q), covariance});
    partners_[q].push_back({static_cast<std::uint32_t>(p), covariance});
    partners_held_ += 2;
}

double NoiseCovariances::remove(std::size_t removed, std::span<const std::size_t> nbrs,
                                std::span<const double> weights,
                                std::span<const double> update_coeffs)
{
    const std::size_t n = nbrs.size();
    auto member = [&](std::size_t i) { return i == 0 ? removed : nbrs[i - 1]; };
    auto u = [&](std::size_t i) { return i == 0 ? 1.0 : -weights[i - 1]; };

    // Cov(d, s) for the step's points s, and Var d.
    std::vector<double> with_member(n + 1, 0.0);
    double detail = 0.0;
    for (std::size_t i = 0; i <= n; ++i) {
        double t = 0.0;
        for (std::size_t j = 0; j <= n; ++j) t += u(j) * covariance(member(i), member(j));
        with_member[i] = t;
        detail += u(i) * t;
    }

    // The other points with a covariance with any of the step's: Cov(d, x),
    // and the old Cov(A_k, x).
    for (std::size_t i = 0; i <= n; ++i) slot_[member(i)] = in_step;
    others_.clear();
    with_detail_.clear();
    with_nbr_.clear();
    for (std::size_t i = 0; i <= n; ++i) {
        for (const Entry& e : partners_[member(i)]) {
            std::int32_t& slot = slot_[e.partner];
            if (slot == in_step) continue;
            if (slot == none) {
                slot = static_cast<std::int32_t>(others_.size());
                others_.push_back(e.partner);
                with_detail_.push_back(0.0);
                with_nbr_.resize(with_nbr_.size() + n, 0.0);
            }
            const auto x = static_cast<std::size_t>(slot);
            with_detail_[x] += u(i) * e.covariance;
            if (i > 0) with_nbr_[x * n + (i - 1)] = e.covariance;
        }
    }

    // The new covariances among the neighbours, before any list changes.
    std::vector<double> among(n * n);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t l = 0; l < n; ++l)
            among[k * n + l] = covariance(nbrs[k], nbrs[l]) + update_coeffs[k] * with_member[l + 1] +
                               update_coeffs[l] * with_member[k + 1] +
                               update_coeffs[k] * update_coeffs[l] * detail;

    // The lists lose every covariance with the step's points, which are
    // replaced below: the detail has none any more (it is fixed), the
    // neighbours have new ones.
    for (std::size_t i = 0; i <= n; ++i) {
        partners_held_ -= partners_[member(i)].size();
        partners_[member(i)].clear();
    }
    for (std::size_t x : others_) {
        std::vector<Entry>& list = partners_[x];
        const auto gone = std::remove_if(list.begin(), list.end(),
                                         [&](const Entry& e) { return slot_[e.partner] == in_step; });
        partners_held_ -= static_cast<std::size_t>(list.end() - gone);
        list.erase(gone, list.end());
    }

    variance_[removed] = detail;
    for (std::size_t k = 0; k < n; ++k) variance_[nbrs[k]] = among[k * n + k];
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t l = k + 1; l < n; ++l) set_partner(nbrs[k], nbrs[l], among[k * n + l]);
        for (std::size_t x = 0; x < others_.size(); ++x)
            set_partner(nbrs[k], others_[x],
                        with_nbr_[x * n + k] + update_coeffs[k] * with_detail_[x]);
    }
    peak_partners_ = std::max(peak_partners_, partners_held_);

    for (std::size_t i = 0; i <= n; ++i) slot_[member(i)] = none;
    for (std::size_t x : others_) slot_[x] = none;
    return detail;
}

}  // namespace varkel::denoise
