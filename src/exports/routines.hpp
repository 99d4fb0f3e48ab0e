// The routines varkel exports, with the flat signatures the host calls
// through R's .C: every argument a pointer, integers 32-bit, reals double,
// outputs written into arrays the caller allocated at full size. Positions
// and point indices are 1-based. Counts are written n; "real[n]" is an array
// of n doubles, "int[n]" of n ints; (in), (out) and (in/out) give the direction.
#pragma once

// The one export marker: C linkage, undecorated, visible from the library.
#define VARKEL_EXPORT extern "C" __attribute__((visibility("default")))

// ---- Vector and index utilities -------------------------------------------

// ab real[n] (out) = a ⊙ b; total (out) = their sum in index order.
VARKEL_EXPORT void atimesb(double* a, double* b, int* n, double* ab, double* total);
// y real[n − 1] (out) = x real[n] without entry `position` (1 … n); y may be x.
VARKEL_EXPORT void getridd(double* x, int* n, int* position, double* y);
VARKEL_EXPORT void getridi(int* x, int* n, int* position, int* y);
// ab real[nrow·(ncol_a + ncol_b)] (out) = a | b, row-major.
VARKEL_EXPORT void mycbind(double* a, double* b, int* nrow, int* ncol_a, int* ncol_b, double* ab);
// y[n] (out) = x[n].
VARKEL_EXPORT void mycpyd(double* x, int* n, double* y);
VARKEL_EXPORT void mycpyi(int* x, int* n, int* y);
// matrix real[n·n] (out) = diag(diagonal); identity = 1 first sets diagonal (in/out) to ones.
VARKEL_EXPORT void mydiag(double* diagonal, int* n, int* identity, double* matrix);
// positions int[nx] (out): first 1-based place of x[i] in table[ntable], else ntable + 1.
VARKEL_EXPORT void mymatchd(double* x, double* table, int* nx, int* ntable, int* positions);
VARKEL_EXPORT void mymatchi(int* x, int* table, int* nx, int* ntable, int* positions);
// The first extreme of x[n] (n ≥ 1) and its 1-based position (out).
VARKEL_EXPORT void mymaxd(double* x, int* n, double* maximum, int* position);
VARKEL_EXPORT void mymaxi(int* x, int* n, int* maximum, int* position);
VARKEL_EXPORT void mymind(double* x, int* n, double* minimum, int* position);
VARKEL_EXPORT void mymini(int* x, int* n, int* minimum, int* position);
// ab real[(nrow_a + nrow_b)·ncol] (out) = a above b.
VARKEL_EXPORT void myrbind(double* a, double* b, int* nrow_a, int* ncol, int* nrow_b, double* ab);
// augmented real[(nrow + 1)·(ncol + 1)] (out) = a with a zero column and a zero row.
VARKEL_EXPORT void aug(double* a, int* nrow, int* ncol, double* augmented);
// y[n] (out) = x[n] reversed.
VARKEL_EXPORT void myrevd(double* x, int* n, double* y);
VARKEL_EXPORT void myrevi(int* x, int* n, int* y);
// transposed real[ncol·nrow] (out) = aᵀ.
VARKEL_EXPORT void myt(double* a, int* nrow, int* ncol, double* transposed);
// position (out): first 1-based place of value in x[n], else n + 1.
VARKEL_EXPORT void mywhichd(double* x, int* n, double* value, int* position);
VARKEL_EXPORT void mywhichi(int* x, int* n, int* value, int* position);
// points real[n + 1] (out): running sums of gaps[n] from start.
VARKEL_EXPORT void pts(double* gaps, double* start, int* n, double* points);
// reduced real[(nrow − 1)·ncol] (out) = a without row `row` (1 … nrow); reduced may be a.
VARKEL_EXPORT void delrow(double* a, int* nrow, int* ncol, int* row, double* reduced);

// ---- Sorting and grid intervals --------------------------------------------

// sorted[n] and order int[n] (out, 1-based: sorted[j] = x[order[j]]); increasing = 0
// sorts descending, any other value ascending.
VARKEL_EXPORT void mysortd(double* x, int* n, double* sorted, int* order, int* increasing);
VARKEL_EXPORT void mysorti(int* x, int* n, int* sorted, int* order, int* increasing);
VARKEL_EXPORT void mysorti2(int* x, int* n, int* sorted, int* order, int* increasing);
// ends real[n + 1] (out): interval end points of the grid x[n] in ascending order;
// boundary_mode 0 reflects the end intervals, 1 ends them at the extreme points.
VARKEL_EXPORT void intervals(double* x, int* boundary_mode, int* n, double* ends);

// ---- Matrix products --------------------------------------------------------

// c real[m·n] (out) = a real[m·k] · b real[k·n], row-major.
VARKEL_EXPORT void mmult(double* a, double* b, int* m, int* k, int* n, double* c);
VARKEL_EXPORT void mmult2(double* a, double* b, int* m, int* k, int* n, double* c);
VARKEL_EXPORT void mmult3(double* a, double* b, int* m, int* k, int* n, double* c);

