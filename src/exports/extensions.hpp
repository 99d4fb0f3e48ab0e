// Routines of varkel's own, beside the exported table of routines.hpp: the
// same flat conventions (every argument a pointer, integers 32-bit, reals
// double, 1-based indices), exported by both builds, and prefixed varkel_.
#pragma once

#include "exports/routines.hpp"

// As transmatdual, with its progress shown as a bar through the host when
// progress = 1 and nothing written otherwise, instead of its "j:i" lines.
VARKEL_EXPORT void varkel_transmatdual(double* lca, int* remaining, int* n_lines, int* n_keep,
                                       int* row_length, double* dual_matrix, int* removed_order,
                                       int* progress);

// The memory a call of fwtnp or fwtnpperm on n points would take, with the
// settings as fwtnp reads them (track_matrix, norm_mode), before the caller
// allocates anything: bytes (out) = held + the routine's own peak, held
// being what the caller holds during the call (its arguments); available
// (out) = the memory the system has available.
VARKEL_EXPORT void varkel_forward_bytes(int* n, int* n_keep, int* n_side, int* track_matrix,
                                        int* norm_mode, double* held, double* bytes,
                                        double* available);

// The same for varkel_transmatdual or transmatdual on total = n_keep +
// n_lines points: bytes (out) = held + the routine's own peak; available (out).
VARKEL_EXPORT void varkel_dual_bytes(int* total, double* held, double* bytes, double* available);

// ---- Denoising -------------------------------------------------------------

// The estimate of the curve under noisy readings y[n] at n ≥ 3 distinct
// positions x[n] (any order), by shrinking the details of lifting transforms
// with the squared row norms, averaged over `orders` removal orders and, with
// blend = 1, blended with the nearest-neighbour transform's estimate by
// Stein's unbiased risk estimate.
//
// Settings (in): n_keep (1 … n − 2); scheme, intercept, n_side (at most
// n − 1), closest and boundary_mode as fwtnp takes them; rule 1 empirical
// Bayes, 2 hard, 3 soft threshold; threshold (rules 2 and 3, in noise
// standard deviations); rate > 0 the Laplace prior's rate, else estimated per
// level; sigma > 0 the noise level, else the mad of the finest half of the
// first transform's standardised details; orders ≥ 1; jitter
// real[(orders − 1)·n] the moves of the jittered grids of orders 2, 3, …,
// each in (−0.45, 0.45), by rank of position, in units of the smaller gap;
// blend; threads ≥ 1, the threads the orders' transforms run on (every count
// gives the same result, bit for bit); reserve: the bytes the caller will
// still need once the call is done (the larger of it and the call's own
// peak counts);
// memory_limit (in/out): the bytes the call may take, ≤ 0 for the available
// memory, which is written back.
//
// Outputs: status 0 when done, 1 when the call would need more than the
// limit: then only status, bytes (the estimated peak) and memory_limit are
// written; bytes, the estimate, covers the reserve. fit, main, nearest real[n]: the estimate, the main transform's
// average and the nearest-neighbour average (blend only); summary real[4]:
// sigma, the blend weight, the degrees of freedom of the main and of the
// nearest-neighbour average; n_levels and, for up to 64 levels, level,
// details (int) and weight, rate (real): the priors of the first transform's
// levels (empirical Bayes with sigma > 0). The first transform, as fwtnp
// returns it in row-norm mode but with its details shrunk and only the
// remaining points' entries of lengths and remaining: coeffs[n],
// removed_lengths[n − n_keep], lengths[n_keep], lca[(n − n_keep)·
// (3·min(2·n_side, n − 1) + 5)], remaining int[n_keep], row_length,
// matrix[n_keep·n], norms[n]
// (written, not added onto). seconds real[4]: where the time went (the
// jittered grids' orders, the forwards, the shrinkage, the inverses).
VARKEL_EXPORT void varkel_denoise(double* x, double* y, int* n, int* n_keep, int* scheme,
                                  int* intercept, int* n_side, int* closest, int* boundary_mode,
                                  int* rule, double* threshold, double* rate, double* sigma,
                                  int* orders, double* jitter, int* blend, int* threads,
                                  double* reserve, double* memory_limit,
                                  int* status, double* bytes, double* fit, double* main,
                                  double* nearest, double* summary, int* n_levels, int* level,
                                  int* details, double* weight, double* level_rate,
                                  double* coeffs, double* removed_lengths, double* lengths,
                                  double* lca, int* remaining, int* row_length, double* matrix,
                                  double* norms, double* seconds);

