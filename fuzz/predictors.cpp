// Fuzz harness: the fixed predictors (linearpred, quadpred, cubicpred) and
// the adaptive ones (adaptpred, adaptneigh), on any N ≥ 1 distinct
// neighbours of a removed point, any intercept and apply flags, and for
// adaptneigh a remaining list in ascending grid order and k ≥ 1.
//
// Whatever the numbers:
//  - all N weights are written, they do not depend on the coefficients, and a
//    single neighbour has weight 1;
//  - only the removed point's coefficient may change, and only with apply 1;
//  - adaptpred chooses, among the six fits tried through the fixed
//    predictors, the first whose detail is smallest (the first-minimum rule,
//    NaN included) of those that take part: not cut back to an earlier fit's
//    columns, and with a condition estimate within the limit; when none takes
//    part, the line with a constant term (or one whose detail is within
//    rounding of that smallest one: the library scores the fits from one
//    factorisation). It answers exactly its predictor's weights and detail;
//  - adaptneigh chooses among the neighbourhoods that getnbrs gives, each
//    scored by adaptpred and taking part when some fit on it does, by the
//    same rule, and answers exactly what getnbrs and adaptpred give on the
//    chosen one.
// Where the local fit is well conditioned, it reproduces the polynomials of
// the degree it keeps: the weights sum to 1 with a constant term, and the
// weighted sum of the neighbours' powers is the removed point's power.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "exports/routines.hpp"
#include "fuzz/harness.hpp"
#include "lifting/adaptive.hpp"
#include "lifting/predict.hpp"

using namespace varkel::fuzz;

