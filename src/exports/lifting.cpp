// Neighbour selection, predictors and the update step, as the host calls them.
#include "exports/adapter.hpp"
#include "lifting/adaptive.hpp"
#include "lifting/neighbours.hpp"
#include "lifting/predict.hpp"
#include "lifting/remaining.hpp"
#include "lifting/update.hpp"
#include "util/array.hpp"

using namespace varkel;
using namespace varkel::lifting;
using exports::count;
using exports::guarded;
using exports::in;
using exports::out;
using exports::point_extent;
using exports::to_points;

namespace {

// Turns the internal 0-based points and slots into the host's 1-based values, so slot 0 is
// reported as position 1. Entries of nbrs and nbr_pos past the chosen count are left untouched;
// the host must go by n_nbrs.
void write(const Neighbours& chosen, int* nbrs, int* nbr_pos, int* n_nbrs)
{
    for (std::size_t j = 0; j < chosen.size(); ++j) {
        nbrs[j] = static_cast<int>(chosen.points[j]) + 1;
        nbr_pos[j] = static_cast<int>(chosen.slots[j]) + 1;
    }
    *n_nbrs = static_cast<int>(chosen.size());
}

// How the two choosers answer for a point that is not in the list.
enum class Missing { take_position_two, treat_as_beyond_end };

// Shared body of getnbrs and getnbrs2, which differ only in `missing`, consulted when the search
// does not find `removed`.
void choose(Missing missing, double* x, int* removed, int* remaining, int* n_remaining,
            int* n_side, int* closest, int* nbrs, int* nbr_pos, int* n_nbrs)
{
    const auto entries = in(remaining, count(n_remaining));
    // The host passes no length for x, so its extent is worked out from the point indices that
    // will be looked up in it: those in the list and `removed` itself, which may be absent from
    // the list.
    const auto grid = in(x, point_extent(entries, *removed));
    const Point r = static_cast<Point>(*removed - 1);
    const std::size_t position = util::find_first(entries, *removed);
    const std::size_t k = count(n_side);
    const Selection selection = selection_from_flag(*closest);
    const ArrayList list(entries, {}, position);
    Neighbours chosen;
    NeighbourScratch scratch;

    // The search answers entries.size() when the point is absent, so a smaller position means
    // `removed` was found.
    if (position < entries.size()) {
        choose_neighbours(list, grid, r, k, selection, chosen, scratch);
    } else if (missing == Missing::take_position_two) {
        // Slot 1 is 0-based, so the host receives position 2 with n_nbrs = 1, whatever n_side and
        // closest say. The list needs at least two entries here.
        chosen.add(list.point(1), 1);
    } else {
        choose_neighbours_beyond_end(list, grid, r, k, entries.size(), selection, chosen, scratch);
    }
    write(chosen, nbrs, nbr_pos, n_nbrs);
}

// The arrays a predictor reads and writes, by point index.
struct PredictorArguments {
    // Members are initialised in the order they are declared, and coeffs takes its size from x, so
    // x has to stay above coeffs.
    std::vector<Point> nbrs;
    Point removed;
    std::span<const double> x;
    std::span<double> coeffs;
    std::span<double> weights;

    PredictorArguments(double* x_, double* coeffs_, int* nbrs_, int* removed_, int* n_nbrs,
                       double* weights_)
        : nbrs(to_points(in(nbrs_, count(n_nbrs)))),
          removed(static_cast<Point>(*removed_ - 1)),
          x(in(x_, point_extent(in(nbrs_, count(n_nbrs)), *removed_))),
          coeffs(out(coeffs_, x.size())),
          weights(out(weights_, count(n_nbrs)))
    {
    }

