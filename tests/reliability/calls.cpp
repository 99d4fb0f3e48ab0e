/*
 * Builds calls of the exported transforms that can be run and compared bit for bit. Each class
 * derived from PreparedCall owns copies of its arguments, hands the routine pointers to them in
 * invoke() and flattens them to bytes in outputs(). The calls that read a record take it from a
 * Lifted, filled from a forward transform that runs while the list of cases is built. make_case()
 * stores the arguments by value, so each prepare() constructs a new call from the same starting
 * state.
 */
#include "reliability/calls.hpp"

#include <algorithm>
#include <numeric>
#include <random>

#include "exports/routines.hpp"
#include "transform/reference.hpp"

namespace varkel::testing {

namespace {

// Copies the object representation, so comparison is stricter than ==: 0.0 and -0.0 differ, while
// NaNs with the same bits match. T must be trivially copyable and free of padding, as int and
// double are.
template <class T>
void append(Bytes& bytes, const std::vector<T>& values)
{
    const auto* p = reinterpret_cast<const unsigned char*>(values.data());
    bytes.insert(bytes.end(), p, p + values.size() * sizeof(T));
}

// Chosen for scalars, since the template cannot deduce a vector from an int; the one-entry vector
// then goes through the template.
void append(Bytes& bytes, int value)
{
    append(bytes, std::vector<int>{value});
}

enum class Mode { none, full, row_norms };

const char* name(Mode mode)
{
    switch (mode) {
        case Mode::none:
            return "no matrix";
        case Mode::full:
            return "full matrix";
        case Mode::row_norms:
            return "row norms";
    }
    // Reached only by a value outside the enumerators; without it control could run off the end of
    // a non-void function.
    return "?";
}

// Every argument of fwtnp, or of fwtnpperm when `order` is not empty. The
// record is given the size that always suffices; its entries are never read.
class Forward final : public PreparedCall {
public:
    Forward(const ForwardCall& c, Mode mode)
        : x_(c.x),
          y_(c.y),
          n_(static_cast<int>(c.x.size())),
          n_keep_(c.n_keep),
          intercept_(c.intercept),
          boundary_(c.boundary),
          n_side_(c.n_side),
          closest_(c.closest),
          scheme_(c.scheme),
          track_matrix_(mode == Mode::none ? 0 : 1),
          norm_mode_(mode == Mode::row_norms ? 1 : 0),
          row_length_(-1),
          order_(c.order)
    {
        const std::size_t n = x_.size(), keep = static_cast<std::size_t>(n_keep_);
        // Unsigned subtraction: n_keep must not exceed the number of points, or steps wraps to a
        // huge count.
        const std::size_t steps = n - keep;
        // The -1 fill gives every entry a known value before the call, so entries the routine
        // leaves alone compare equal between two runs.
        coeffs_.assign(n, -1);
        removed_lengths_.assign(std::max<std::size_t>(steps, 1), -1);
        lengths_.assign(n, -1);
        // One line of 6 * n_side + 5 reals per removed point: 8 points with n_keep 2 and n_side 2
        // give 6 * 17 = 102 entries. The minimum of 1 keeps data() pointing at a real entry when
        // there are no steps.
        lca_.assign(std::max<std::size_t>(steps * (6 * n_side_ + 5), 1), -1);
        remaining_.assign(n, -1);
        // Sized by mode: n × n for the full matrix, n_keep × n for row norms, and a single entry
        // when no matrix is tracked, which keeps large grids affordable.
        matrix_.assign(mode == Mode::full ? n * n : mode == Mode::row_norms ? keep * n : 1, -1);
        norms_.assign(n, 0.25);
    }

    void invoke() override
    {
        // An empty order selects fwtnp; fwtnpperm takes the same arguments plus the order, placed
        // right after the row length.
        if (order_.empty()) {
            fwtnp(x_.data(), y_.data(), &n_keep_, &intercept_, &boundary_, &n_side_, &closest_,
                  &scheme_, &n_, coeffs_.data(), removed_lengths_.data(), lengths_.data(),
                  lca_.data(), remaining_.data(), &row_length_, &track_matrix_, matrix_.data(),
                  &norm_mode_, norms_.data());
        } else {
            fwtnpperm(x_.data(), y_.data(), &n_keep_, &intercept_, &boundary_, &n_side_, &closest_,
                      &scheme_, &n_, coeffs_.data(), removed_lengths_.data(), lengths_.data(),
                      lca_.data(), remaining_.data(), &row_length_, order_.data(), &track_matrix_,
                      matrix_.data(), &norm_mode_, norms_.data());
        }
    }

