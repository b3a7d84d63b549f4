// Cost of the split factor that every replay step asks for: a watch holding the splits of a
// 120-symbol watchlist, read from one thread and from several at once.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "marketdata/SplitWatch.h"
#include "platform/AtomicFile.h"

using namespace quillex::marketdata;

namespace {

constexpr double kStart = 1'500'000'000;
constexpr double kSpan = 10.0 * 365 * 86400;
inline double nextBar(double t) {
    return t + 180 < kStart + kSpan ? t + 180 : kStart;
}

// One process-wide watch over a cache file with 120 symbols, every third with splits.
SplitWatch& benchWatch() {
    static SplitWatch* watch = [] {
        const auto folder = std::filesystem::temp_directory_path() / "quillex-split-bench";
        std::filesystem::create_directories(folder);
        nlohmann::json fetched = nlohmann::json::object(), splits = nlohmann::json::object();
        for (int i = 0; i < 120; ++i) {
            const std::string symbol = "SYM" + std::to_string(i);
            fetched[symbol] = 0.0;
            auto list = nlohmann::json::array();
            if (i % 3 == 0) {
                list.push_back(
                    {{"symbol", symbol}, {"exDate", "2019-06-03"}, {"oldRate", 1}, {"newRate", 2}});
                list.push_back({{"symbol", symbol},
                                {"exDate", "2022-07-18"},
                                {"oldRate", 1},
                                {"newRate", 20}});
                list.push_back({{"symbol", symbol},
                                {"exDate", "2024-06-10"},
                                {"oldRate", 1},
                                {"newRate", 10}});
            }
            splits[symbol] = list;
        }
        quillex::platform::writeFileAtomically(
            folder / "splits.json",
            nlohmann::json{{"fetchedAt", fetched}, {"splits", splits}}.dump());
        SplitWatch::Environment env;
        env.cacheFolder = folder;
        auto* w = new SplitWatch(env);
        std::filesystem::remove_all(folder);
        return w;
    }();
    return *watch;
}

}  // namespace

static void BM_ReplaySplitFactor(benchmark::State& state) {
    SplitWatch& watch = benchWatch();
    const std::string symbol = state.range(0) != 0 ? "SYM42" : "SYM43";  // with / without splits
    double t = kStart;
    for (auto _ : state) {
        benchmark::DoNotOptimize(watch.replaySplitFactor(symbol, t));
        t = nextBar(t);
    }
}
BENCHMARK(BM_ReplaySplitFactor)->Arg(1)->Arg(0)->ThreadRange(1, 4);
