// The update step of a removal, and the undoing of a whole step.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

#include "lifting/neighbours.hpp"
#include "lifting/remaining.hpp"

namespace varkel::lifting {

// The update coefficients a_j = (L_r·L'_j) / S, S = Σ_k L'_k² summed from 0
// in neighbour order, for the neighbours' new lengths L'_j = `length(j)`,
// where S is not a normal number. The coefficients do not change when every
// length is scaled, but the squares leave the range of doubles for lengths
// beyond about 2^±511 (positions spaced 10⁻¹⁵⁴ apart, or 10¹⁵⁴), where S
// underflows to 0 or overflows and every a_j would come out 0, infinite or
// NaN. There the lengths are divided first by the power of two nearest the
// largest: exact, so each a_j is what the same expression gives in an
// unbounded exponent range (the same bits as on the grid scaled to unit
// size). Returns false, writing nothing, where S is normal or every length
// is zero: the expression then applies as it stands.
template <class Length>
bool shares_of_scaled_lengths(double removed_length, std::size_t n, Length length,
                              double sum_of_squares, std::span<double> update_coeffs)
{
    if (std::isnormal(sum_of_squares)) return false;
    double largest = 0.0;
    for (std::size_t j = 0; j < n; ++j) largest = std::max(largest, std::fabs(length(j)));
    if (!(largest > 0.0 && std::isfinite(largest))) return false;
    const double scale = std::ldexp(1.0, -std::ilogb(largest));
    double scaled_sum = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        const double l = length(j) * scale;
        scaled_sum += l * l;
    }
    const double scaled_removed = removed_length * scale;
    for (std::size_t j = 0; j < n; ++j)
        update_coeffs[j] = scaled_removed * (length(j) * scale) / scaled_sum;
    return true;
}

// Runs after the prediction has left the detail d in c(r), r being the point
// at offset 0 of `list`:
//  1. r's interval length L_r is handed on: whole to the adjacent point when
//     r is first or last in the list, else spread over the neighbours by the
//     prediction weights, L(q_j) ← L_r·w_j + L(q_j). L_r itself stays.
//  2. From the new lengths L'(q_j), the update coefficients
//     a_j = L_r·L'(q_j) / Σ_k L'(q_k)², or L_r / L'(q_1) for one neighbour:
//     the detail spread so that the length-weighted sum of the coefficients,
//     the integral of the function, is kept.
//  3. c(n_j) ← a_j·d + c(n_j).
// A zero length in a denominator gives non-finite coefficients, applied as
// they come; lengths whose squares leave the range of doubles are scaled
// first (shares_of_scaled_lengths).
template <RemainingList List>
void update(List& list, const Neighbours& nbrs, std::span<const double> weights,
            std::span<double> coeffs, Point removed, std::span<double> update_coeffs)
{
    const double removed_length = list.length(list.slot(0));
    const std::size_t n = nbrs.size();
    const std::size_t* slots = nbrs.slots.data();
    // The sum of squares runs over the new lengths in neighbour order, each
    // added as soon as it is made.
    double sum_of_squares = 0.0;
    if (!list.has(-1)) {
        double& next = list.length(list.slot(1));
        next = next + removed_length;
    } else if (!list.has(1)) {
        double& previous = list.length(list.slot(-1));
        previous = previous + removed_length;
    } else {
        for (std::size_t j = 0; j < n; ++j) {
            double& length = list.length(slots[j]);
            length = removed_length * weights[j] + length;
            sum_of_squares += length * length;
        }
    }

    const double detail = coeffs[removed];
    if (n == 1) {
        update_coeffs[0] = removed_length / list.length(slots[0]);
    } else {
        if (!list.has(-1) || !list.has(1)) {
            // An end step with more than one neighbour: its one length changed.
            sum_of_squares = 0.0;
            for (std::size_t j = 0; j < n; ++j) {
                const double length = list.length(slots[j]);
                sum_of_squares += length * length;
            }
        }
        const auto length = [&](std::size_t j) { return list.length(slots[j]); };
        if (!shares_of_scaled_lengths(removed_length, n, length, sum_of_squares, update_coeffs))
            for (std::size_t j = 0; j < n; ++j)
                update_coeffs[j] = removed_length * length(j) / sum_of_squares;
    }
    for (std::size_t j = 0; j < n; ++j)
        coeffs[nbrs.points[j]] = update_coeffs[j] * detail + coeffs[nbrs.points[j]];
}

// Whether a removed point going back at 0-based position p of a list of m
// points is an end step: it goes back first or last (p = 0 or p ≥ m).
inline bool is_end_step(std::size_t position, std::size_t m)
{
    return position == 0 || position >= m;
}

// Undoes the update and the prediction of one step whose removed point r is
// not in the list, given the neighbours' lengths as the step left them, the
// prediction weights and r's removed length L_r. c(r) holds the detail on
// entry and detail + prediction on return; the neighbours' coefficients and
// lengths are taken back.
//
// An end step (r goes back first or last) had one neighbour of weight 1 and
// handed it the whole length; a middle step spread it by the weights. The
// middle formula serves one neighbour too: L'·L_r/L'² agrees with the
// forward L_r/L' up to rounding. (A line without neighbours has nothing to
// take back at an end either, and is undone as a middle step.)
// `Nbrs` is Neighbours or any view with the same `points`, `slots` and `size()`.
template <class Lengths, class Nbrs>
void undo_update(Lengths& lengths, bool end_step, const Nbrs& nbrs,
                 std::span<const double> weights, std::span<double> coeffs, Point removed,
                 double removed_length, std::span<double> update_coeffs)
{
    const double detail = coeffs[removed];
    if (end_step && nbrs.size() > 0) {
        double& length = lengths.length(nbrs.slots[0]);
        const Point nbr = nbrs.points[0];
        update_coeffs[0] = removed_length / length;
        coeffs[nbr] = coeffs[nbr] - update_coeffs[0] * detail;
        length = length - removed_length;
        coeffs[removed] = coeffs[nbr] + detail;
        return;
    }
    double sum_of_squares = 0.0;
    for (std::size_t j = 0; j < nbrs.size(); ++j) {
        const double length = lengths.length(nbrs.slots[j]);
        sum_of_squares += length * length;
    }
    const bool scaled = shares_of_scaled_lengths(
        removed_length, nbrs.size(),
        [&](std::size_t j) { return lengths.length(nbrs.slots[j]); }, sum_of_squares,
        update_coeffs);
    double prediction = 0.0;
    for (std::size_t j = 0; j < nbrs.size(); ++j) {
        double& length = lengths.length(nbrs.slots[j]);
        const Point nbr = nbrs.points[j];
        if (!scaled) update_coeffs[j] = length * removed_length / sum_of_squares;
        coeffs[nbr] = coeffs[nbr] - update_coeffs[j] * detail;
        length = length - weights[j] * removed_length;
        prediction = prediction + weights[j] * coeffs[nbr];
    }
    coeffs[removed] = prediction + detail;
}

}  // namespace varkel::lifting