    Bytes outputs() const override
    {
        Bytes b;
        // Inputs are included too, so a routine that changes one of them shows up as a difference.
        // The sequence of appends is fixed, which lets two results be compared as whole byte
        // strings.
        for (const auto* v :
             {&x_, &y_, &coeffs_, &removed_lengths_, &lengths_, &lca_, &matrix_, &norms_})
            append(b, *v);
        append(b, remaining_);
        append(b, order_);
        for (int v : {n_, n_keep_, intercept_, boundary_, n_side_, closest_, scheme_, track_matrix_,
                      norm_mode_, row_length_})
            append(b, v);
        return b;
    }

private:
    std::vector<double> x_, y_;
    int n_, n_keep_, intercept_, boundary_, n_side_, closest_, scheme_, track_matrix_, norm_mode_,
        row_length_;
    std::vector<int> order_;
    std::vector<double> coeffs_, removed_lengths_, lengths_, lca_, matrix_, norms_;
    std::vector<int> remaining_;
};

// What a forward transform left, for the calls that read its record.
struct Lifted {
    // Only the first n_keep entries of lengths and remaining are kept, so f must hold at least
    // that many; n_lines is the number of removed lengths.
    std::vector<double> x, coeffs, lengths, removed_lengths, lca;
    std::vector<int> remaining, removed_order;
    int n_keep, n_lines, row_length;

    Lifted(const ForwardCall& c, const ForwardResult& f)
        : x(c.x),
          coeffs(f.coeffs),
          lengths(f.lengths.begin(), f.lengths.begin() + c.n_keep),
          removed_lengths(f.removed_lengths),
          lca(f.lca),
          remaining(f.remaining.begin(), f.remaining.begin() + c.n_keep),
          removed_order(removal_order(f)),
          n_keep(c.n_keep),
          n_lines(static_cast<int>(f.removed_lengths.size())),
          row_length(f.row_length)
    {
    }
};

// The coefficients have no separate output array, so a second invoke() on the same object may
// start from what the first left.
class Inverse final : public PreparedCall {
public:
    Inverse(const Lifted& lifted, int n_steps)
        : in_(lifted),
          n_steps_(n_steps),
          n_remaining_(lifted.n_keep),
          remaining_out_(lifted.n_keep + n_steps, -1),
          lengths_out_(lifted.n_keep + n_steps, -1)
    {
    }

    void invoke() override
    {
        invtnp(in_.x.data(), in_.coeffs.data(), in_.lengths.data(), in_.removed_lengths.data(),
               in_.remaining.data(), in_.lca.data(), &n_steps_, &n_remaining_, &in_.n_lines,
               &in_.row_length, remaining_out_.data(), lengths_out_.data());
    }

    Bytes outputs() const override
    {
        Bytes b;
        for (const auto* v :
             {&in_.x, &in_.coeffs, &in_.lengths, &in_.removed_lengths, &in_.lca, &lengths_out_})
            append(b, *v);
        append(b, in_.remaining);
        append(b, remaining_out_);
        for (int v : {n_steps_, n_remaining_, in_.n_lines, in_.row_length}) append(b, v);
        return b;
    }

private:
    Lifted in_;
    int n_steps_, n_remaining_;
    std::vector<int> remaining_out_;
    std::vector<double> lengths_out_;
};

class Dual final : public PreparedCall {
public:
    explicit Dual(const Lifted& lifted)
        : in_(lifted),
          dual_(static_cast<std::size_t>(lifted.n_keep + lifted.n_lines) *
                    static_cast<std::size_t>(lifted.n_keep + lifted.n_lines),
                -1)
    {
    }

    void invoke() override
    {
        transmatdual(in_.lca.data(), in_.remaining.data(), &in_.n_lines, &in_.n_keep,
                     &in_.row_length, dual_.data(), in_.removed_order.data());
    }

    Bytes outputs() const override
    {
        Bytes b;
        append(b, in_.lca);
        append(b, dual_);
        append(b, in_.remaining);
        append(b, in_.removed_order);
        for (int v : {in_.n_lines, in_.n_keep, in_.row_length}) append(b, v);
        return b;
    }

private:
    Lifted in_;
    std::vector<double> dual_;
};

class Adds final : public PreparedCall {
public:
    // n_query_ is read from query_, not from the moved-from parameter, so query_ must stay
    // declared before it.
    Adds(const Lifted& lifted, std::vector<int> query)
        : in_(lifted), query_(std::move(query)), n_query_(static_cast<int>(query_.size()))
    {
    }

