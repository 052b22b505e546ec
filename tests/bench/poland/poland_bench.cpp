// The evaluator against its peers on the same expressions: running
// precompiled code (BM_eval/...) and compiling text (BM_compile/...).
// Benchmarks pair up by name: BM_eval/ours/arith, BM_eval/muparser/arith,
// BM_eval/muparser_int/arith, BM_eval/fparser/arith. A peer that cannot
// express an expression has no benchmark for it.
//
// Every benchmark reports allocs_per_iter, the heap allocations per
// iteration counted by the replaced operator new below: the calculator is
// to make none while code runs.
//
// Unless the command line says otherwise, the benchmarks run in random
// order, each repetition after a warm-up, nine repetitions each, and the
// run ends with a table of ratios of medians: a peer's time over ours, per
// expression, for running and for compiling (above 1: ours is faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "poland.h"

#if HAVE_MUPARSER
#include <muParser.h>
#include <muParserInt.h>
#endif
#if HAVE_FPARSER
#include <fparser.hh>
#endif

// --- counting allocations -----------------------------------------------------

static long heap_allocations = 0;

static void *counted(std::size_t size)
{
    ++heap_allocations;
    return std::malloc(size ? size : 1);
}

static void *counted_aligned(std::size_t size, std::align_val_t align)
{
    ++heap_allocations;
    std::size_t a = static_cast<std::size_t>(align);
    return std::aligned_alloc(a, (size + a - 1) / a * a);
}

void *operator new(std::size_t size)
{
    if (void *p = counted(size))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return operator new(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return counted(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return counted(size); }
void *operator new(std::size_t size, std::align_val_t align)
{
    if (void *p = counted_aligned(size, align))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }

// Reports the allocations made since start, per iteration.
static void report_allocations(benchmark::State &state, long start)
{
    state.counters["allocs_per_iter"] =
        benchmark::Counter(static_cast<double>(heap_allocations - start), benchmark::Counter::kAvgIterations);
}

// --- the expressions ------------------------------------------------------------

// Variables: a, b, c, d are the longs at offsets 0, 4, 8 and 12 of our block.
constexpr double start_a = 7, start_b = 3, start_c = 10, start_d = 0;

struct expression {
    const char *name;
    const char *ours;
    const char *muparser;      // muparser's double parser, or null
    const char *muparser_int;  // muparser's integer parser, or null: it has no assignment
    const char *fparser;       // or null: it has no assignment either
};

// Where a peer has no such operator the same computation is spelt with the
// ones it has: !c as c==0, ++a as a=a+1, += by = and +.
const expression expressions[] = {
    {"arith", "(l0 + l4) * 3 - l8 / 2", "(a+b)*3-c/2", "(a+b)*3-c/2", "(a+b)*3-c/2"},
    {"arith_mod", "l0 * l4 + l8 % 7 - 5", nullptr, "a*b+c%7-5", "a*b+c%7-5"},
    {"compare", "(l0 < l4) == (l8 >= 3)", "(a<b)==(c>=3)", "(a<b)==(c>=3)", "(a<b)=(c>=3)"},
    {"logic", "(l0 > 1) && (l4 < 5) || !l8", "(a>1)&&(b<5)||(c==0)", "(a>1)&&(b<5)||!c", "(a>1)&(b<5)|!c"},
    {"assign", "l12 = l0 * 2 + l4", "d=a*2+b", nullptr, nullptr},
    {"increment", "++l0", "a=a+1", nullptr, nullptr},
    {"add_assign", "l12 += l0 - l4", "d=d+(a-b)", nullptr, nullptr},
    // A divisor that is no power of two, and a long expression of 27 items;
    // muparser's double parser has no integer division, and fparser's is
    // spelt with trunc.
    {"divide", "(l0 + l4) * 3 - l8 / 3", nullptr, "(a+b)*3-c/3", "(a+b)*3-trunc(c/3)"},
    {"long", "(l0 + l4) * (l8 - 2) - l0 * 3 + l4 / 3 - (l8 % 4) * l0 + l4 * l4 - 7", nullptr,
     "(a+b)*(c-2)-a*3+b/3-(c%4)*a+b*b-7", "(a+b)*(c-2)-a*3+trunc(b/3)-(c%4)*a+b*b-7"},
};

struct our_block {
    char bytes[516] = {};
    our_block()
    {
        int32_t v[4] = {static_cast<int32_t>(start_a), static_cast<int32_t>(start_b),
                        static_cast<int32_t>(start_c), static_cast<int32_t>(start_d)};
        std::memcpy(bytes, v, sizeof v);
    }
};

// Code ready to run: the end mark replaced by the 0 that stops the calculator.
struct our_code {
    char bytes[256] = {};
    int16_t length;
    explicit our_code(const char *text) : length(kop_poland(text, bytes)) { bytes[length] = 0; }
};

// --- ours -------------------------------------------------------------------------

static void eval_ours(benchmark::State &state, const expression *e)
{
    our_code code(e->ours);
    our_block block;
    long start = heap_allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kop_calc(code.bytes, block.bytes));
        benchmark::ClobberMemory();
    }
    report_allocations(state, start);
}

