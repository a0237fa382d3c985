#pragma once
// Test-only helpers of the linearity tests: inputs are grown eightfold and
// the growth of CPU time is bounded generously (a linear cost grows about 8
// times, a quadratic one about 64 times); no absolute speed is asserted.
#include <algorithm>
#include <cctype>
#include <ctime>
#include <string>
#include <string_view>

namespace qm::markdown::testing {

inline std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

inline double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Least CPU time of a few runs of work.
template <typename Work>
double leastCpuTime(Work&& work, int runs) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const double t0 = cpuSeconds();
        work();
        best = std::min(best, cpuSeconds() - t0);
    }
    return best;
}

// 24 leaves room for noise and cache effects; 0.02 s absorbs timer noise on
// work done in next to no time.
inline bool grewLinearly(double small, double large) { return large < 24 * small + 0.02; }

struct Growth {
    double small = 0, large = 0;
    bool linear = false;
};

// The least CPU times of the small and the large work and whether they grew
// linearly. A busy machine can slow every run of one measurement (its caches
// shared, its fresh pages dear), so a failed check is measured again with
// more runs; a quadratic cost stays above the bound however often it is taken.
template <typename Small, typename Large>
Growth measureGrowth(Small&& small, Large&& large) {
    Growth g{leastCpuTime(small, 3), leastCpuTime(large, 2)};
    for (int again = 0; again < 3; ++again) {
        g.linear = grewLinearly(g.small, g.large);
        if (g.linear) break;
        g.small = std::min(g.small, leastCpuTime(small, 5));
        g.large = std::min(g.large, leastCpuTime(large, 3));
    }
    g.linear = grewLinearly(g.small, g.large);
    return g;
}

// A case's name as a test name: letters and digits, the rest "_".
inline std::string caseName(const char* name) {
    std::string out;
    for (const char* c = name; *c; ++c) out.push_back(std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
    return out;
}

}  // namespace qm::markdown::testing