// ---- Symmetric eigen-decomposition and inverse -------------------------------

// a real[n·n] (in, overwritten; upper triangle read); eigenvalues real[n] and
// eigenvectors real[n·n] (out, one per column); decreasing = 1 puts the largest first.
VARKEL_EXPORT void mysvd(double* a, int* n, double* eigenvalues, double* eigenvectors,
                         int* decreasing);
// inverse real[n·n] (out) = V·diag(1/λ)·Vᵀ of a real[n·n] (overwritten when n ≥ 2).
VARKEL_EXPORT void rmatsolve(double* a, int* n, double* inverse);

// ---- Neighbour selection -----------------------------------------------------

// Neighbours of point `removed` in remaining int[n_remaining] (1-based point
// indices in grid order, still holding `removed`; n_remaining ≥ 2); x holds the
// grid by point index. Writes n_nbrs (out) and the first n_nbrs entries of
// nbrs and nbr_pos (out; point indices and 1-based positions, ascending), at
// most 2·n_side in symmetric mode and n_side in closest mode (closest = 1).
// A point missing from the list: getnbrs answers position 2, getnbrs2 the
// points at the end of the list.
VARKEL_EXPORT void getnbrs(double* x, int* removed, int* remaining, int* n_remaining, int* n_side,
                           int* closest, int* nbrs, int* nbr_pos, int* n_nbrs);
VARKEL_EXPORT void getnbrs2(double* x, int* removed, int* remaining, int* n_remaining, int* n_side,
                            int* closest, int* nbrs, int* nbr_pos, int* n_nbrs);

// ---- Predictors ----------------------------------------------------------------

// Prediction weights real[n_nbrs] (out, n_nbrs ≥ 1) of point `removed` from its
// neighbours nbrs int[n_nbrs] by a local linear, quadratic or cubic fit, with a
// constant term when intercept = 1; apply = 1 replaces coeffs[removed] (in/out,
// one per point index) by its detail. `remaining` is not read.
VARKEL_EXPORT void linearpred(int* remaining, double* x, double* coeffs, int* nbrs, int* removed,
                              int* intercept, int* n_nbrs, double* weights, int* apply);
VARKEL_EXPORT void quadpred(int* remaining, double* x, double* coeffs, int* nbrs, int* removed,
                            int* intercept, int* n_nbrs, double* weights, int* apply);
VARKEL_EXPORT void cubicpred(int* remaining, double* x, double* coeffs, int* nbrs, int* removed,
                             int* intercept, int* n_nbrs, double* weights, int* apply);
// As the fixed predictors, choosing among the six fits the one with the
// smallest detail; writes its intercept flag and order (1 … 3) into
// `intercept` and `scheme` (out).
VARKEL_EXPORT void adaptpred(int* remaining, double* x, double* coeffs, int* nbrs, int* removed,
                             int* intercept, int* n_nbrs, double* weights, int* scheme, int* apply);
// Also chooses the neighbourhood among symmetric and closest ones of growing
// size; nbrs, weights and nbr_pos (out) need 2·n_side entries; writes n_nbrs,
// intercept, scheme and closest (out).
VARKEL_EXPORT void adaptneigh(int* remaining, double* x, double* coeffs, int* nbrs, int* removed,
                              int* intercept, int* n_nbrs, double* weights, int* scheme,
                              int* closest, int* nbr_pos, int* n_side, int* n_remaining,
                              int* apply);

// ---- Update and its inverse ----------------------------------------------------

// After the prediction: hands the length of `removed` on within lengths
// real[n_remaining] (in/out), writes update_coeffs real[n_nbrs] (out), adds the
// detail to the neighbours' coeffs (in/out) and writes removed_pos (out), the
// 1-based position of `removed` in remaining int[n_remaining]. x is not read.
VARKEL_EXPORT void pointsupdate(double* x, double* coeffs, int* n_nbrs, int* nbr_pos, int* removed,
                                int* remaining, double* weights, double* lengths,
                                int* n_remaining, double* update_coeffs, int* removed_pos);
// Undoes one step: the list (n_remaining entries) no longer holds `removed`,
// which goes back at 1-based insert_pos; nbr_pos refers to that list. Restores
// the neighbours' coeffs and lengths (in/out) and coeffs[removed] from its
// detail; writes update_coeffs (out).
VARKEL_EXPORT void undopointsupdate(double* coeffs, int* nbrs, int* nbr_pos, int* removed,
                                    int* insert_pos, int* n_remaining, double* weights,
                                    double* lengths, double* removed_length,
                                    double* update_coeffs, int* n_nbrs);

// ---- Lifting record --------------------------------------------------------------

// line real[3·n_nbrs + 5] (out): removed, N, nbrs, update_coeffs, weights,
// scheme, intercept, closest.
VARKEL_EXPORT void makelcaline(int* removed, int* n_nbrs, int* nbrs, double* update_coeffs,
                               double* weights, int* scheme, int* intercept, int* closest,
                               double* line);
