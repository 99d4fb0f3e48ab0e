// Time and memory of the transforms against problem size, and of the literal
// composition of their building blocks at the sizes it can finish. Run by
// scripts/bench.
//
// Counters: ns_per_point (time per grid point), peak_MB (the largest heap in
// use during one call: the inputs and the outputs, allocated before the call,
// and the call's own scratch).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "exports/routines.hpp"
#include "support/grid_families.hpp"
#include "transform/dual.hpp"
#include "transform/reference.hpp"

// ---- Heap accounting: every allocation of the process passes here ----------------

namespace {

std::atomic<std::size_t> heap_in_use{0}, heap_peak{0};

// Blocks come from malloc as they would without the accounting (a header
// or a stricter alignment changes how glibc places large blocks, and with it
// the timings); their size is malloc's own.
void* counted(void* p)
{
    if (p == nullptr) throw std::bad_alloc();
    const std::size_t now = heap_in_use += malloc_usable_size(p);
    std::size_t peak = heap_peak.load();
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void* counted_allocation(std::size_t size)
{
    return counted(std::malloc(size));
}

void* counted_aligned_allocation(std::size_t size, std::align_val_t alignment)
{
    const auto align = static_cast<std::size_t>(alignment);
    return counted(std::aligned_alloc(align, (size + align - 1) / align * align));
}

void counted_release(void* p) noexcept
{
    if (p == nullptr) return;
    heap_in_use -= malloc_usable_size(p);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size)
{
    return counted_allocation(size);
}
void* operator new[](std::size_t size)
{
    return counted_allocation(size);
}
void operator delete(void* p) noexcept
{
    counted_release(p);
}
void operator delete[](void* p) noexcept
{
    counted_release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    counted_release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    counted_release(p);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return counted_aligned_allocation(size, alignment);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    counted_release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    counted_release(p);
}

namespace {

using varkel::testing::ForwardCall;

// An irregular grid in a random order, with smooth values plus noise.
ForwardCall make_call(std::size_t n, int scheme, int norm_mode)
{
    std::mt19937_64 random(n);
    std::uniform_real_distribution<double> gap(0.2, 1.2);
    std::normal_distribution<double> noise(0.0, 0.1);
    ForwardCall c;
    c.x.resize(n);
    c.y.resize(n);
    std::vector<std::size_t> place(n);
    std::iota(place.begin(), place.end(), 0);
    std::shuffle(place.begin(), place.end(), random);
    double t = 0;
    for (std::size_t i = 0; i < n; ++i) {
        t += gap(random);
        c.x[place[i]] = t;
        c.y[place[i]] = std::sin(t / 50) + noise(random);
    }
    c.n_keep = 2;
    c.scheme = scheme;
    c.n_side = 2;
    c.track_matrix = norm_mode;
    c.norm_mode = norm_mode;
    return c;
}

void report(benchmark::State& state, std::size_t n)
{
    state.counters["ns_per_point"] = benchmark::Counter(
        static_cast<double>(n) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                           benchmark::Counter::kInvert);
    state.counters["peak_MB"] = static_cast<double>(heap_peak.load()) / 1e6;
}

// The library's transforms are called as a host calls them, on outputs
// allocated once; the literal composition allocates as it goes.
struct ForwardBuffers {
    explicit ForwardBuffers(const ForwardCall& c)
        : call(c),
          n(static_cast<int>(c.x.size())),
          coeffs(c.x.size()),
          removed_lengths(c.x.size()),
          lengths(c.x.size()),
          lca(c.x.size() * (6 * c.n_side + 5)),
          matrix(c.norm_mode == 1 ? c.n_keep * c.x.size() : 1),
          norms(c.x.size()),
          remaining(c.x.size())
    {
    }

    void run()
    {
        int intercept = call.intercept, closest = call.closest, row_length = 0;
        fwtnp(call.x.data(), call.y.data(), &call.n_keep, &intercept, &call.boundary, &call.n_side,
              &closest, &call.scheme, &n, coeffs.data(), removed_lengths.data(), lengths.data(),
              lca.data(), remaining.data(), &row_length, &call.track_matrix, matrix.data(),
              &call.norm_mode, norms.data());
    }

    ForwardCall call;
    int n;
    std::vector<double> coeffs, removed_lengths, lengths, lca, matrix, norms;
    std::vector<int> remaining;
};

void forward(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    ForwardBuffers buffers(
        make_call(n, static_cast<int>(state.range(1)), static_cast<int>(state.range(2))));
    for (auto _ : state) {
        heap_peak = heap_in_use.load();
        buffers.run();
        benchmark::DoNotOptimize(buffers.coeffs.data());
    }
    report(state, n);
}

void literal_forward(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const ForwardCall c =
        make_call(n, static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    for (auto _ : state) {
        heap_peak = heap_in_use.load();
        benchmark::DoNotOptimize(varkel::testing::reference_forward(c));
    }
    report(state, n);
}

void inverse(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const ForwardCall c = make_call(n, 1, 0);
    const auto f = varkel::testing::library_forward(c);
    std::vector<double> x = c.x, lca = f.lca, removed_lengths = f.removed_lengths;
    std::vector<double> lengths_in(f.lengths.begin(), f.lengths.begin() + c.n_keep);
    std::vector<int> remaining_in(f.remaining.begin(), f.remaining.begin() + c.n_keep);
    std::vector<double> coeffs(n), lengths_out(n);
    std::vector<int> remaining_out(n);
    int steps = static_cast<int>(n) - c.n_keep, lines = steps, row_length = f.row_length;
    for (auto _ : state) {
        std::ranges::copy(f.coeffs, coeffs.begin());  // undone in place
        heap_peak = heap_in_use.load();
        int m = c.n_keep;
        invtnp(x.data(), coeffs.data(), lengths_in.data(), removed_lengths.data(),
               remaining_in.data(), lca.data(), &steps, &m, &lines, &row_length,
               remaining_out.data(), lengths_out.data());
        benchmark::DoNotOptimize(coeffs.data());
    }
    report(state, n);
}

void literal_inverse(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const ForwardCall c = make_call(n, 1, 0);
    const auto f = varkel::testing::library_forward(c);
    const int steps = static_cast<int>(n) - c.n_keep;
    for (auto _ : state) {
        heap_peak = heap_in_use.load();
        benchmark::DoNotOptimize(varkel::testing::reference_inverse(c, f, steps));
    }
    report(state, n);
}

// The plain forward and row-norm mode on one grid of a family, passed in
// grid order, with smooth values plus noise by position in the grid.
ForwardCall family_call(varkel::testing::Family family, std::size_t n, int norm_mode)
{
    std::mt19937_64 random(n);
    std::normal_distribution<double> noise(0.0, 0.1);
    ForwardCall c;
    c.x = varkel::testing::make_family_grid(family, n, static_cast<unsigned>(n));
    c.y.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        c.y[i] = std::sin(static_cast<double>(i) / 50) + noise(random);
    c.n_keep = 2;
    c.n_side = 2;
    c.track_matrix = norm_mode;
    c.norm_mode = norm_mode;
    return c;
}

void family_forward(benchmark::State& state, varkel::testing::Family family, int norm_mode)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    ForwardBuffers buffers(family_call(family, n, norm_mode));
    for (auto _ : state) {
        heap_peak = heap_in_use.load();
        buffers.run();
        benchmark::DoNotOptimize(buffers.coeffs.data());
    }
    report(state, n);
}

template <bool literal>
void dual(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const ForwardCall c = make_call(n, 1, 0);
    const auto f = varkel::testing::library_forward(c);
    const std::vector<int> remaining(f.remaining.begin(), f.remaining.begin() + c.n_keep);
    const std::vector<int> removed = varkel::testing::removal_order(f);
    std::vector<double> matrix(n * n);
    const varkel::record::Shape shape{removed.size(), static_cast<std::size_t>(f.row_length)};
    for (auto _ : state) {
        heap_peak = heap_in_use.load();
        if constexpr (literal) {
            benchmark::DoNotOptimize(varkel::testing::reference_dual(c, f));
        } else {
            // The routine as transmatdual runs it, without its progress lines.
            varkel::transform::dual_matrix(f.lca, shape, {remaining, removed}, matrix,
                                           [](std::size_t) {});
            benchmark::DoNotOptimize(matrix.data());
        }
    }
    report(state, n);
}

// Times in milliseconds, and besides Google Benchmark's median and mean of
// the repetitions their minimum: on a shared machine the run least disturbed
// by other work.
void timed(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::ranges::min_element(v);
    });
}

void library_sizes(benchmark::internal::Benchmark* b, int scheme, int norm_mode)
{
    for (long n : {1000L, 10000L, 20000L, 100000L, 200000L, 1000000L})
        b->Args({n, scheme, norm_mode});
}

}  // namespace