    // Must run after the weights have been filled, since it predicts from them. With weights 0.5
    // and 0.5, neighbour coefficients 4 and 8 and a value of 5, the prediction is 6 and the detail
    // stored is -1. Any flag other than 1 leaves coeffs unchanged and the host gets just the
    // weights.
    void subtract_prediction_if(const int* apply)
    {
        if (*apply == 1) coeffs[removed] = coeffs[removed] - weighted_sum(weights, nbrs, coeffs);
    }
};

// Common body of the three fixed predictors; the degree is set at compile time to 1, 2 or 3, while
// the constant term is chosen at run time.
template <int degree>
void predict(double* x, double* coeffs, int* nbrs, int* removed, int* intercept, int* n_nbrs,
             double* weights, int* apply)
{
    PredictorArguments args(x, coeffs, nbrs, removed, n_nbrs, weights);
    LocalFit local_fit;
    // Writes straight into the host's weights array, which the next step reads to form the
    // prediction.
    local_fit.weights({degree, *intercept == 1}, args.x, args.removed, args.nbrs, args.weights);
    args.subtract_prediction_if(apply);
}

}  // namespace

VARKEL_EXPORT void getnbrs(double* x, int* removed, int* remaining, int* n_remaining, int* n_side,
                           int* closest, int* nbrs, int* nbr_pos, int* n_nbrs)
{
    guarded("getnbrs", [&] {
        choose(Missing::take_position_two, x, removed, remaining, n_remaining, n_side, closest,
               nbrs, nbr_pos, n_nbrs);
    });
}

VARKEL_EXPORT void getnbrs2(double* x, int* removed, int* remaining, int* n_remaining, int* n_side,
                            int* closest, int* nbrs, int* nbr_pos, int* n_nbrs)
{
    guarded("getnbrs2", [&] {
        choose(Missing::treat_as_beyond_end, x, removed, remaining, n_remaining, n_side, closest,
               nbrs, nbr_pos, n_nbrs);
    });
}

// The first pointer is unnamed because it is not used, but it must keep its place: the host passes
// arguments by position.
VARKEL_EXPORT void linearpred(int*, double* x, double* coeffs, int* nbrs, int* removed,
                              int* intercept, int* n_nbrs, double* weights, int* apply)
{
    guarded("linearpred",
            [&] { predict<1>(x, coeffs, nbrs, removed, intercept, n_nbrs, weights, apply); });
}

VARKEL_EXPORT void quadpred(int*, double* x, double* coeffs, int* nbrs, int* removed,
                            int* intercept, int* n_nbrs, double* weights, int* apply)
{
    guarded("quadpred",
            [&] { predict<2>(x, coeffs, nbrs, removed, intercept, n_nbrs, weights, apply); });
}

VARKEL_EXPORT void cubicpred(int*, double* x, double* coeffs, int* nbrs, int* removed,
                             int* intercept, int* n_nbrs, double* weights, int* apply)
{
    guarded("cubicpred",
            [&] { predict<3>(x, coeffs, nbrs, removed, intercept, n_nbrs, weights, apply); });
}

// Unlike in the fixed predictors, intercept is purely an output here: its incoming value is not
// read, and it is overwritten with the flag of the chosen fit.
VARKEL_EXPORT void adaptpred(int*, double* x, double* coeffs, int* nbrs, int* removed,
                             int* intercept, int* n_nbrs, double* weights, int* scheme, int* apply)
{
    guarded("adaptpred", [&] {
        PredictorArguments args(x, coeffs, nbrs, removed, n_nbrs, weights);
        LocalFit local_fit;
        AdaptiveScratch scratch;
        // Leaves the weights of the chosen fit in args.weights, so the subtraction below uses the
        // same fit that is reported in intercept and scheme.
        const Fit fit = choose_fit(local_fit, args.x, args.coeffs, args.removed, args.nbrs,
                                   args.weights, scratch);
        *intercept = fit.intercept ? 1 : 0;
        *scheme = fit.degree;
        args.subtract_prediction_if(apply);
    });
}