// new_lca real[(n_lines + 1)·max(row_length, line length)] (out) = lca with
// `line` appended; n_lines and row_length (in/out) describe the result.
VARKEL_EXPORT void updatelca(double* lca, int* n_lines, int* row_length, double* line,
                             double* new_lca);
// One int per line (out): the scheme, intercept or closest field of every line.
VARKEL_EXPORT void schfromlca(double* lca, int* n_lines, int* row_length, int* schemes);
VARKEL_EXPORT void interfromlca(double* lca, int* n_lines, int* row_length, int* intercepts);
VARKEL_EXPORT void clofromlca(double* lca, int* n_lines, int* row_length, int* closest_flags);
// The N neighbours, update coefficients or weights of line line_no (1-based), out.
VARKEL_EXPORT void nbrsfromlca(double* lca, int* row_length, int* line_no, int* nbrs);
VARKEL_EXPORT void afromlca(double* lca, int* row_length, int* line_no, double* update_coeffs);
VARKEL_EXPORT void wfromlca(double* lca, int* row_length, int* line_no, double* weights);

// ---- Transforms --------------------------------------------------------------------

// The forward transform of y real[n] on the grid x real[n] (any order),
// removing n − n_keep points (1 ≤ n_keep ≤ n), each time the shortest interval
// (leftmost among equals). intercept and closest (in/out) take the choices of
// the adaptive schemes 4 and 5; scheme 1–3 are linear, quadratic, cubic.
// Writes coeffs real[n] (by point index), removed_lengths real[n − n_keep] (by
// step), lengths real[n] and remaining int[n] (grid order, then left-over
// entries), lca real[(n − n_keep)·row_length] and row_length (out). With
// track_matrix = 1: matrix real[n·n] (rows and columns by point index), or
// with norm_mode = 1 matrix real[n_keep·n] (remaining rows, columns in grid
// order) and the squared row norms added onto norms real[n] (by point index).
VARKEL_EXPORT void fwtnp(double* x, double* y, int* n_keep, int* intercept, int* boundary_mode,
                         int* n_side, int* closest, int* scheme, int* n, double* coeffs,
                         double* removed_lengths, double* lengths, double* lca, int* remaining,
                         int* row_length, int* track_matrix, double* matrix, int* norm_mode,
                         double* norms);
// As fwtnp, removing the points removed_order int[n − n_keep] (1-based, distinct) in turn.
VARKEL_EXPORT void fwtnpperm(double* x, double* y, int* n_keep, int* intercept, int* boundary_mode,
                             int* n_side, int* closest, int* scheme, int* n, double* coeffs,
                             double* removed_lengths, double* lengths, double* lca, int* remaining,
                             int* row_length, int* removed_order, int* track_matrix,
                             double* matrix, int* norm_mode, double* norms);
// Undoes the last n_steps of n_lines lines: x real[T] and coeffs real[T] (in/out),
// T = n_remaining + n_lines; lengths_in real[m0] and remaining_in int[m0] as the
// forward left them (m0 = n_remaining on entry); removed_lengths real[n_lines].
// Writes remaining_out int[m0 + n_steps], lengths_out real[m0 + n_steps] and
// n_remaining = m0 + n_steps.
VARKEL_EXPORT void invtnp(double* x, double* coeffs, double* lengths_in, double* removed_lengths,
                          int* remaining_in, double* lca, int* n_steps, int* n_remaining,
                          int* n_lines, int* row_length, int* remaining_out, double* lengths_out);

// ---- Dual transform matrix -----------------------------------------------------------

// The step matrix real[(c + 1)²] (out) of line line_no, c = n_keep + n_lines − line_no,
// with its n_nbrs neighbours (point indices), weights and update_coeffs; the
// level's order is remaining int[n_keep], then removed_order int[n_lines] from
// entry n_lines down to line_no + 1.
VARKEL_EXPORT void amatdual(int* line_no, int* remaining, int* removed_order, int* nbrs,
                            double* weights, double* update_coeffs, int* n_keep, int* n_lines,
                            int* n_nbrs, double* step_matrix);
// dual_matrix real[T²] (out), T = n_keep + n_lines (n_lines ≥ 1): the product of
// the step matrices of the record lca from the last line back to the first;
// prints "j:i" for i = 2 … n_lines.
VARKEL_EXPORT void transmatdual(double* lca, int* remaining, int* n_lines, int* n_keep,
                                int* row_length, double* dual_matrix, int* removed_order);

// ---- Insertion-step search -------------------------------------------------------------

// n_adds (out): the number of inverse steps that undo every line that removed
// a point of query int[n_query] or used it as a neighbour; 0 if none did.
VARKEL_EXPORT void findadds(int* removed_order, int* n_lines, double* lca, int* row_length,
                            int* query, int* n_query, int* n_adds);