BENCHMARK(forward)
    ->Name("forward/scheme1")
    ->Apply([](auto* b) { library_sizes(b, 1, 0); })
    ->Apply(timed);
BENCHMARK(forward)
    ->Name("forward/scheme3")
    ->Apply([](auto* b) { library_sizes(b, 3, 0); })
    ->Apply(timed);
BENCHMARK(forward)
    ->Name("forward/scheme4")
    ->Apply([](auto* b) { library_sizes(b, 4, 0); })
    ->Apply(timed);
BENCHMARK(forward)
    ->Name("forward/scheme5")
    ->Apply([](auto* b) { library_sizes(b, 5, 0); })
    ->Apply(timed);
BENCHMARK(forward)
    ->Name("forward/scheme1/row_norms")
    ->Apply([](auto* b) { library_sizes(b, 1, 1); })
    ->Apply(timed);
BENCHMARK(forward)
    ->Name("forward/scheme3/row_norms")
    ->Apply([](auto* b) { library_sizes(b, 3, 1); })
    ->Apply(timed);
BENCHMARK(forward)
    ->Name("forward/scheme4/row_norms")
    ->Apply([](auto* b) { library_sizes(b, 4, 1); })
    ->Apply(timed);
BENCHMARK(forward)
    ->Name("forward/scheme5/row_norms")
    ->Apply([](auto* b) { library_sizes(b, 5, 1); })
    ->Apply(timed);