// The memory varkel_denoise would take on n points with these settings
// (as varkel_denoise reads them), before the caller allocates anything:
// bytes (out) = held + the larger of the engine's peak and reserve, where
// held is what the caller holds during the call (its arguments) and reserve
// what it builds from the outputs afterwards; available (out) = the memory
// the system has available.
VARKEL_EXPORT void varkel_denoise_bytes(int* n, int* n_keep, int* n_side, int* blend, int* orders,
                                        int* threads, double* held, double* reserve,
                                        double* bytes, double* available);

// The shrunk estimates of several candidate transforms under a noise
// variance that varies from point to point, each averaged over the same
// removal orders: the heavy part of denoise(). On n ≥ 3 distinct positions
// x[n] (any order) with values y[n]; line[3] = (a, b, c), the line
// a + b·(x − c) taken out of the readings of the candidates with trend = 1;
// s2[n_s2] the noise variance of every point (all > 0, or all 0 for no
// noise), n_s2 = n or 1 for one variance at every point; counts[n_counts]
// the readings behind every point, n_counts = n or 0 for one reading at
// every point; n_keep (1 … n − 2) and boundary_mode as fwtnp takes them.
// n_candidates ≥ 1 transforms, each given by scheme, intercept, n_side (at
// most n − 1), closest and trend (arrays of n_candidates); the first one's
// removal orders of the jittered grids are used by all of them. orders ≥ 1
// and jitter real[(orders − 1)·n] as varkel_denoise takes them;
// first_given = 1 (with orders ≥ 2): the outputs hold, on entry, what a call
// with orders = 1 and the same inputs wrote, and only the later orders are
// made: the same outputs, bit for bit, as the whole call; threads ≥ 1 the
// worker threads the jobs (an order of a candidate each) run on, at most one
// a job, every count giving the same bits; rule 1
// empirical Bayes (rate > 0 the Laplace prior's rate, else estimated per
// level, t_max the highest threshold a prior may give), 2 hard, 3 soft
// (threshold in noise standard deviations).
//
// Outputs: fits real[n_candidates·n], each candidate's estimate of its
// readings (less the line with trend) averaged over the orders; df
// real[n_candidates], the noise-weighted degrees of freedom so averaged;
// coeffs real[n] the first transform's coefficients in the first order,
// details shrunk; for the empirical Bayes rule the weight and rate of the
// prior of each of the first transform's n_groups levels (n_groups, in, the
// room there is: at least the levels' count).
VARKEL_EXPORT void varkel_denoise_transforms(
    double* x, double* y, double* line, double* s2, int* n_s2, double* counts, int* n_counts,
    int* n, int* n_keep,
    int* boundary_mode, int* n_candidates, int* scheme, int* intercept, int* n_side,
    int* closest, int* trend, int* orders, int* first_given, double* jitter, int* threads, int* rule,
    double* threshold, double* rate, double* t_max, double* fits, double* df, double* coeffs,
    int* n_groups, double* weight, double* level_rate);

// The memory varkel_denoise_transforms takes on n points beyond its
// arguments, n_side the largest of the candidates', with n_candidates,
// orders and threads as it takes them (the workers a call with these counts
// can start), before the caller allocates anything: bytes (out) = held + the
// call's peak; available (out) the memory the system has available.
VARKEL_EXPORT void varkel_denoise_transforms_bytes(int* n, int* n_keep, int* n_side,
                                                   int* n_candidates, int* orders, int* threads,
                                                   double* held, double* bytes,
                                                   double* available);

// The coarse scale fitted smooth, without the interpolation matrix: on n ≥ 2
// distinct positions x[n] (any order) with values y[n], noise variances
// v[n] (all > 0) and counts[n] of readings, the m = min(n, most) nodes
// (most ≥ 2) equally spaced in rank, the ends included, and the node values
// β minimising Σ_i (y_i − (Bβ)_i)²/v_i + λ Σ_k (slope change at node k)²/h_k,
// B the linear interpolation between the nodes, h_k the mean of the two
// intervals at node k, λ by generalised cross-validation over 0 and 60
// values from 1e-4 to 1e9 over the largest eigenvalue of the penalty in
// the fit's metric.
//
// Outputs: fit real[n] the fitted values; df the noise-weighted degrees of
// freedom Σ_i c_i H_ii v_i; n_nodes m; nodes real[m] their positions and
// values real[m] the fitted values there (room for min(n, most) each);
// lambda the weight chosen.
VARKEL_EXPORT void varkel_denoise_smooth(double* x, double* y, double* v, double* counts, int* n,
                                         int* most, double* fit, double* df, int* n_nodes,
                                         double* nodes, double* values, double* lambda);

// The memory varkel_denoise_smooth takes on n points beyond its arguments,
// before the caller allocates anything: bytes (out) = held + the call's
// peak; available (out) the memory the system has available.
VARKEL_EXPORT void varkel_denoise_smooth_bytes(int* n, int* most, double* held, double* bytes,
                                               double* available);
