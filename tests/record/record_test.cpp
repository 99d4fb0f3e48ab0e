// The lifting record: line layout, appending with zero fill, and the readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "exports/routines.hpp"
#include "record/record.hpp"
#include "support/guarded.hpp"

using varkel::testing::Guarded;

namespace {

// Builds one line of 3N + 5 doubles for N = nbrs.size(): removed, N, the N neighbours, N values of
// a, N of w, then scheme, intercept and closest. Only N is passed on as a length, so a and w must
// have as many entries as nbrs.
std::vector<double> make_line(int removed, std::vector<int> nbrs, std::vector<double> a,
                              std::vector<double> w, int scheme, int intercept, int closest)
{
    int n = static_cast<int>(nbrs.size());
    Guarded<double> line(3 * nbrs.size() + 5);
    makelcaline(&removed, &n, nbrs.data(), a.data(), w.data(), &scheme, &intercept, &closest,
                line.data());
    EXPECT_TRUE(line.intact());
    return line.values();
}

// A record grown one line at a time: lca holds n_lines rows of row_length doubles, one after the
// other. updatelca changes both counts through their pointers, so they describe lca only once
// append has finished.
struct Record {
    std::vector<double> lca;
    int n_lines = 0, row_length = 0;

    void append(std::vector<double> line)
    {
        // Sized before the call, because updatelca changes the counts it depends on. Two rows of
        // 14 and a new line of 17 need 17 · 3 = 51 entries.
        const std::size_t grown_length =
            std::max<std::size_t>(row_length, line.size()) * (n_lines + 1);
        Guarded<double> grown(grown_length);
        updatelca(lca.data(), &n_lines, &row_length, line.data(), grown.data());
        EXPECT_TRUE(grown.intact());
        lca = grown.values();
        // Trims what a stale row length made too large: with no lines and a row length of 40 the
        // buffer has 40 entries, but the record only 11.
        lca.resize(static_cast<std::size_t>(n_lines * row_length));
    }
};

// Point 7 with N = 2: neighbours 6 and 9, a = (0.25, 0.75), w = (0.4, 0.6), scheme 1, intercept 1,
// closest 0. That makes 3 · 2 + 5 = 11 entries.
const std::vector<double> seven = {7, 2, 6, 9, 0.25, 0.75, 0.4, 0.6, 1, 1, 0};

TEST(Line, Layout)
{
    EXPECT_EQ(make_line(7, {6, 9}, {0.25, 0.75}, {0.4, 0.6}, 1, 1, 0), seven);
    // Without neighbours the three blocks vanish and the scheme follows the count directly.
    EXPECT_EQ(make_line(4, {}, {}, {}, 3, 0, 1), (std::vector<double>{4, 0, 3, 0, 1}));
}

TEST(Append, FirstLineStartsTheRecordWhateverTheRowLength)
{
    for (int garbage : {0, 3, 40}) {
        Record r;
        r.row_length = garbage;
        r.append(seven);
        EXPECT_EQ(r.n_lines, 1);
        EXPECT_EQ(r.row_length, 11);
        EXPECT_EQ(r.lca, seven);
    }
    Record lines_but_no_row_length;  // n_lines·row_length = 0 counts as empty
    lines_but_no_row_length.n_lines = 5;
    lines_but_no_row_length.append(seven);
    // The stale count of 5 is replaced, not raised to 6.
    EXPECT_EQ(lines_but_no_row_length.n_lines, 1);
}

TEST(Append, ZeroFillAndRelayout)
{
    const std::vector<double> three = make_line(5, {1, 2, 3}, {1, 2, 3}, {4, 5, 6}, 2, 0, 1);
    Record r;
    r.append(three);
    r.append(seven);  // shorter: padded to 14
    EXPECT_EQ(r.row_length, 14);
    std::vector<double> padded = seven;
    padded.resize(14, 0.0);
    // The second row starts at 14, the length of the first line (3 · 3 + 5).
    EXPECT_EQ(std::vector<double>(r.lca.begin() + 14, r.lca.end()), padded);

    const std::vector<double> four =
        make_line(8, {1, 2, 3, 4}, {1, 1, 1, 1}, {.25, .25, .25, .25}, 3, 1, 0);
    r.append(four);  // longer: every earlier line gets 3 more zeros
    EXPECT_EQ(r.row_length, 17);
    EXPECT_EQ(r.n_lines, 3);
    // The wider row changes the stride from 14 to 17, so the second line has to move as well as
    // gain zeros: it now starts at 17 and has 6 zeros after its 11 entries.
    for (int k = 1; k <= 2; ++k) {
        const std::vector<double>& line = k == 1 ? three : seven;
        for (std::size_t i = 0; i < 17; ++i)
            EXPECT_EQ(r.lca[(k - 1) * 17 + i], i < line.size() ? line[i] : 0.0);
    }
    r.append(four);  // exactly the row length: no zeros
    // Three rows of 17 come before it, hence the offset 51.
    EXPECT_EQ(std::vector<double>(r.lca.begin() + 51, r.lca.end()), four);
}

TEST(Readers, FieldsOfEveryLineAndBlocksOfOne)
{
    Record r;
    r.append(make_line(5, {1, 2, 3}, {1, 2, 3}, {4, 5, 6}, 2, 0, 1));
    r.append(seven);
    // Its 5 entries are padded to 14, so its last three fields stand at 2 + 3N = 2 onwards and not
    // at the end of the row. The readers have to go by each line's own N.
    r.append(make_line(3, {}, {}, {}, 3, 1, 1));

    Guarded<int> schemes(3), intercepts(3), closest(3);
    schfromlca(r.lca.data(), &r.n_lines, &r.row_length, schemes.data());
    interfromlca(r.lca.data(), &r.n_lines, &r.row_length, intercepts.data());
    clofromlca(r.lca.data(), &r.n_lines, &r.row_length, closest.data());
    EXPECT_EQ(schemes.values(), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(intercepts.values(), (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(closest.values(), (std::vector<int>{1, 0, 1}));
    EXPECT_TRUE(schemes.intact() && intercepts.intact() && closest.intact());

    // Line numbers count from 1, so this is `seven`. Within its row the neighbours start at 2, a
    // at 2 + N = 4 and w at 2 + 2N = 6.
    int line_no = 2;
    Guarded<int> nbrs(2);
    Guarded<double> a(2), w(2);
    nbrsfromlca(r.lca.data(), &r.row_length, &line_no, nbrs.data());
    afromlca(r.lca.data(), &r.row_length, &line_no, a.data());
    wfromlca(r.lca.data(), &r.row_length, &line_no, w.data());
    EXPECT_EQ(nbrs.values(), (std::vector<int>{6, 9}));
    EXPECT_EQ(a.values(), (std::vector<double>{0.25, 0.75}));
    EXPECT_EQ(w.values(), (std::vector<double>{0.4, 0.6}));
    EXPECT_TRUE(nbrs.intact() && a.intact() && w.intact());

    line_no = 3;  // N = 0: nothing written
    // A block of size zero has guards only, so a single write would show.
    Guarded<int> none(0);
    nbrsfromlca(r.lca.data(), &r.row_length, &line_no, none.data());
    EXPECT_TRUE(none.intact());

    int no_lines = 0;
    Guarded<int> untouched(0);
    schfromlca(r.lca.data(), &no_lines, &r.row_length, untouched.data());
    EXPECT_TRUE(untouched.intact());
}

// The builder the transforms use lays out the same record as appending line
// by line, with the points its lines name by stand-ins renumbered.
TEST(Builder, SameRecordAsAppendingLineByLine)
{
    const std::vector<int> point_of{31, 7, 12, 40, 3, 25, 9, 18, 60, 1, 44, 2, 5, 8, 13, 21};
    const auto renumbered = [&](std::vector<int> stand_ins) {
        for (int& q : stand_ins) q = point_of[q - 1];
        return stand_ins;
    };
    Record appended;
    varkel::record::Builder builder;
    const std::vector<std::vector<int>> nbrs = {{2}, {1, 3, 4}, {}, {5, 6}, {1, 2, 3, 4}, {7}};
    for (std::size_t k = 0; k < nbrs.size(); ++k) {
        // The values differ from line to line, so a line laid out in the wrong row would not
        // compare equal.
        const std::vector<double> a(nbrs[k].size(), 0.5 + k), w(nbrs[k].size(), 0.25 * k);
        const int removed = 10 + static_cast<int>(k), scheme = 1 + k % 3;
        appended.append(
            make_line(renumbered({removed})[0], renumbered(nbrs[k]), a, w, scheme, k % 2, 0));
        builder.append({removed, nbrs[k], a, w, scheme, static_cast<int>(k % 2), 0});
    }
    // renumber takes points counted from 0, though the lines hold them counted from 1: 31 is
    // passed as 30 and comes out as 31.
    std::vector<std::size_t> zero_based;
    for (int q : point_of) zero_based.push_back(static_cast<std::size_t>(q - 1));
    builder.renumber(zero_based);
    EXPECT_EQ(builder.shape().n_lines, nbrs.size());
    // The longest line has 4 neighbours: 3 · 4 + 5 = 17.
    EXPECT_EQ(builder.shape().row_length, 17u);
    // Filled with −1, which no line contains, so the zeros of the padding have to be written by
    // lay_out itself.
    std::vector<double> laid_out(nbrs.size() * 17, -1.0);
    builder.lay_out(laid_out);
    EXPECT_EQ(laid_out, appended.lca);
}

// Written straight into the caller's record, of exactly n_lines × the final
// row length: the same record as appending line by line, and no write
// outside it, whether the longest line is the one foreseen (every line in
// place), shorter (the lines move up to rows of their own length, the early
// ones held apart while the record could not yet hold them at the stride),
// or longer (every line leaves the caller's array until the layout).
TEST(Builder, WritingIntoTheRecordLaysOutTheSameRecord)
{
    // The same points as in the test above, already counted from 0; hence the + 1 wherever a line
    // is built by hand.
    const std::vector<std::size_t> point_of{30, 6, 11, 39, 2, 24, 8, 17, 59, 0, 43, 1, 4, 7, 12, 20};
    const std::vector<std::vector<std::vector<int>>> cases = {
        {{2}, {1, 3, 4, 5}, {}, {5, 6}, {1, 2, 3, 4}, {7}, {8, 9}},  // foreseen: 4
        {{2}, {}, {1}, {5, 6}, {3}, {7, 8}, {9}},                      // foreseen 4, longest 2
        {{2, 3}, {1}, {1, 2, 3, 4, 5, 6}, {4}, {5, 6}},                // foreseen 2, longest 6
    };
    // Neighbour counts, not row lengths, one for each case.
    const std::size_t foreseen[] = {4, 4, 2};
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const auto& nbrs = cases[c];
        Record appended;
        std::vector<std::vector<double>> lines;
        std::size_t longest = 0;
        for (const auto& line_nbrs : nbrs) longest = std::max(longest, line_nbrs.size());
        // Sized by the true longest line, not the foreseen one. In the second case that is 7 · 11
        // = 77 entries, while rows for 4 foreseen neighbours would take 7 · 17 = 119, so the later
        // lines cannot be placed at that stride.
        Guarded<double> destination(nbrs.size() * (3 * longest + 5), -1.0);
        varkel::record::Builder builder;
        // Comes before the first append, so the builder has the destination from the first line
        // on. lay_out below is then given the same array.
        builder.write_into(destination.data(), nbrs.size(), foreseen[c]);
        for (std::size_t k = 0; k < nbrs.size(); ++k) {
            const std::vector<double> a(nbrs[k].size(), 0.5 + k), w(nbrs[k].size(), 0.25 * k);
            const int removed = 10 + static_cast<int>(k), scheme = 1 + k % 3;
            std::vector<int> renumbered = nbrs[k];
            for (int& q : renumbered) q = static_cast<int>(point_of[q - 1]) + 1;
            appended.append(make_line(static_cast<int>(point_of[removed - 1]) + 1, renumbered, a, w,
                                      scheme, k % 2, 0));
            builder.append({removed, nbrs[k], a, w, scheme, static_cast<int>(k % 2), 0});
        }
        // Runs once all lines are in, and has to reach each of them wherever the builder keeps it
        // at that point.
        builder.renumber(std::span<const std::size_t>(point_of));
        EXPECT_EQ(builder.shape().n_lines, nbrs.size());
        EXPECT_EQ(builder.shape().row_length, 3 * longest + 5);
        builder.lay_out(std::span(destination.data(), destination.size()));
        EXPECT_TRUE(destination.intact()) << "case " << c;
        EXPECT_EQ(destination.values(), appended.lca) << "case " << c;
    }
}

}  // namespace