BENCHMARK(literal_forward)
    ->Name("literal/forward/scheme1")
    ->Args({1000, 1, 0})->Args({2000, 1, 0})->Args({10000, 1, 0})->Args({20000, 1, 0})
    ->Apply(timed);
BENCHMARK(literal_forward)
    ->Name("literal/forward/scheme1/row_norms")
    ->Args({1000, 1, 1})->Args({2000, 1, 1})
    ->Apply(timed);
BENCHMARK(inverse)
    ->Name("inverse")
    ->Apply([](auto* b) { library_sizes(b, 1, 0); })
    ->Apply(timed);
// The literal inverse ranks every present point at every step: cubic in n.
BENCHMARK(literal_inverse)
    ->Name("literal/inverse")
    ->Args({500, 1, 0})->Args({1000, 1, 0})->Args({2000, 1, 0})
    ->Apply(timed);
BENCHMARK(dual<false>)
    ->Name("dual")
    ->Arg(1000)->Arg(2000)->Arg(4000)
    ->Apply(timed);
// The literal dual matrix multiplies two dense a × a matrices per step: T⁴.
BENCHMARK(dual<true>)
    ->Name("literal/dual")
    ->Arg(125)->Arg(250)->Arg(500)
    ->Apply(timed);

// Row-norm mode beside the plain forward, scheme 1, on every grid family.
int main(int argc, char** argv)
{
    for (varkel::testing::Family family : varkel::testing::all_families)
        for (int norm_mode : {0, 1}) {
            const std::string name = "family/" + varkel::testing::name(family) +
                                     (norm_mode == 1 ? "/row_norms" : "/plain");
            auto* b = benchmark::RegisterBenchmark(name.c_str(), family_forward, family, norm_mode);
            for (long n : {1000L, 10000L, 100000L, 1000000L}) b->Arg(n);
            timed(b);
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
