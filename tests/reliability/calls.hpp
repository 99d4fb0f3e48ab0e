// Calls of every transform (fwtnp and fwtnpperm in all three matrix modes,
// invtnp, transmatdual, findadds), each on arrays of its own, made through the
// exported routines exactly as a host makes them.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "support/grids.hpp"

namespace varkel::testing {

using Bytes = std::vector<unsigned char>;

// One call with its arguments allocated and filled: invoke() makes the call
// (and allocates nothing of its own), outputs() gives, as bytes, every
// argument the routine may write.
class PreparedCall {
public:
    virtual ~PreparedCall() = default;
    virtual void invoke() = 0;
    virtual Bytes outputs() const = 0;
};

struct CallCase {
    std::string routine;  // the exported name, as a failure report gives it
    std::string name;     // what the case is, for messages
    // Fresh arguments for one call; every call of prepare() gives the same.
    std::function<std::unique_ptr<PreparedCall>()> prepare;
};

// The transforms on n-point grids of the given kinds: fwtnp with every scheme
// in every matrix mode, fwtnpperm in a shuffled order in both matrix modes,
// and invtnp, transmatdual and findadds on records the forward transform made.
std::vector<CallCase> transform_calls(std::size_t n, std::span<const GridKind> kinds);

// The calls whose scratch grows with the grid and holds no n × n matrix:
// fwtnp with scheme 1 and no matrix, and invtnp of all its steps, on an
// unsorted n-point grid.
std::vector<CallCase> scaling_calls(std::size_t n);

}  // namespace varkel::testing