namespace {

using Predictor = void (*)(int*, double*, double*, int*, int*, int*, int*, double*, int*);
const Predictor fixed[] = {linearpred, quadpred, cubicpred};
const char* const fixed_names[] = {"linearpred", "quadpred", "cubicpred"};

// A NaN with a payload no arithmetic produces: an entry still holding it
// was not written.
double unwritten()
{
    const std::uint64_t bits = 0x7ff4000000dead01;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

bool is_unwritten(double v)
{
    const double u = unwritten();
    return std::memcmp(&v, &u, sizeof v) == 0;
}

bool identical(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

struct Prediction {
    std::vector<double> coeffs, weights;
};

Prediction predict(Predictor routine, std::vector<double> x, std::vector<double> coeffs,
                   std::vector<int> nbrs, int removed, int intercept, int apply)
{
    int unused = 0, n = static_cast<int>(nbrs.size());
    std::vector<double> weights(nbrs.size(), unwritten());
    routine(&unused, x.data(), coeffs.data(), nbrs.data(), &removed, &intercept, &n, weights.data(),
            &apply);
    return {coeffs, weights};
}

// Whether the fit of `degree` on these neighbours is well conditioned: the
// normal equations of its kept columns, in coordinates where the fit does
// not change (t − x(r) over the largest distance with a constant term, t
// over the largest |t| without), have a condition number below 10^8.
double fit_condition(const std::vector<double>& x, const std::vector<int>& nbrs, int removed,
                     int degree, bool intercept, int& powers, double& h)
{
    const std::size_t n = nbrs.size();
    powers = std::min(degree, static_cast<int>(n) - 1);
    const std::size_t p = static_cast<std::size_t>(powers) + (intercept ? 1 : 0);
    const double centre = intercept ? x[removed - 1] : 0.0;
    h = 0;
    for (int q : nbrs) h = std::max(h, std::fabs(x[q - 1] - centre));
    if (!(h > 0) || !std::isfinite(h) || p == 0) return inf;
    std::vector<double> gram(p * p, 0.0);
    for (int q : nbrs) {
        const double u = (x[q - 1] - centre) / h;
        std::vector<double> row;
        if (intercept) row.push_back(1.0);
        for (int d = 1; d <= powers; ++d) row.push_back(std::pow(u, d));
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t j = 0; j < p; ++j) gram[i * p + j] += row[i] * row[j];
    }
    return condition(gram, p);
}

void check_reproduction(const char* name, const std::vector<double>& x,
                        const std::vector<int>& nbrs, int removed, int degree, int intercept,
                        const std::vector<double>& weights)
{
    int powers = 0;
    double h = 0;
    const bool with_constant = intercept == 1;
    const double cond = fit_condition(x, nbrs, removed, degree, with_constant, powers, h);
    if (!(cond < 1e8) || !moderate(x)) return;
    const double centre = with_constant ? x[removed - 1] : 0.0;
    const double ur = (x[removed - 1] - centre) / h;
    if (!(std::fabs(ur) <= 4)) return;  // far extrapolation
    double total = 0;
    for (double w : weights) total += std::fabs(w);
    const double tolerance = 1e4 * 2.2e-16 * cond * (1 + total);
    for (int d = with_constant ? 0 : 1; d <= powers; ++d) {
        double sum = 0;
        for (std::size_t j = 0; j < nbrs.size(); ++j)
            sum += weights[j] * std::pow((x[nbrs[j] - 1] - centre) / h, d);
        const double target = std::pow(ur, d);
        check(std::fabs(sum - target) <= tolerance * (1 + std::fabs(target)),
              "%s: power %d is predicted as %.17g instead of %.17g (condition %.3g)", name, d, sum,
              target, cond);
    }
}

void check_fixed(const std::vector<double>& x, const std::vector<double>& coeffs,
                 const std::vector<int>& nbrs, int removed, int intercept, int apply)
{
    const std::size_t n = nbrs.size();
    for (int s = 0; s < 3; ++s) {
        const char* name = fixed_names[s];
        const Prediction a = predict(fixed[s], x, coeffs, nbrs, removed, intercept, apply);
        for (std::size_t j = 0; j < n; ++j)
            check(!is_unwritten(a.weights[j]), "%s: weight %zu not written", name, j + 1);
        if (n == 1)
            check(a.weights[0] == 1.0, "%s: a single neighbour's weight is %.17g", name,
                  a.weights[0]);
        for (std::size_t i = 0; i < coeffs.size(); ++i)
            if (apply != 1 || static_cast<int>(i) + 1 != removed)
                check(same(a.coeffs[i], coeffs[i]), "%s: coefficient %zu changed", name, i + 1);

        // The weights depend on the positions alone.
        const Prediction b = predict(fixed[s], x, std::vector<double>(coeffs.size(), 1.5), nbrs,
                                     removed, intercept, apply);
        check(same(a.weights, b.weights), "%s: the weights depend on the coefficients", name);
        check_reproduction(name, x, nbrs, removed, s + 1, intercept, a.weights);
    }
}

struct Adaptive {
    std::vector<double> coeffs, weights;
    int intercept, scheme;
};

Adaptive adaptive_predict(std::vector<double> x, std::vector<double> coeffs, std::vector<int> nbrs,
                          int removed, int apply)
{
    int unused = 0, n = static_cast<int>(nbrs.size());
    Adaptive r{{}, std::vector<double>(nbrs.size(), unwritten()), -7, -7};
    adaptpred(&unused, x.data(), coeffs.data(), nbrs.data(), &removed, &r.intercept, &n,
              r.weights.data(), &r.scheme, &apply);
    r.coeffs = std::move(coeffs);
    return r;
}

// The choice adaptpred should make: the position (0 … 5, in the order linear,
// quadratic, cubic without a constant term, then with one) and whether any
// fit took part. The condition estimates come from the library's own fit
// (there is no exported routine for them); the scores from the fixed
// predictors; the cut-back by N alone, as the predictors define it.
struct Expected {
    int position;
    bool admitted;
    // Each position's score (NaN where it takes no part), the size of what
    // its detail is made of, |c_r| + Σ|w_j|·max|c_j| (a weight's rounding
    // meets any of the values), and its condition.
    double score[6], terms[6], condition[6];
};

Expected expected_fit(const std::vector<double>& x, const std::vector<double>& coeffs,
                      const std::vector<int>& nbrs, int removed)
{
    const std::size_t n = nbrs.size();
    std::vector<std::size_t> points;
    for (int q : nbrs) points.push_back(static_cast<std::size_t>(q - 1));
    varkel::lifting::LocalFit fit;
    std::vector<double> w(n);
    int best = -1, kept[6][2];
    double best_score = 0, scores[6], terms[6], conditions[6];
    std::fill_n(scores, 6, std::numeric_limits<double>::quiet_NaN());
    std::fill_n(terms, 6, 0.0);
    std::fill_n(conditions, 6, 1.0);
    for (int position = 0; position < 6; ++position) {
        const int degree = position % 3 + 1, intercept = position >= 3 ? 1 : 0;
        kept[position][0] = n <= 1 ? 0 : std::min(degree, static_cast<int>(n) - 1);
        kept[position][1] = n <= 1 ? 0 : intercept;
        bool repeat = false;
        for (int earlier = 0; earlier < position; ++earlier)
            repeat |=
                kept[earlier][0] == kept[position][0] && kept[earlier][1] == kept[position][1];
        const double condition = fit.weights({degree, intercept == 1}, x,
                                             static_cast<std::size_t>(removed - 1), points, w);
        if (repeat || !varkel::lifting::admitted(condition)) continue;
        const Prediction p = predict(fixed[degree - 1], x, coeffs, nbrs, removed, intercept, 1);
        const double score = std::fabs(p.coeffs[removed - 1]);
        scores[position] = score;
        conditions[position] = condition;
        double weight_sum = 0, largest = 0;
        for (std::size_t j = 0; j < n; ++j) {
            weight_sum += std::fabs(p.weights[j]);
            largest = std::max(largest, std::fabs(coeffs[points[j]]));
        }
        terms[position] = std::fabs(coeffs[removed - 1]) + weight_sum * largest;
        // The first-minimum rule of the library's searches: a NaN becomes the
        // best when met and gives way to whatever follows.
        if (best < 0 || !(score >= best_score)) {
            best = position;
            best_score = score;
        }
    }
    Expected e{best < 0 ? 3 : best, best >= 0, {}, {}, {}};
    std::copy_n(scores, 6, e.score);
    std::copy_n(terms, 6, e.terms);
    std::copy_n(conditions, 6, e.condition);
    return e;
}

// The library scores the nested fits from one factorisation, which rounds
// otherwise than each fixed predictor's weights do: where two admitted
// details agree within that rounding (a few units of the terms they are
// made of, times the fits' condition), either may be taken.
bool within_rounding(const Expected& e, int chosen)
{
    if (chosen < 0 || chosen > 5 || !e.admitted) return false;
    // Where a detail's terms overflow, the two forms of its score are
    // different infinities or finite stand-ins for one: no order between
    // them means anything.
    if (!std::isfinite(e.terms[chosen]) || !std::isfinite(e.terms[e.position])) return true;
    const double a = e.score[chosen], b = e.score[e.position];
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    const double condition = std::max(e.condition[chosen], e.condition[e.position]);
    // Below the normal range the arithmetic keeps no relative precision.
    const double size = std::max(e.terms[chosen], e.terms[e.position]);
    if (size < DBL_MIN) return true;
    const double tolerance = (1 + condition) * 32 * DBL_EPSILON * size;
    return a <= b + tolerance;
}

void check_adaptpred(const std::vector<double>& x, const std::vector<double>& coeffs,
                     const std::vector<int>& nbrs, int removed, int apply)
{
    const Expected best = expected_fit(x, coeffs, nbrs, removed);
    const int scheme = best.position % 3 + 1, intercept = best.position >= 3 ? 1 : 0;

    const Adaptive a = adaptive_predict(x, coeffs, nbrs, removed, apply);
    const int chosen_position = (a.scheme - 1) + 3 * a.intercept;
    const bool tie = within_rounding(best, chosen_position);
    check((a.scheme == scheme && a.intercept == intercept) || tie,
          "adaptpred chose scheme %d intercept %d, the first smallest admitted detail is scheme "
          "%d intercept %d",
          a.scheme, a.intercept, scheme, intercept);
    const Prediction chosen =
        predict(fixed[a.scheme - 1], x, coeffs, nbrs, removed, a.intercept, apply);
    check(identical(a.weights, chosen.weights), "adaptpred: weights are not the chosen fit's");
    check(same(a.coeffs, chosen.coeffs), "adaptpred: coefficients are not the chosen fit's");
}

struct Neighbourhood {
    std::vector<int> nbrs, nbr_pos;
    int n;
};

Neighbourhood neighbours_of(std::vector<double> x, int removed, std::vector<int> list, int count,
                            int closest)
{
    int m = static_cast<int>(list.size()), n = 0;
    const std::size_t size = static_cast<std::size_t>(std::max(1, 2 * count));
    Neighbourhood h{std::vector<int>(size), std::vector<int>(size), 0};
    getnbrs(x.data(), &removed, list.data(), &m, &count, &closest, h.nbrs.data(), h.nbr_pos.data(),
            &n);
    h.n = n;
    h.nbrs.resize(static_cast<std::size_t>(n));
    h.nbr_pos.resize(static_cast<std::size_t>(n));
    return h;
}

void check_adaptneigh(const std::vector<double>& x, const std::vector<double>& coeffs,
                      const std::vector<int>& list, int removed, int k, int apply)
{
    const int m = static_cast<int>(list.size());
    const int symmetric = std::min(k, m - 1), closest = std::min(2 * k, m - 1);
    int best = -1;
    double best_score = 0;
    for (int i = 0; i < symmetric + closest; ++i) {
        const bool by_distance = i >= symmetric;
        const Neighbourhood h =
            neighbours_of(x, removed, list, by_distance ? i - symmetric + 1 : i + 1, by_distance);
        if (!expected_fit(x, coeffs, h.nbrs, removed).admitted) continue;
        const double score =
            std::fabs(adaptive_predict(x, coeffs, h.nbrs, removed, 1).coeffs[removed - 1]);
        if (best < 0 || !(score >= best_score)) {
            best = i;
            best_score = score;
        }
    }
    check(best >= 0, "adaptneigh: no neighbourhood has an admitted fit");
    const bool by_distance = best >= symmetric;
    const Neighbourhood h =
        neighbours_of(x, removed, list, by_distance ? best - symmetric + 1 : best + 1, by_distance);
    const Adaptive chosen = adaptive_predict(x, coeffs, h.nbrs, removed, apply);

    std::vector<double> grid = x, values = coeffs;
    std::vector<int> remaining = list;
    const std::size_t size = 2 * static_cast<std::size_t>(k);
    std::vector<int> nbrs(size, -1), nbr_pos(size, -1);
    std::vector<double> weights(size, unwritten());
    int r = removed, intercept = -7, n = -7, scheme = -7, closest_flag = -7, n_side = k,
        n_remaining = m, apply_flag = apply;
    adaptneigh(remaining.data(), grid.data(), values.data(), nbrs.data(), &r, &intercept, &n,
               weights.data(), &scheme, &closest_flag, nbr_pos.data(), &n_side, &n_remaining,
               &apply_flag);

    check(
        n == h.n && closest_flag == (by_distance ? 1 : 0),
        "adaptneigh chose %d neighbours (closest %d), the first smallest detail is %d (closest %d)",
        n, closest_flag, h.n, by_distance ? 1 : 0);
    check(std::equal(h.nbrs.begin(), h.nbrs.end(), nbrs.begin()) &&
              std::equal(h.nbr_pos.begin(), h.nbr_pos.end(), nbr_pos.begin()),
          "adaptneigh: the neighbours are not getnbrs's");
    check(scheme == chosen.scheme && intercept == chosen.intercept,
          "adaptneigh: scheme %d intercept %d, adaptpred on its neighbourhood %d and %d", scheme,
          intercept, chosen.scheme, chosen.intercept);
    check(std::memcmp(weights.data(), chosen.weights.data(),
                      chosen.weights.size() * sizeof(double)) == 0,
          "adaptneigh: the weights are not adaptpred's");
    for (std::size_t j = static_cast<std::size_t>(h.n); j < size; ++j)
        check(is_unwritten(weights[j]) && nbrs[j] == -1 && nbr_pos[j] == -1,
              "adaptneigh: entry %zu written past N", j + 1);
    check(same(values, chosen.coeffs), "adaptneigh: the coefficients are not adaptpred's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Bytes in(data, size);
    const std::size_t total = in.ConsumeIntegralInRange<std::size_t>(2, 48);
    const std::vector<double> x = grid(in, total);
    const std::vector<double> coeffs = values(in, x);
    const int intercept = flag(in);
    const int apply = in.PickValueInArray({0, 1, 1, 2});

    // The removed point and N distinct neighbours, in ascending grid order
    // or in any order.
    std::vector<int> points = distinct_points(in, total, total);
    const int removed = points.back();
    points.pop_back();
    points.resize(
        in.ConsumeIntegralInRange<std::size_t>(1, std::min<std::size_t>(points.size(), 10)));
    if (in.ConsumeBool())
        std::sort(points.begin(), points.end(), [&](int a, int b) {
            const double xa = x[a - 1], xb = x[b - 1];
            return !std::isnan(xa) && (std::isnan(xb) || xa < xb);  // NaN last
        });

    check_fixed(x, coeffs, points, removed, intercept, apply);
    check_adaptpred(x, coeffs, points, removed, apply);

    if (in.ConsumeBool()) {
        // A remaining list holding the removed point, in the library's ascending order.
        std::vector<int> members = points;
        members.push_back(removed);
        check_adaptneigh(x, coeffs, in_library_order(x, members), removed,
                         in.ConsumeIntegralInRange(1, 5), apply);
    }
    return 0;
}
