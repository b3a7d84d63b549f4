// The shared service health when a worker thread is the first to use it (the start-up split
// check, with the dashboard still held back): what the workers note still reaches observers on
// the main thread, as the dashboard's badge is one. Alone in its program, so that nothing else
// makes the shared object first.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <thread>
#include <vector>

#include "marketdata/MarketDataServiceHealth.h"
#include "support/WaitUntil.h"

using quillex::marketdata::MarketDataServiceHealth;
using State = MarketDataServiceHealth::State;

TEST(MarketDataServiceHealth, FirstUsedFromAWorkerItStillTellsTheMainThread) {
    // The first use, and a note, on a worker that then ends.
    std::thread([] {
        MarketDataServiceHealth::shared().noteUnreachable("Could not connect to the server.");
    }).join();
    auto& health = MarketDataServiceHealth::shared();
    EXPECT_EQ(health.thread(), QCoreApplication::instance()->thread());

    QObject badge;  // an observer on the main thread, connected as the dashboard is
    std::vector<State> seen;
    QObject::connect(&health, &MarketDataServiceHealth::changed, &badge,
                     [&] { seen.push_back(health.snapshot().state); });
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return !seen.empty(); }, 2000))
        << "the worker's note never reached the main thread";
    EXPECT_EQ(seen.back(), State::unreachable);

    // Later notes from other workers follow: the service answers again, then refuses the key.
    std::thread([&] { health.noteSucceeded(); }).join();
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return seen.back() == State::answering; }, 2000));
    std::thread([&] { health.noteKeyRefused(401); }).join();
    ASSERT_TRUE(
        quillex::testing::waitUntil([&] { return seen.back() == State::keyRefused; }, 2000));
    EXPECT_EQ(seen, (std::vector<State>{State::unreachable, State::answering, State::keyRefused}));
}