    void invoke() override
    {
        findadds(in_.removed_order.data(), &in_.n_lines, in_.lca.data(), &in_.row_length,
                 query_.data(), &n_query_, &n_adds_);
    }

    Bytes outputs() const override
    {
        Bytes b;
        append(b, in_.lca);
        append(b, in_.removed_order);
        append(b, query_);
        for (int v : {in_.n_lines, in_.row_length, n_query_, n_adds_}) append(b, v);
        return b;
    }

private:
    Lifted in_;
    std::vector<int> query_;
    int n_query_, n_adds_ = -1;
};

// The closure holds copies and only reads them, so prepare() can be called repeatedly, and from
// several threads at once.
template <class Call, class... Arguments>
CallCase make_case(std::string routine, std::string what, Arguments... arguments)
{
    return {routine, routine + ", " + what, [=] { return std::make_unique<Call>(arguments...); }};
}

}  // namespace

// n must exceed 3, the largest n_keep used, so that at least one point is removed and
// removed_order.back() exists.
std::vector<CallCase> transform_calls(std::size_t n, std::span<const GridKind> kinds)
{
    std::vector<CallCase> cases;
    unsigned seed = 7;
    for (GridKind kind : kinds) {
        ForwardCall c;
        c.x = make_grid(kind, n, ++seed);
        c.y = make_values(c.x, ++seed);
        for (int scheme = 1; scheme <= 5; ++scheme) {
            c.scheme = scheme;
            // The settings vary with the scheme: schemes 1 to 5 get n_side and n_keep 2, 3, 1, 2,
            // 3, and closest, intercept and boundary are 1 for odd schemes and 0 for even ones.
            c.n_side = 1 + scheme % 3;
            c.closest = scheme % 2;
            c.intercept = (scheme + 1) % 2 == 0 ? 1 : 0;
            c.boundary = scheme % 2;
            c.n_keep = 1 + scheme % 3;
            c.order.clear();
            const std::string what =
                name(kind) + " grid of " + std::to_string(n) + ", scheme " + std::to_string(scheme);
            for (Mode mode : {Mode::none, Mode::full, Mode::row_norms})
                cases.push_back(make_case<Forward>("fwtnp", what + ", " + name(mode), c, mode));

            // Running the forward transform here keeps it out of prepare() and invoke(), so a test
            // that watches invoke() sees the work of one routine only.
            const ForwardResult f = library_forward(c);
            const Lifted lifted(c, f);
            if (scheme == 2 || scheme == 5) {
                ForwardCall shuffled = c;
                std::vector<int> points(n);
                std::iota(points.begin(), points.end(), 1);
                std::shuffle(points.begin(), points.end(), std::mt19937_64(seed));
                // Points are numbered from 1, and the order names just those to remove: with 8
                // points and n_keep 3, the first 5 of the shuffled numbers.
                shuffled.order.assign(points.begin(), points.begin() + (n - c.n_keep));
                for (Mode mode : {Mode::full, Mode::row_norms})
                    cases.push_back(
                        make_case<Forward>("fwtnpperm", what + ", " + name(mode), shuffled, mode));
            }
            // Undoes the whole record, then half of it rounded down: 5 lines give runs of 5 and 2
            // steps.
            for (int steps : {lifted.n_lines, lifted.n_lines / 2})
                cases.push_back(make_case<Inverse>(
                    "invtnp", what + ", " + std::to_string(steps) + " steps", lifted, steps));
            cases.push_back(make_case<Dual>("transmatdual", what, lifted));
            // Queries one point that was kept, which the record can mention only as a neighbour,
            // and the point removed last.
            cases.push_back(make_case<Adds>(
                "findadds", what, lifted,
                std::vector<int>{lifted.remaining[0], lifted.removed_order.back()}));
        }
    }
    return cases;
}

std::vector<CallCase> scaling_calls(std::size_t n)
{
    ForwardCall c;
    c.x = make_grid(GridKind::unsorted, n, 3);
    c.y = make_values(c.x, 4);
    c.scheme = 1;
    const std::string what = "unsorted grid of " + std::to_string(n) + ", scheme 1";
    // The record is made once and copied into the inverse case.
    const Lifted lifted(c, library_forward(c));
    return {make_case<Forward>("fwtnp", what + ", " + name(Mode::none), c, Mode::none),
            make_case<Inverse>("invtnp", what + ", all steps", lifted, lifted.n_lines)};
}

}  // namespace varkel::testing
