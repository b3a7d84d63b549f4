// Run All's parallel pass 1: eight replays append to their own lanes on eight threads while
// the main thread reads a card's buffered events and books the jobs in job order. The
// published list must equal, field for field, that of one thread replaying the cards one after
// another, whatever the thread timing (random yields, 20 runs per mode).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <array>
#include <atomic>
#include <random>
#include <thread>

#include "platform/ConsoleLog.h"
#include "platform/DefaultsStore.h"
#include "session/SessionActivityStore.h"
#include "support/TempDir.h"
#include "support/fakes/FakeClock.h"

using namespace quillex::session;
using quillex::platform::DefaultsStore;
using quillex::platform::FakeClock;
using quillex::signals::Pattern;

namespace {

constexpr std::size_t kJobs = 8;
constexpr int kEventsPerJob = 300;
constexpr int kRuns = 20;

// One card's recorded events, in recording order: times collide within and across cards
// (three events per minute, the same minutes on every card), now and then out of order, and
// every tenth event is recorded twice.
std::vector<TradeActivityEvent> jobEvents(std::size_t job) {
    std::vector<TradeActivityEvent> out;
    for (int k = 0; k < kEventsPerJob; ++k) {
        TradeActivityEvent e;
        e.id = quillex::platform::makeUuid();
        e.time = 1'600'000'000.0 + (k / 3) * 60 - (k % 7 == 6 ? 600 : 0);
        e.symbol = "SYM" + std::to_string(job);
        e.granularity = job < 4 ? "5m" : "15m";
        e.pattern = k % 2 ? Pattern::hammer : Pattern::seven;
        e.kind = k % 2 ? TradeActivityEvent::Kind::closed : TradeActivityEvent::Kind::opened;
        if (e.kind == TradeActivityEvent::Kind::closed) e.profit = k - 150.0;
        out.push_back(e);
        if (k % 10 == 0) out.push_back(e);
    }
    return out;
}

std::vector<TradeActivityEvent> withoutRepeats(const std::vector<TradeActivityEvent>& events) {
    std::vector<TradeActivityEvent> out;
    for (const auto& e : events)
        if (out.empty() || out.back().id != e.id) out.push_back(e);
    return out;
}

bool isPrefix(const std::vector<TradeActivityEvent>& part,
              const std::vector<TradeActivityEvent>& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

class SessionActivityLanesTest : public ::testing::TestWithParam<bool> {
protected:
    quillex::testing::ScopedXdgHome home;
    DefaultsStore defaults{std::filesystem::path{}};
    FakeClock clock;
    std::array<std::vector<TradeActivityEvent>, kJobs> jobs;
    std::array<std::vector<TradeActivityEvent>, kJobs> recorded;  // without the repeats

    void SetUp() override {
        for (std::size_t j = 0; j < kJobs; ++j) {
            jobs[j] = jobEvents(j);
            recorded[j] = withoutRepeats(jobs[j]);
        }
    }

    std::unique_ptr<SessionActivityStore> makeStore() {
        auto store = std::make_unique<SessionActivityStore>(
            SessionActivityStore::Environment{&clock, &defaults});
        const bool runAll = GetParam();
        store->setRunAllRunningPredicate([runAll] { return runAll; });
        return store;
    }

    // One thread replays the cards one after another, each flushed when it ends.
    ActivityEventList reference() {
        auto store = makeStore();
        for (const auto& events : jobs) {
            quillex::platform::cardReplayActive = true;
            for (const auto& e : events) store->appendEvent(e, ActivityMode::backtest);
            quillex::platform::cardReplayActive = false;
            store->flushBacktestIngestBuffer();
        }
        store->flushPendingBacktestPublish();
        return store->backtestEvents();
    }
};

}  // namespace

TEST_P(SessionActivityLanesTest, LanesBookedInJobOrderGiveTheOneThreadList) {
    const ActivityEventList expected = reference();
    ASSERT_EQ(expected->size(), kJobs * kEventsPerJob);

    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        auto store = makeStore();
        std::array<std::shared_ptr<SessionActivityStore::IngestLane>, kJobs> lanes;
        std::array<std::atomic<bool>, kJobs> done{};
        std::vector<std::thread> replays;
        for (std::size_t j = 0; j < kJobs; ++j)
            replays.emplace_back([&, j] {
                std::mt19937 random(static_cast<unsigned>(run * 131 + j));
                auto lane = store->openIngestLane(j);
                for (const auto& e : jobs[j]) {
                    if (random() % 4 == 0) std::this_thread::yield();
                    store->appendEvent(e, ActivityMode::backtest, lane.get());
                }
                lanes[j] = std::move(lane);
                done[j].store(true, std::memory_order_release);
            });

        // The main thread books finished jobs strictly in job order and meanwhile watches the
        // cards' buffered events, which must always be a prefix of what that replay recorded.
        std::size_t booked = 0;
        std::size_t watched = 0;
        bool consistent = true;
        while (booked < kJobs) {
            if (done[booked].load(std::memory_order_acquire)) {
                store->flushIngestLane(*lanes[booked]);
                ++booked;
                continue;
            }
            const auto& job = jobs[watched];
            const auto seen =
                store->bufferedBacktestEvents(job.front().symbol, job.front().granularity);
            consistent = consistent && isPrefix(seen, recorded[watched]);
            watched = (watched + 1) % kJobs;
            std::this_thread::yield();
        }
        for (auto& t : replays) t.join();
        EXPECT_TRUE(consistent);
        store->flushPendingBacktestPublish();
        EXPECT_TRUE(*store->backtestEvents() == *expected);
        QCoreApplication::sendPostedEvents();
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SessionActivityLanesTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "RunAll" : "Published"; });
