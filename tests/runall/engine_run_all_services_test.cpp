// The card engine's Run All services over a coordinator: each call reaches the coordinator,
// the run-log writer or the phone.
#include <gtest/gtest.h>

#include "CoordinatorFixture.h"
#include "runall/EngineRunAllServices.h"

using namespace quillex;
using namespace quillex::runall;

namespace {

// Keeps each message with its test mark in the order sent, so the test can tell the failure alert
// from the done alert by position.
class RecordingSink final : public PhoneMessageSink {
public:
    void send(const std::string& text, bool isTest) override { sent.emplace_back(text, isTest); }
    alerts::AppFlavor currentFlavor() const override { return alerts::AppFlavor::quillex; }
    std::vector<std::pair<std::string, bool>> sent;
};

using EngineRunAllServicesTest = CoordinatorFixture;

TEST_F(EngineRunAllServicesTest, ForwardsToTheCoordinatorWriterAndPhone) {
    RecordingSink sink;
    int logs = 0;
    std::optional<capital::BacktestCompoundingSnapshot> logged;
    // The writer is a callable. This one counts its calls and keeps the compounding snapshot; it
    // ignores the completion, so nothing here depends on a log being finished.
    EngineRunAllServices services(
        *coordinator,
        [&](const capital::BacktestSummary&,
            const std::optional<capital::BacktestCompoundingSnapshot>& c, double,
            RunLogWriteCompletion) {
            ++logs;
            logged = c;
        },
        &sink);

    EXPECT_FALSE(services.isRunning());
    coordinator->setIsRunning(true);
    EXPECT_TRUE(services.isRunning());
    coordinator->setIsRunning(false);

    services.cardBacktestDidStart();
    EXPECT_EQ(coordinator->runningCardCount(), 1);
    services.cardBacktestDidFinish();
    EXPECT_EQ(coordinator->runningCardCount(), 0);

    coordinator->setPass1Stats(capital::BacktestPass1Stats{});
    services.clearPass1Stats();
    EXPECT_FALSE(coordinator->pass1Stats());

    capital::BacktestCompoundingSnapshot snapshot;
    snapshot.compoundStepCount = 2;
    services.publishCompoundingSnapshot(snapshot);
    // Published on the test's own thread, the snapshot can be read at once, with no wait for the
    // event loop.
    EXPECT_EQ(coordinator->lastCompoundingSnapshot(), snapshot);

    services.writeSingleCardRunLog({}, snapshot, 0);
    EXPECT_EQ(logs, 1);
    // An optional equals a plain value only if it is filled, so this also fails when the writer
    // was given no snapshot.
    EXPECT_EQ(logged, snapshot);

    services.sendBacktestFailedAlert("AAPL", "5m", "boom");
    capital::BacktestSummary summary;
    summary.symbol = "AAPL";
    summary.granularity = "5m";
    services.sendBacktestDoneAlert(summary);
    ASSERT_EQ(sink.sent.size(), 2u);
    // The heading joins symbol and timeframe with middle dots, and the reason follows on a line of
    // its own.
    EXPECT_EQ(sink.sent[0].first, "Backtest failed · AAPL · 5m\nboom");
    // A finished backtest is a real alert, so it must not carry the test mark.
    EXPECT_FALSE(sink.sent[1].second);
}

TEST(RunAllServicesDefault, InertUntilInstalled) {
    // Installing null brings back the built-in default, so runAllServices() still has an object to
    // refer to. It also frees this test from whatever was installed before it.
    engine::installRunAllServices(nullptr);
    engine::RunAllServices& inert = engine::runAllServices();
    EXPECT_FALSE(inert.isRunning());
    inert.cardBacktestDidStart();  // nothing to observe, nothing breaks
}

}  // namespace