static void compile_ours(benchmark::State &state, const expression *e)
{
    char buf[256];
    long start = heap_allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kop_poland(e->ours, buf));
        benchmark::ClobberMemory();
    }
    report_allocations(state, start);
}

// --- muparser ---------------------------------------------------------------------

#if HAVE_MUPARSER
template <typename Parser>
struct mu_setup {
    Parser p;
    double a = start_a, b = start_b, c = start_c, d = start_d;
    mu_setup()
    {
        p.DefineVar("a", &a);
        p.DefineVar("b", &b);
        p.DefineVar("c", &c);
        p.DefineVar("d", &d);
    }
};

template <typename Parser>
static void eval_mu(benchmark::State &state, const char *text)
{
    mu_setup<Parser> m;
    try {
        m.p.SetExpr(text);
        m.p.Eval();
        long start = heap_allocations;
        for (auto _ : state)
            benchmark::DoNotOptimize(m.p.Eval());
        report_allocations(state, start);
    } catch (const mu::Parser::exception_type &err) {
        state.SkipWithError(err.GetMsg().c_str());
    }
}

// muparser parses when it first evaluates after SetExpr, so its parse is
// measured as SetExpr and one Eval.
template <typename Parser>
static void compile_mu(benchmark::State &state, const char *text)
{
    mu_setup<Parser> m;
    try {
        long start = heap_allocations;
        for (auto _ : state) {
            m.p.SetExpr(text);
            benchmark::DoNotOptimize(m.p.Eval());
        }
        report_allocations(state, start);
    } catch (const mu::Parser::exception_type &err) {
        state.SkipWithError(err.GetMsg().c_str());
    }
}
#endif

// --- fparser ----------------------------------------------------------------------

#if HAVE_FPARSER
static const char *fparser_vars = "a,b,c,d";

static void eval_fparser(benchmark::State &state, const char *text)
{
    FunctionParser fp;
    if (fp.Parse(text, fparser_vars) >= 0) {
        state.SkipWithError(fp.ErrorMsg());
        return;
    }
    fp.Optimize();
    double vars[4] = {start_a, start_b, start_c, start_d};
    long start = heap_allocations;
    for (auto _ : state)
        benchmark::DoNotOptimize(fp.Eval(vars));
    report_allocations(state, start);
}

static void compile_fparser(benchmark::State &state, const char *text)
{
    FunctionParser fp;
    long start = heap_allocations;
    for (auto _ : state)
        benchmark::DoNotOptimize(fp.Parse(text, fparser_vars));
    report_allocations(state, start);
}
#endif

// --- the same expression, the same value --------------------------------------------

// Evaluates each expression once, fresh, with every peer that has it, and
// says so if any disagrees with ours: the pairs must measure one thing.
static bool peers_agree()
{
    bool agree = true;
    for (const expression &e : expressions) {
        our_code code(e.ours);
        our_block block;
        if (code.length <= 0) {
            std::fprintf(stderr, "%s: does not compile: %s\n", e.name, e.ours);
            agree = false;
            continue;
        }
        double ours = kop_calc(code.bytes, block.bytes);
        auto check = [&](const char *peer, double value) {
            if (value != ours) {
                std::fprintf(stderr, "%s: %s gives %g, ours %g\n", e.name, peer, value, ours);
                agree = false;
            }
        };
#if HAVE_MUPARSER
        try {
            if (e.muparser) {
                mu_setup<mu::Parser> m;
                m.p.SetExpr(e.muparser);
                check("muparser", m.p.Eval());
            }
            if (e.muparser_int) {
                mu_setup<mu::ParserInt> m;
                m.p.SetExpr(e.muparser_int);
                check("muparser_int", m.p.Eval());
            }
        } catch (const mu::Parser::exception_type &err) {
            std::fprintf(stderr, "%s: muparser: %s\n", e.name, err.GetMsg().c_str());
            agree = false;
        }
#endif
#if HAVE_FPARSER
        if (e.fparser) {
            FunctionParser fp;
            double vars[4] = {start_a, start_b, start_c, start_d};
            if (fp.Parse(e.fparser, fparser_vars) >= 0) {
                std::fprintf(stderr, "%s: fparser: %s\n", e.name, fp.ErrorMsg());
                agree = false;
            } else {
                check("fparser", fp.Eval(vars));
            }
        }
#endif
    }
    return agree;
}

