// The text roles fitted to surfaces the app does not know (a desktop colour scheme's window:
// mid-greys, saturated colours, anything): 300 random surfaces from a fixed seed, each fitted
// once from cold, as the first paint on that surface does. Reports the worst and the median
// time a surface takes (target: a few milliseconds whatever the surface), how many surfaces
// keep every two roles ΔE 10 apart, and the closest money-up/money-down pair. Times are the
// thread's CPU time, so other work on a shared machine does not inflate them.
#include <benchmark/benchmark.h>

#include <QColor>
#include <algorithm>
#include <ctime>
#include <random>
#include <vector>

#include "widgets/Theme.h"

using quillex::widgets::Theme;

namespace {

double threadMillis() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

std::vector<QColor> randomSurfaces(int count) {
    std::mt19937 random(20261217);
    std::vector<QColor> out;
    for (int i = 0; i < count; ++i) {
        const auto v = random();
        out.emplace_back(int(v & 0xff), int((v >> 8) & 0xff), int((v >> 16) & 0xff));
    }
    return out;
}

void BM_RolesOnRandomSurfaces(benchmark::State& state) {
    const std::vector<QColor> surfaces = randomSurfaces(300);
    const std::vector<QColor> roles = Theme::textRoles();
    std::vector<double> millis;
    int allApart = 0;
    double closestMoneyPair = 1e9;
    double weakest = 21;
    for (auto _ : state) {
        millis.clear();
        allApart = 0;
        for (const QColor& surface : surfaces) {
            const double start = threadMillis();
            std::vector<QColor> tints;
            for (const QColor& role : roles)
                tints.push_back(Theme::readableTextTint(role, surface));
            millis.push_back(threadMillis() - start);
            bool apart = true;
            for (std::size_t i = 0; i < tints.size(); ++i) {
                weakest = std::min(weakest, Theme::contrastRatio(tints[i], surface));
                for (std::size_t j = i + 1; j < tints.size(); ++j)
                    apart = apart && Theme::colourDifference(tints[i], tints[j]) >=
                                         Theme::kRoleSeparation - 1e-9;
            }
            allApart += apart ? 1 : 0;
            closestMoneyPair =
                std::min(closestMoneyPair, Theme::colourDifference(tints[0], tints[1]));
        }
    }
    std::sort(millis.begin(), millis.end());
    state.counters["worst_ms"] = millis.back();
    state.counters["median_ms"] = millis[millis.size() / 2];
    state.counters["all_apart"] = allApart;
    state.counters["money_pair_dE"] = closestMoneyPair;
    state.counters["weakest_ratio"] = weakest;
}

}  // namespace

// One pass: later passes would find some surfaces still memoised.
BENCHMARK(BM_RolesOnRandomSurfaces)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
