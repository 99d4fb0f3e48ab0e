// The one list of routines: every name once, and argument lists read off the
// declarations as .C must be given them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "exports/table.hpp"

namespace {

using varkel::exports::ArgType;

// Copies only the first n_args entries of args, so whatever lies past that count never enters a
// comparison. An unlisted name records a failure and yields an empty list, letting the remaining
// cases still run.
std::vector<ArgType> args_of(const std::string& name)
{
    for (const auto& routine : varkel::exports::routines())
        if (routine.name == name)
            return {routine.args.begin(), routine.args.begin() + routine.n_args};
    ADD_FAILURE() << name << " is not listed";
    return {};
}

TEST(Table, EveryRoutineOnce)
{
    const auto routines = varkel::exports::routines();
    std::set<std::string> names;
    for (const auto& routine : routines) {
        // insert reports false for a name already in the set, so a repeat is named here; the total
        // below could not tell which one it was.
        EXPECT_TRUE(names.insert(routine.name).second) << routine.name;
        EXPECT_NE(routine.address, nullptr) << routine.name;
        EXPECT_GE(routine.n_args, 3u) << routine.name;
    }
    EXPECT_EQ(routines.size(), 63u);  // the 54 of the exported table and our 9
}

TEST(Table, ArgumentListsAsDeclared)
{
    constexpr ArgType r = ArgType::real, i = ArgType::integer;
    // Order and length both count: fwtnpperm differs from fwtnp only by a fourth integer before
    // the late real, 20 arguments against 19.
    struct Case {
        const char* name;
        std::vector<ArgType> args;
    } cases[] = {
        {"intervals", {r, i, i, r}},
        {"mymaxd", {r, i, r, i}},
        {"fwtnp", {r, r, i, i, i, i, i, i, i, r, r, r, r, i, i, i, r, i, r}},
        {"fwtnpperm", {r, r, i, i, i, i, i, i, i, r, r, r, r, i, i, i, i, r, i, r}},
        {"invtnp", {r, r, r, r, i, r, i, i, i, i, i, r}},
        {"transmatdual", {r, i, i, i, i, r, i}},
        {"varkel_transmatdual", {r, i, i, i, i, r, i, i}},
        {"varkel_forward_bytes", {i, i, i, i, i, r, r, r}},
        {"varkel_dual_bytes", {i, r, r, r}},
    };
    for (const Case& c : cases) EXPECT_EQ(args_of(c.name), c.args) << c.name;
}

}  // namespace
