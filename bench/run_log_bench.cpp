// Run-log content on the sizes a long Run All makes: a payload of 10⁶ trade events built and
// written to a file (target ≥ 150 MB/s, no allocation per event), the head read of a 1 GB log
// (target ≤ 50 ms), the main-thread gathering for 10⁶ events (target ≤ 5 ms, independent of
// the count) and the text report of the same payload (time reported).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "engine/CardEngineRegistry.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "runall/RunLogHeadReader.h"
#include "runall/RunLogJsonEncoder.h"
#include "runall/RunLogPayloadBuilder.h"
#include "runall/RunLogTextReport.h"
#include "session/CapitalTimelineStore.h"
#include "session/SessionActivityStore.h"
#include "session/SymbolListStore.h"
#include "settings/TradingSettingsStore.h"
#include "support/fakes/FakeClock.h"
#include "support/fakes/RecordingDefaultsWriter.h"

using namespace quillex;
using namespace quillex::runall;
using session::TradeActivityEvent;

namespace {

// Times the stages of a saved run log: gathering inputs, building the payload, encoding it,
// reading back its head and making a text report. Most benchmarks start from one static set of
// inputs, built on first use, whose large lists sit behind shared pointers to const data, so
// copying the inputs does not copy the lists. The gathering benchmark fills live stores with
// generated events instead. Allocation figures are differences of a counter read around the
// measured work, divided by the event count.
constexpr std::size_t kEvents = 1'000'000;
constexpr const char* kTimeframes[] = {"5m", "15m", "30m", "1h"};

// Each event depends only on its index, so every run of the program measures the same data.
std::vector<TradeActivityEvent> makeEvents(std::size_t count) {
    std::vector<TradeActivityEvent> out(count);
    for (std::size_t k = 0; k < count; ++k) {
        TradeActivityEvent& e = out[k];
        e.time = 1'500'000'000.0 + static_cast<double>(k) * 97;
        e.symbol = "SYM" + std::to_string(k % 40);
        // Since 4 divides 40, a symbol keeps one timeframe throughout: SYM5 is always 15m.
        e.granularity = kTimeframes[k % 4];
        e.pattern = signals::Pattern::seven;
        e.side = k % 3 ? "long" : "short";
        // Tested first because these indexes are odd and would otherwise become closings. Every
        // ten events hold five openings, four closings and one forgone.
        if (k % 10 == 9) {
            e.kind = TradeActivityEvent::Kind::forgone;
            e.forgoneReason = TradeActivityEvent::ForgoneReason::capitalLimit;
        } else if (k % 2 == 0) {
            e.kind = TradeActivityEvent::Kind::opened;
        } else {
            e.kind = TradeActivityEvent::Kind::closed;
            // Profits run from -90 to 122 in steps of 13.25, giving both outcomes: k = 1 yields
            // -76.75, a loss, and k = 7 yields 2.75, a win.
            e.profit = static_cast<double>(k % 17) * 13.25 - 90;
            e.isWin = *e.profit > 0;
        }
    }
    return out;
}

RunAllPayloadInputs makeInputs() {
    RunAllPayloadInputs in;
    in.common.savedAt = 1'700'000'000;
    in.common.settings.capitalLimitEnabled = true;
    in.common.settings.capitalLimitUSD = 50'000;
    in.common.modeSummary = "bench";
    in.common.accountMode = "Alpaca SIP (historical)";
    in.common.symbolCount = 40;
    in.common.events = std::make_shared<const std::vector<TradeActivityEvent>>(makeEvents(kEvents));
    in.totalNetPnL = 1234.5;
    std::vector<session::DeploymentEvent> timeline;
    // One point a minute, with amounts that climb from 0 to 899 and then start again at 0.
    for (std::size_t i = 0; i < 200'000; ++i)
        timeline.push_back({1'500'000'000.0 + static_cast<double>(i) * 60, double(i % 900)});
    in.mergedEvents = std::make_shared<const std::vector<session::DeploymentEvent>>(timeline);
    return in;
}

const RunAllPayloadInputs& sharedInputs() {
    static const RunAllPayloadInputs inputs = makeInputs();
    return inputs;
}

}  // namespace

// Building the payload on the writer's queue and writing it to a file.
static void BM_RunLogBuildAndWrite(benchmark::State& state) {
    // Fetched before the loop so that generating the million events enters neither the time nor
    // the allocation count.
    const RunAllPayloadInputs& inputs = sharedInputs();
    // An unnamed temporary file, which the system deletes when it is closed.
    std::FILE* file = std::tmpfile();
    std::int64_t bytes = 0;
    long long allocations = 0;
    for (auto _ : state) {
        // Each pass overwrites the same file from the start, so it does not grow and the later
        // ftell gives the bytes of this pass alone.
        std::rewind(file);
        // Read before the payload is built, so the count covers building as well as writing.
        const long long before = bench::allocationCount();
        const BacktestRunLogPayload payload = makeRunAllPayload(inputs);
        FileByteSink sink(file);
        encodeRunLog(payload, sink);
        // Hands the bytes still buffered by stdio to the system within the timed pass; it does not
        // wait for the disk.
        std::fflush(file);
        // Assigned, not summed: the counter reports the last pass only, while the byte count adds
        // up over all passes for the throughput.
        allocations = bench::allocationCount() - before;
        bytes += std::ftell(file);
        if (sink.failed()) state.SkipWithError("write failed");
    }
    std::fclose(file);
    state.SetBytesProcessed(bytes);
    state.counters["allocs_per_event"] =
        static_cast<double>(allocations) / static_cast<double>(kEvents);
}
// Steady state: the first run also pays for the file's first pages.
BENCHMARK(BM_RunLogBuildAndWrite)->MinTime(3)->Unit(benchmark::kMillisecond);

// The encoder alone, to memory.
static void BM_RunLogEncodeOnly(benchmark::State& state) {
    const BacktestRunLogPayload payload = makeRunAllPayload(sharedInputs());
    std::string out = encodeRunLogToString(payload);  // sizes and touches the buffer once
    std::int64_t bytes = 0;
    long long allocations = 0;
    for (auto _ : state) {
        // Clearing keeps the string's capacity in practice, so later passes append into memory
        // that is already there.
        out.clear();
        StringByteSink sink(out);
        // Taken after the sink is made, so only the encoder's own allocations are counted.
        const long long before = bench::allocationCount();
        encodeRunLog(payload, sink);
        allocations = bench::allocationCount() - before;
        bytes += static_cast<std::int64_t>(out.size());
    }
    state.SetBytesProcessed(bytes);
    state.counters["allocs_per_event"] =
        static_cast<double>(allocations) / static_cast<double>(kEvents);
}
BENCHMARK(BM_RunLogEncodeOnly)->MinTime(3)->Unit(benchmark::kMillisecond);

// The head of a 1 GB log whose trade events start after a real head.
static void BM_RunLogHeadRead1GB(benchmark::State& state) {
    RunAllPayloadInputs in = sharedInputs();
    // Clears the pointer in this local copy only; the static inputs keep their events for the
    // other benchmarks.
    in.common.events = nullptr;
    const std::string head = encodeRunLogToString(makeRunAllPayload(in));
    const auto path = std::filesystem::temp_directory_path() / "quillex-run-log-bench.json";
    {
        // The inner block closes the file, and so flushes the head, before the file is resized by
        // path.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(head.data(), 1, head.size(), f);
        std::fclose(f);
    }
    // Extends the file to 1,073,741,824 bytes. The added part reads as zeros, so after the head
    // the reader would find no JSON.
    std::filesystem::resize_file(path, std::uintmax_t{1} << 30);  // sparse tail
    for (auto _ : state) {
        auto result = readRunLogHead(path);
        if (!result) state.SkipWithError("no head");
        benchmark::DoNotOptimize(result);
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_RunLogHeadRead1GB)->Unit(benchmark::kMillisecond);

// Main-thread gathering over stores holding 10⁶ events.
static void BM_RunLogGatherOnMain(benchmark::State& state) {
    platform::markMainThread();
    // The variable is set before any store is constructed, so a data folder looked up through it
    // lands under the temporary directory.
    const auto folder = std::filesystem::temp_directory_path() / "quillex-run-log-bench-home";
    std::filesystem::create_directories(folder);
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    // Declaration order matters from here on: later objects take pointers or references to earlier
    // ones, and destruction in reverse order keeps those valid to the end.
    platform::DefaultsStore defaults{std::filesystem::path{}};
    quillex::testing::RecordingDefaultsWriter writer{defaults};
    settings::TradingSettingsStore settingsStore{writer, defaults};
    platform::FakeClock clock;
    session::SessionActivityStore activity{{&clock, &defaults}};
    session::CapitalTimelineStore timeline{&clock};
    session::SymbolListStore symbols{{&writer, &defaults}};
    engine::CardEngineRegistry registry{{[] { return settings::TradingSettingsSnapshot{}; }, {}}};
    // The callbacks are stubs, since the coordinator is only read for its state and no run is
    // started.
    BacktestRunAllCoordinator::Collaborators c;
    c.settings = &settingsStore;
    c.compounding = [] { return CompoundingReading{}; };
    c.setActivityReason = [](bool, const std::string&) {};
    c.setMergesDeferred = [](bool) {};
    BacktestRunAllCoordinator coordinator(std::move(c));
    // The argument sets how many events the store holds. Loading them happens before the loop, so
    // only the gathering is timed.
    activity.replaceBacktestEvents(makeEvents(static_cast<std::size_t>(state.range(0))));
    // Points at the same stores filled above, including the settings store that the coordinator
    // uses.
    const RunLogSources sources{&settingsStore,
                                &activity,
                                &timeline,
                                &symbols,
                                &registry,
                                [] { return CompoundingReading{}; },
                                [] { return std::string("Alpaca SIP (historical)"); }};
    for (auto _ : state) {
        auto inputs = gatherRunAllPayloadInputs(coordinator, false, nullptr, std::nullopt,
                                                1'700'000'000, sources);
        benchmark::DoNotOptimize(inputs);
    }
}
// Two sizes a thousandfold apart show whether the time depends on the number of events.
BENCHMARK(BM_RunLogGatherOnMain)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

// The text report of the 10⁶-event payload.
static void BM_RunLogTextReport(benchmark::State& state) {
    // Built once outside the loop, so the time is that of the report text alone.
    const BacktestRunLogPayload payload = makeRunAllPayload(sharedInputs());
    for (auto _ : state) {
        auto text = runLogTextReport(payload, "Quillex", "/tmp/RunLogs");
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_RunLogTextReport)->Unit(benchmark::kMillisecond);
