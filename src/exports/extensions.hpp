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