// Does the work of neighbour selection and prediction in one call. The neighbours, their count and
// the closest flag are results, so n_nbrs is not read on entry and the arrays cannot be sized from
// it.
VARKEL_EXPORT void adaptneigh(int* remaining, double* x, double* coeffs, int* nbrs, int* removed,
                              int* intercept, int* n_nbrs, double* weights, int* scheme,
                              int* closest, int* nbr_pos, int* n_side, int* n_remaining,
                              int* apply)
{
    guarded("adaptneigh", [&] {
        const std::size_t m = count(n_remaining);
        const auto entries = in(remaining, m);
        const auto grid = in(x, point_extent(entries, *removed));
        const auto values = out(coeffs, grid.size());
        const Point r = static_cast<Point>(*removed - 1);
        const ArrayList list(entries, {}, util::find_first(entries, *removed));

        LocalFit local_fit;
        NeighbourScratch neighbour_scratch;
        AdaptiveScratch scratch;
        Neighbours chosen;
        // Kept in a local vector because the number of weights is known only once the
        // neighbourhood has been chosen.
        std::vector<double> chosen_weights;
        const Neighbourhood choice =
            choose_neighbourhood(list, local_fit, grid, values, r, count(n_side), m, chosen,
                                 chosen_weights, neighbour_scratch, scratch);

        write(chosen, nbrs, nbr_pos, n_nbrs);
        // Copies as many weights as were chosen, so the host's array must have room for the
        // largest neighbourhood.
        std::ranges::copy(chosen_weights, weights);
        *intercept = choice.fit.intercept ? 1 : 0;
        *scheme = choice.fit.degree;
        *closest = choice.selection == Selection::closest ? 1 : 0;
        // Runs last, so the choice above is made on the coefficients as they came in, before
        // values[r] turns into a detail.
        if (*apply == 1)
            values[r] = values[r] - weighted_sum(chosen_weights, chosen.points, values);
    });
}

VARKEL_EXPORT void pointsupdate(double*, double* coeffs, int* n_nbrs, int* nbr_pos, int* removed,
                                int* remaining, double* weights, double* lengths,
                                int* n_remaining, double* update_coeffs, int* removed_pos)
{
    guarded("pointsupdate", [&] {
        const std::size_t m = count(n_remaining), n = count(n_nbrs);
        const auto entries = in(remaining, m);
        // The position is found by search and handed back, so the host can learn where `removed`
        // stood before taking it out of its own list.
        const std::size_t position = util::find_first(entries, *removed);
        *removed_pos = static_cast<int>(position) + 1;

        // The list works on the host's lengths directly, so changes made through it during the
        // update reach the host without a copy back.
        ArrayList list(entries, out(lengths, m), position);
        Neighbours nbrs;
        for (std::size_t j = 0; j < n; ++j) {
            // The host gives positions only; the point index of each neighbour is looked up in the
            // list. The positions must therefore count `removed` as still present.
            const auto slot = static_cast<std::size_t>(nbr_pos[j] - 1);
            nbrs.add(list.point(slot), slot);
        }
        update(list, nbrs, in(weights, n), out(coeffs, point_extent(entries)),
               static_cast<Point>(*removed - 1), out(update_coeffs, n));
    });
}

VARKEL_EXPORT void undopointsupdate(double* coeffs, int* nbrs, int* nbr_pos, int* removed,
                                    int* insert_pos, int* n_remaining, double* weights,
                                    double* lengths, double* removed_length,
                                    double* update_coeffs, int* n_nbrs)
{
    guarded("undopointsupdate", [&] {
        const std::size_t m = count(n_remaining), n = count(n_nbrs);
        struct {
            std::span<double> lengths;
            // Returns a reference so that the lengths can be restored in place.
            double& length(std::size_t slot) { return lengths[slot]; }
        } list{out(lengths, m)};
        Neighbours neighbours;
        for (std::size_t j = 0; j < n; ++j)
            neighbours.add(static_cast<Point>(nbrs[j] - 1),
                           static_cast<std::size_t>(nbr_pos[j] - 1));
        // Position 4 becomes slot 3, and both 1 and anything below it become slot 0. Without the
        // test, 0 - 1 would wrap to a huge unsigned value.
        const std::size_t position = *insert_pos < 1 ? 0 : static_cast<std::size_t>(*insert_pos - 1);
        // Here m counts the list without `removed`, so slot m means insertion behind the last
        // entry. The extent of coeffs comes from the neighbours and `removed`, the points this
        // step works on.
        undo_update(list, is_end_step(position, m), neighbours, in(weights, n),
                    out(coeffs, point_extent(in(nbrs, n), *removed)),
                    static_cast<Point>(*removed - 1), *removed_length, out(update_coeffs, n));
    });
}
