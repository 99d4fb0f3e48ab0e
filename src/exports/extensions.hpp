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
