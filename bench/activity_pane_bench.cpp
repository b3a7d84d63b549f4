// The activity pane's snapshot over 10^6 events (160 cards, about 40 % closings and 5 %
// forgone openings): the worker's three summaries (target 150 ms) and applying a result on the
// main thread with the pane's texts (target 5 ms; the first result, which builds the tab body's
// content, and the repaint that follows are reported apart); then a simulated Run All on the real
// clock (about 10 s, the store growing to 10^6 events through ingest lanes, tabs switched every
// second): the gaps between snapshots started by count and progress changes (target at least
// 2.5 s) and the worst main-thread stall, store merges included (target 50 ms).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "MainThreadStallProbe.h"
#include "OffscreenBenchmarkMain.h"
#include "activity/ActivityPaneTexts.h"
#include "activity/TradingActivityView.h"
#include "capital/BacktestCompoundingState.h"
#include "platform/ConsoleLog.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "session/CapitalTimelineStore.h"
#include "session/DeployedCapitalStore.h"
#include "session/LiveSessionStore.h"
#include "session/SessionActivityStore.h"
#include "settings/DefaultsWriter.h"
#include "settings/TradingSettingsStore.h"
#include "support/fakes/WriteThroughDefaultsWriter.h"

namespace quillex {
namespace {

using session::TradeActivityEvent;

constexpr int kCards = 160;
constexpr std::size_t kEvents = 1'000'000;
constexpr std::size_t kPerCard = kEvents / kCards;
constexpr double kStart = 1'420'000'000;  // 2015
constexpr double kSpan = 10 * 365.0 * 86400;

// One card's events over the whole ten years, in time order: every card interleaves with the
// others, as a real run's do.
std::vector<TradeActivityEvent> cardEvents(int card) {
    static const char* const kFrames[] = {"3m", "5m", "10m", "15m"};
    std::vector<TradeActivityEvent> events(kPerCard);
    for (std::size_t i = 0; i < kPerCard; ++i) {
        TradeActivityEvent& e = events[i];
        e.id = platform::Uuid{static_cast<std::uint64_t>(card) + 1, i + 1};
        e.time = kStart + (static_cast<double>(i) + card / double(kCards)) * kSpan / kPerCard;
        e.symbol = "SYM" + std::to_string(card / 4);
        e.granularity = kFrames[card % 4];
        e.pattern = signals::Pattern::hammer;
        e.side = i % 7 == 0 ? "short" : "long";
        const std::size_t r = i % 20;
        if (r < 8) {  // 40 % closings
            e.kind = TradeActivityEvent::Kind::closed;
            e.entryTime = e.time - 3600;
            e.profit = r % 3 == 0 ? -35.0 : 52.0;
            e.isWin = r % 3 != 0;
        } else if (r == 8) {  // 5 % forgone
            e.kind = TradeActivityEvent::Kind::forgone;
            e.forgoneReason = TradeActivityEvent::ForgoneReason::capitalLimit;
        }
    }
    return events;
}

const std::vector<std::vector<TradeActivityEvent>>& allCards() {
    static const auto cards = [] {
        std::vector<std::vector<TradeActivityEvent>> out;
        for (int c = 0; c < kCards; ++c) out.push_back(cardEvents(c));
        return out;
    }();
    return cards;
}

session::ActivityEventList mergedList() {
    static const session::ActivityEventList list = [] {
        std::vector<TradeActivityEvent> all;
        all.reserve(kEvents);
        for (const auto& card : allCards()) all.insert(all.end(), card.begin(), card.end());
        std::stable_sort(all.begin(), all.end(),
                         [](const auto& a, const auto& b) { return a.time < b.time; });
        return std::make_shared<const std::vector<TradeActivityEvent>>(std::move(all));
    }();
    return list;
}

void drain(int ms) {
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct PaneBench {
    platform::DefaultsStore defaults{{}};
    quillex::testing::WriteThroughDefaultsWriter writer{defaults};
    settings::TradingSettingsStore settings{writer, defaults};
    settings::BacktestCompoundingState figures;
    capital::BacktestCompoundingState compounding{figures};
    session::SessionActivityStore store{{nullptr, &defaults}};
    session::LiveSessionStore live;
    session::CapitalTimelineStore timeline;
    session::DeployedCapitalStore deployed{&timeline};
    std::unique_ptr<runall::BacktestRunAllCoordinator> coordinator;
    std::unique_ptr<activity::TradingActivityView> pane;
    std::vector<std::function<void()>> held;
    bool holdJobs = false;

    PaneBench() {
        runall::BacktestRunAllCoordinator::Collaborators c;
        c.settings = &settings;
        c.compounding = [] { return runall::CompoundingReading{}; };
        c.setActivityReason = [](bool, const std::string&) {};
        c.setMergesDeferred = [](bool) {};
        coordinator = std::make_unique<runall::BacktestRunAllCoordinator>(std::move(c));
        store.setRunAllRunningPredicate([this] { return coordinator->isRunning(); });
    }

    void show() {
        activity::TradingActivitySources s;
        s.settings = &settings;
        s.compounding = &compounding;
        s.syncDeployedCapital = [] {};
        s.executor = [this](std::function<void()> job) {
            if (holdJobs)
                held.push_back(std::move(job));
            else
                platform::GlobalQueue::utility().async(std::move(job));
        };
        pane = std::make_unique<activity::TradingActivityView>(
            store, live, deployed, 0, false, true, true, *coordinator, timeline, s);
        pane->resize(700, 900);
        pane->show();
    }
};

// The worker's part of a snapshot: the summary, per timeframe and per side.
void BM_SnapshotWorker(benchmark::State& state) {
    const session::ActivityEventList events = mergedList();
    for (auto _ : state) {
        session::SessionActivitySummary summary(*events, 12.5);
        auto byTimeframe = session::SessionActivitySummary::perTimeframe(*events);
        auto bySide = session::SessionActivitySummary::perSide(*events);
        benchmark::DoNotOptimize(summary);
        benchmark::DoNotOptimize(byTimeframe);
        benchmark::DoNotOptimize(bySide);
    }
    state.counters["events"] = static_cast<double>(events->size());
}
BENCHMARK(BM_SnapshotWorker)->Unit(benchmark::kMillisecond);

// The three parts of it alone: 0 the summary, 1 per timeframe, 2 per side.
void BM_SnapshotWorkerPart(benchmark::State& state) {
    const session::ActivityEventList events = mergedList();
    for (auto _ : state) {
        switch (state.range(0)) {
            case 0:
                benchmark::DoNotOptimize(session::SessionActivitySummary(*events, 12.5));
                break;
            case 1:
                benchmark::DoNotOptimize(session::SessionActivitySummary::perTimeframe(*events));
                break;
            default:
                benchmark::DoNotOptimize(session::SessionActivitySummary::perSide(*events));
                break;
        }
    }
}
BENCHMARK(BM_SnapshotWorkerPart)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A finished computation applied on the main thread: the state, the pane's header, banner,
// footer and tab area, and the tab body's pane state.
void BM_SnapshotApplyOnMain(benchmark::State& state) {
    PaneBench fixture;
    fixture.store.replaceBacktestEvents(std::vector<TradeActivityEvent>(*mergedList()));
    fixture.holdJobs = true;
    fixture.show();
    QCoreApplication::processEvents();
    double first = -1;
    double longest = 0;  // after the first
    double longestPaint = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fixture.pane->snapshot().refreshSnapshot(true);
        fixture.pane->flushRefresh();
        QCoreApplication::sendPostedEvents();
        for (auto& job : std::exchange(fixture.held, {})) job();  // posts the result
        state.ResumeTiming();
        QElapsedTimer work;
        work.start();
        // The queued result: apply, texts, the tab body's pane state.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        fixture.pane->flushRefresh();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        const double ms = work.nsecsElapsed() / 1e6;
        // The first result is the tab body's first content (its chart is built then).
        if (first < 0)
            first = ms;
        else
            longest = std::max(longest, ms);
        state.PauseTiming();
        // The repaint that follows, timed on its own.
        QElapsedTimer paint;
        paint.start();
        QCoreApplication::sendPostedEvents();
        longestPaint = std::max(longestPaint, paint.nsecsElapsed() / 1e6);
        state.ResumeTiming();
    }
    state.counters["first_ms"] = first;
    state.counters["longest_after_first_ms"] = longest;
    state.counters["longest_repaint_ms"] = longestPaint;
    state.counters["generation"] = static_cast<double>(fixture.pane->snapshot().generation());
}
// Each iteration computes a whole snapshot untimed first: a fixed count keeps the run short.
BENCHMARK(BM_SnapshotApplyOnMain)->Unit(benchmark::kMillisecond)->Iterations(20);

// Run All on the real clock: a card's lane flushed from a worker every 62 ms, progress counted
// on the main thread, the tab switched every second.
void BM_SimulatedRunAll(benchmark::State& state) {
    const auto& cards = allCards();
    for (auto _ : state) {
        PaneBench fixture;
        fixture.coordinator->usingCapitalCapPass = true;
        fixture.coordinator->setTotalCount(kCards);
        fixture.coordinator->setIsRunning(true);
        fixture.show();
        drain(100);

        std::vector<double> starts;  // seconds since the run began, non-forced only
        std::uint64_t seen = fixture.pane->snapshot().computationsStarted();
        bench::MainThreadStallProbe probe;
        probe.start();
        QElapsedTimer run;
        run.start();
        std::atomic<int> booked{0};
        std::thread feeder([&] {
            for (int c = 0; c < kCards; ++c) {
                std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                              std::chrono::milliseconds(62));
                auto lane = fixture.store.openIngestLane(static_cast<std::size_t>(c));
                {
                    platform::CardReplayScope replay;
                    for (const auto& e : cards[static_cast<std::size_t>(c)])
                        fixture.store.appendEvent(e, session::ActivityMode::backtest, lane.get());
                }
                fixture.store.flushIngestLane(*lane);
                platform::postToMain([&, c] {
                    fixture.coordinator->setCompletedCount(c + 1);
                    booked = c + 1;
                });
            }
        });
        const int tabs[] = {activity::summaryTab,  activity::equityTab,   activity::outcomesTab,
                            activity::durationTab, activity::timelineTab, activity::compoundTab,
                            activity::symbolsTab,  activity::logTab};
        int nextTab = 1;
        while (booked.load() < kCards) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            if (run.elapsed() >= nextTab * 1000) {
                fixture.pane->selectTab(tabs[nextTab % 8]);
                ++nextTab;
            }
            const std::uint64_t now = fixture.pane->snapshot().computationsStarted();
            if (now != seen) {
                starts.push_back(run.elapsed() / 1e3);
                seen = now;
            }
        }
        feeder.join();
        drain(200);
        probe.stop();
        const double seconds = run.elapsed() / 1e3;
        double minGap = 1e9;
        for (std::size_t i = 1; i < starts.size(); ++i)
            minGap = std::min(minGap, starts[i] - starts[i - 1]);
        state.counters["run_s"] = seconds;
        state.counters["snapshots_started"] = static_cast<double>(starts.size());
        state.counters["min_gap_s"] = starts.size() > 1 ? minGap : 0;
        state.counters["events"] =
            static_cast<double>(fixture.store.pendingBacktestEventCount().value_or(
                fixture.store.backtestEvents()->size()));
        state.counters["worst_stall_ms"] =
            std::chrono::duration<double, std::milli>(probe.worstLateness()).count();
        state.counters["worst_busy_ms"] =
            std::chrono::duration<double, std::milli>(probe.worstBusy()).count();
        fixture.coordinator->setIsRunning(false);
        drain(500);
    }
}
BENCHMARK(BM_SimulatedRunAll)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace quillex

int main(int argc, char** argv) {
    return quillex::bench::runOffscreenBenchmarks(argc, argv);
}