// --- ratios of medians ---------------------------------------------------------------

// The console's report, and then, from the medians of the repetitions, one
// line per phase and expression: our time, and each peer's time over ours.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians_[r.run_name.str()] = r.GetAdjustedRealTime();
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (medians_.empty())
            return;
        static const char *const peers[] = {"muparser", "muparser_int", "fparser"};
        std::printf("\nratios of medians, a peer's time over ours (above 1: ours is faster)\n");
        std::printf("%-8s %-11s %10s %10s %13s %10s\n", "phase", "expression", "ours ns", peers[0], peers[1],
                    peers[2]);
        for (const char *phase : {"eval", "compile"}) {
            for (const expression &e : expressions) {
                std::string tail = std::string("/") + e.name;
                auto ours = medians_.find(std::string("BM_") + phase + "/ours" + tail);
                if (ours == medians_.end())
                    continue;
                std::printf("%-8s %-11s %10.3g", phase, e.name, ours->second);
                for (const char *peer : peers) {
                    auto it = medians_.find(std::string("BM_") + phase + "/" + peer + tail);
                    if (it == medians_.end())
                        std::printf(" %*s", peer == peers[1] ? 13 : 10, "-");
                    else
                        std::printf(" %*.2f", peer == peers[1] ? 13 : 10, it->second / ours->second);
                }
                std::printf("\n");
            }
        }
    }

private:
    std::map<std::string, double> medians_;
};

// The run's defaults, for each flag the command line does not set.
static std::vector<char *> with_defaults(int argc, char **argv)
{
    static const char *const defaults[][2] = {
        {"--benchmark_enable_random_interleaving", "--benchmark_enable_random_interleaving=true"},
        {"--benchmark_repetitions", "--benchmark_repetitions=9"},
        {"--benchmark_min_warmup_time", "--benchmark_min_warmup_time=0.05"},
        {"--benchmark_report_aggregates_only", "--benchmark_report_aggregates_only=true"},
    };
    std::vector<char *> args(argv, argv + argc);
    for (const auto &d : defaults) {
        bool given = false;
        for (int k = 1; k < argc; ++k)
            given = given || std::strncmp(argv[k], d[0], std::strlen(d[0])) == 0;
        if (!given)
            args.push_back(const_cast<char *>(d[1]));
    }
    args.push_back(nullptr);
    return args;
}

int main(int argc, char **argv)
{
    std::vector<char *> args = with_defaults(argc, argv);
    int args_count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&args_count, args.data());
    if (!peers_agree())
        return 1;
    for (const expression &e : expressions) {
        std::string name = e.name;
        benchmark::RegisterBenchmark(("BM_eval/ours/" + name).c_str(), eval_ours, &e);
#if HAVE_MUPARSER
        if (e.muparser)
            benchmark::RegisterBenchmark(("BM_eval/muparser/" + name).c_str(), eval_mu<mu::Parser>, e.muparser);
        if (e.muparser_int)
            benchmark::RegisterBenchmark(("BM_eval/muparser_int/" + name).c_str(), eval_mu<mu::ParserInt>,
                                         e.muparser_int);
#endif
#if HAVE_FPARSER
        if (e.fparser)
            benchmark::RegisterBenchmark(("BM_eval/fparser/" + name).c_str(), eval_fparser, e.fparser);
#endif
    }
    for (const expression &e : expressions) {
        std::string name = e.name;
        benchmark::RegisterBenchmark(("BM_compile/ours/" + name).c_str(), compile_ours, &e);
#if HAVE_MUPARSER
        if (e.muparser)
            benchmark::RegisterBenchmark(("BM_compile/muparser/" + name).c_str(), compile_mu<mu::Parser>,
                                         e.muparser);
        if (e.muparser_int)
            benchmark::RegisterBenchmark(("BM_compile/muparser_int/" + name).c_str(), compile_mu<mu::ParserInt>,
                                         e.muparser_int);
#endif
#if HAVE_FPARSER
        if (e.fparser)
            benchmark::RegisterBenchmark(("BM_compile/fparser/" + name).c_str(), compile_fparser, e.fparser);
#endif
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
