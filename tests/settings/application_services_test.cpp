// Product flavour, application folder, keep-awake reasons and the capital figures in force.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/AppFolder.h"
#include "platform/ConsoleLog.h"
#include "settings/BacktestCompoundingState.h"
#include "settings/CapitalFigures.h"
#include "settings/KeepAwakeGuard.h"
#include "settings/ProductIdentity.h"
#include "support/TempDir.h"
#include "support/fakes/FakeSleepInhibitor.h"

using namespace quillex::settings;
using quillex::testing::FakeSleepInhibitor;

// Exercises the settings services through tables and fakes: how names become a flavour and a
// folder, when the guard takes or drops its single sleep inhibition, and which capital figures
// apply in a replay or live. The plain functions get their inputs as arguments. The process-wide
// forms read state that must be installed before the call: pinned names, account mode, capital
// sources and the replay flag. That state outlives a test, so a test that changes the mode, the
// sources or the flag puts it back before it ends.
TEST(ProductIdentity, FlavourChecksAndBundleName) {
    struct Row {
        std::vector<std::string> names;
        bool quillex;
        bool pellmar;
    };
    // QUILLEX passes, so case does not count, and one matching name is enough even beside "tests"
    // or "other". The Pellmar check accepts no longer names: pellmar2 and PellmarLive both fail
    // it.
    const Row rows[] = {
        {{"Quillex"}, true, false},
        {{"tests", "QUILLEX"}, true, false},
        {{"other", "x", "quillex-dev"}, true, false},  // prefix test on the fresh name
        {{"Pellmar"}, false, true},
        {{"pellmar2", "PellmarLive"}, false, false},  // the whole name must match
        {{"", "", ""}, false, false},
    };
    for (const auto& row : rows) {
        // back() labels a failure with the row's last name. It is undefined on an empty vector, so
        // a row needs at least one name; the blank case therefore holds three empty strings.
        EXPECT_EQ(namesSayQuillex(row.names), row.quillex) << row.names.back();
        EXPECT_EQ(namesSayPellmar(row.names), row.pellmar) << row.names.back();
    }
    // An explicit bundle name wins. Without one the last path component is used, minus its .app
    // ending and with its case kept.
    EXPECT_EQ(bundleNameFrom("", "/Applications/Quillex.app"), "Quillex");
    EXPECT_EQ(bundleNameFrom("Quillex Research", "/usr/bin/quillex"), "Quillex Research");
    EXPECT_EQ(bundleNameFrom("", "/usr/bin/quillex"), "quillex");
}

TEST(ProductIdentity, PinningNamesTheFolderAndTheFlavour) {
    // Must be alive before the folder is looked up, because the expected path lies under its root.
    quillex::testing::ScopedXdgHome home;
    pinProductNames("Quillex");
    EXPECT_EQ(flavourName(), "Quillex");
    EXPECT_EQ(appFolderName(), "Quillex");
    EXPECT_TRUE(isQuillexApp());  // whatever the test program is called
    EXPECT_FALSE(isPellmarApp());
    auto dir = appSupportDirectory("RunLogs");
    // Stops the test on an empty result, so the dereferences below are defined.
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(*dir, home.root() / "data" / "Quillex" / "RunLogs");
    EXPECT_FALSE(std::filesystem::exists(*dir));  // nothing is created
}

TEST(ProductIdentity, AccountModeIsBacktestUntilStartUpSetsIt) {
    // Holds only if nothing earlier in the same process has changed the mode.
    EXPECT_EQ(accountMode(), "Backtest");
    setAccountMode("Alpaca SIP (historical)");
    EXPECT_EQ(accountMode(), "Alpaca SIP (historical)");
    setAccountMode(kDefaultAccountMode);
}

TEST(KeepAwakeGuard, OneActivityWhileAnyReasonHolds) {
    // The fake keeps the text of each activity started and the number still held, so starts and
    // releases can be told apart.
    FakeSleepInhibitor inhibitor;
    // Declared after the inhibitor it refers to, so it is destroyed first.
    KeepAwakeGuard guard(inhibitor);

    // Dropping an unknown reason must not release anything, otherwise the held count would fall to
    // -1.
    guard.setActivityReason(false, "never-added");
    EXPECT_EQ(inhibitor.held, 0);
    EXPECT_TRUE(inhibitor.reasons.empty());

    // The first reason takes the set from empty to non-empty, which is the moment an activity
    // starts and its text is composed.
    guard.setActivityReason(true, "backtest");
    EXPECT_EQ(inhibitor.reasons, (std::vector<std::string>{"Fenx9 backtest"}));
    EXPECT_EQ(inhibitor.held, 1);
    guard.setActivityReason(true, "backtest");  // idempotent
    guard.setActivityReason(true, "download");  // joins the set; the running text stays
    // Still one text after three adding calls: the inhibitor was asked once, although two reasons
    // are now in the set.
    EXPECT_EQ(inhibitor.reasons.size(), 1u);
    EXPECT_EQ(inhibitor.held, 1);

    guard.setActivityReason(false, "backtest");
    EXPECT_EQ(inhibitor.held, 1);  // "download" still holds
    guard.setActivityReason(false, "download");
    EXPECT_EQ(inhibitor.held, 0);
    EXPECT_FALSE(guard.isHoldingActivity());

    // A new activity names all reasons, sorted.
    guard.setActivityReason(true, "zeta");
    // Empties the set, so adding "beta" starts a fresh activity. Were "zeta" still held, "beta"
    // would only join it and no new text would be recorded.
    guard.setActivityReason(false, "zeta");
    guard.setActivityReason(true, "beta");
    EXPECT_EQ(inhibitor.reasons.back(), "Fenx9 beta");
}

TEST(KeepAwakeGuard, ConcurrentCallersLeaveNoActivityBehind) {
    FakeSleepInhibitor inhibitor;
    KeepAwakeGuard guard(inhibitor);
    std::vector<std::thread> threads;
    // The counter is copied into each thread because the loop goes on changing it; the guard is
    // shared by reference and outlives the threads. Each thread uses its own reason, so none can
    // remove another's.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&guard, t] {
            // Every pass ends with the thread's own reason removed. However the 8 * 200 pairs
            // interleave, the set must be empty at the end, and a lost update would show up as a
            // leftover reason or an unbalanced held count.
            for (int i = 0; i < 200; ++i) {
                guard.setActivityReason(true, "r" + std::to_string(t));
                guard.setActivityReason(false, "r" + std::to_string(t));
            }
        });
    // The results may be read only after all threads have finished; destroying a thread that is
    // still joinable would also end the program.
    for (auto& th : threads) th.join();
    EXPECT_EQ(inhibitor.held, 0);
    EXPECT_TRUE(guard.activityReasons().empty());
}

TEST(KeepAwakeGuard, WithoutABusTheSharedGuardIsASilentNoOp) {
    // The shared guard talks to the user's buses; with none reachable it must still work.
    // Both point at nothing, so no screen-saver stand-in of another test program hears from it.
    struct DeadBus {
        explicit DeadBus(const char* name) : name(name) {
            // Copies the old value before it is overwritten, since the pointer from getenv may not
            // survive the setenv that follows.
            if (const char* value = std::getenv(name)) old = value, had = true;
            ::setenv(name, "unix:path=/nonexistent/quillex-test", 1);
        }
        // A variable that was absent is removed again instead of being left as an empty string,
        // which is a different state.
        ~DeadBus() { had ? ::setenv(name, old.c_str(), 1) : ::unsetenv(name); }
        // Only the pointer is kept, so the name must outlive the object; the string literals used
        // here do.
        const char* name;
        std::string old;
        bool had = false;
    };
    // Both variables are replaced before the guard is called and restored when the test's scope
    // ends, even if an expectation fails.
    DeadBus systemBus("DBUS_SYSTEM_BUS_ADDRESS"), sessionBus("DBUS_SESSION_BUS_ADDRESS");
    setActivityReason(true, "backtest");
    // True with no bus reachable, so the answer follows the reasons held and does not tell whether
    // the system accepted a request.
    EXPECT_TRUE(KeepAwakeGuard::shared().isHoldingActivity());
    // Also leaves the shared guard without this reason for later tests.
    setActivityReason(false, "backtest");
    EXPECT_FALSE(KeepAwakeGuard::shared().isHoldingActivity());
}

TEST(CapitalFigures, ScaleInMultiplier) {
    struct Row {
        std::int64_t step, n;
        double expected;
    };
    // The factor is (1 + step / 100) to the power n: 25 and 2 give 1.25 * 1.25 = 1.5625. A step of
    // 150 counts as 100, so three scale-ins give 2 * 2 * 2 = 8. A negative step or count gives 1.
    const Row rows[] = {{25, 2, 1.5625}, {25, 0, 1.0},  {0, 3, 1.0},
                        {150, 3, 8.0},   {-10, 2, 1.0}, {10, -1, 1.0}};
    for (const auto& row : rows) {
        CapitalSettings s;
        s.scaleInStepPercent = row.step;
        EXPECT_DOUBLE_EQ(scaleInMultiplier(s, row.n), row.expected) << row.step << " " << row.n;
    }
}

TEST(CapitalFigures, CapAndNotionalInForce) {
    CapitalSettings s;
    s.capitalLimitUSD = 50000;
    s.tradeNotionalUSD = 1600;
    const CompoundingFigures compounding{true, 80000, 2400};
    int deployedReads = 0;
    // Passed as a callback so the count reveals whether a call needed the deployed capital at all.
    auto deployed = [&] {
        ++deployedReads;
        return 1000.0;
    };

    // Replay with compounding on: the compounded figures.
    s.compoundingPeriodSet = true;
    EXPECT_EQ(currentCapitalLimitUSD(s, true, compounding, deployed, std::nullopt), 80000);
    EXPECT_EQ(currentTradeNotionalUSD(s, true, compounding).dollars, 2400);
    EXPECT_EQ(currentTradeNotionalUSD(s, true, compounding).value, 2400.0);
    EXPECT_EQ(deployedReads, 0);  // a replay never touches the deployed-capital lock
    // Replay with period "off": the settings, even with a compounding state active.
    s.compoundingPeriodSet = false;
    EXPECT_EQ(currentCapitalLimitUSD(s, true, compounding, deployed, std::nullopt), 50000);
    EXPECT_EQ(currentTradeNotionalUSD(s, true, compounding).dollars, 1600);
    // Outside a replay the compounding state is ignored.
    s.compoundingPeriodSet = true;
    EXPECT_EQ(currentTradeNotionalUSD(s, false, compounding).dollars, 1600);
    EXPECT_EQ(currentCapitalLimitUSD(s, false, compounding, deployed, std::nullopt), 50000);
    // Counted from the start of the test: the replay calls added nothing and the single live cap
    // call read it once.
    EXPECT_EQ(deployedReads, 1);
    // No live cap at all: still the settings cap.
    s.capitalLimitEnabled = false;
    // An absent live cap does not mean unlimited here; the caller still gets a number.
    EXPECT_EQ(currentCapitalLimitUSD(s, false, compounding, deployed, std::nullopt), 50000);
}

TEST(CapitalFigures, LiveCapAndItsDescription) {
    CapitalSettings s;
    s.capitalLimitUSD = 50000;
    struct Row {
        const char* name;
        bool capOn, brokerOn;
        // Three states: no optional means no snapshot, an empty amount means a snapshot without
        // usable cash, and the flag marks it as stale.
        std::optional<BrokerCash> broker;
        double deployed;
        // Empty means no cap applies, whereas 0 is a real cap that leaves nothing to spend.
        std::optional<std::int64_t> cap;
        const char* description;
    };
    // The broker side is cash plus deployed capital, rounded once after adding: 20000.4 + 10000.2
    // = 30000.6 gives 30001, which beats the 50000 from the settings. The text shows cash alone,
    // hence $20000. Likewise 0.25 + 0.25 = 0.5 rounds up to 1 while the cash reads $0. An ignored
    // snapshot leaves the settings cap in force.
    const Row rows[] = {
        {"nothing enabled", false, false, std::nullopt, 0, std::nullopt, "none"},
        {"broker on, no snapshot", false, true, std::nullopt, 0, std::nullopt, "none"},
        {"settings cap", true, false, std::nullopt, 123456, 50000, "cap $50000 · settings $50000"},
        {"no snapshot", true, true, std::nullopt, 0, 50000,
         "cap $50000 · settings $50000 / IBKR cash (no snapshot)"},
        {"stale", true, true, BrokerCash{std::nullopt, true}, 0, 50000,
         "cap $50000 · settings $50000 / IBKR cash (stale — ignored)"},
        {"unusable", true, true, BrokerCash{std::nullopt, false}, 0, 50000,
         "cap $50000 · settings $50000 / IBKR cash (unusable — ignored)"},
        {"broker smaller", true, true, BrokerCash{20000.4, false}, 10000.2, 30001,
         "cap $30001 · settings $50000 / IBKR cash $20000"},
        {"broker only, half rounds away", false, true, BrokerCash{0.25, false}, 0.25, 1,
         "cap $1 · IBKR cash $0"},
        {"broker below one dollar", false, true, BrokerCash{0.2, false}, 0.1, 0,
         "cap $0 · IBKR cash $0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        s.capitalLimitEnabled = row.capOn;
        s.restrictToBrokerCashEnabled = row.brokerOn;
        EXPECT_EQ(effectiveLiveCapitalCap(s, row.deployed, row.broker), row.cap);
        EXPECT_EQ(liveCapitalCapDescription(s, row.deployed, row.broker), row.description);
        // Looks at the switches only: with the broker switch on and no snapshot it is true
        // although the cap is empty.
        EXPECT_EQ(isCapitalCapEnabled(s), row.capOn || row.brokerOn);
    }
}

TEST(CapitalFigures, ProcessWideFormsReadTheInstalledSourcesAndTheReplayFlag) {
    pinProductNames("Quillex");
    CapitalSettings s;
    s.compoundingPeriodSet = true;
    s.holdExpiryMonths = 6;
    // The settings source captures s by reference, so later edits to s take effect at the next
    // call without installing again. In return, s must outlive the installed sources.
    installCapitalSources({[&] { return s; },
                           [] {
                               return CompoundingFigures{true, 90000, 3000};
                           },
                           [] { return 0.0; }, [] { return std::optional<BrokerCash>{}; }});
    EXPECT_EQ(currentCapitalLimitUSD(), 50000);
    // The flag alone moves both figures from the settings to the compounding source: 50000 becomes
    // 90000 and 1600 becomes 3000.
    quillex::platform::cardReplayActive = true;
    EXPECT_EQ(currentCapitalLimitUSD(), 90000);
    EXPECT_EQ(currentTradeNotionalUSD().dollars, 3000);
    quillex::platform::cardReplayActive = false;
    EXPECT_EQ(currentTradeNotionalUSD().dollars, 1600);

    // Needs both a non-zero expiry and holdUntilProfit: 6 months is active, 0 is not, and 12 with
    // holdUntilProfit switched off is not.
    EXPECT_TRUE(isOptionHoldSimulationActive());
    s.holdExpiryMonths = 0;
    EXPECT_FALSE(isOptionHoldSimulationActive());
    s.holdExpiryMonths = 12;
    s.holdUntilProfit = false;
    EXPECT_FALSE(isOptionHoldSimulationActive());
    EXPECT_FALSE(isOptionHoldSimulationActive(CapitalSettings{}, /*quillexApp=*/false));

    // Without a compounding source the shared compounding state is read.
    installCapitalSources({[&] { return s; }, {}, {}, {}});
    // One object for the whole process, so runActive has to be cleared again below or later
    // replays would pick up these figures.
    auto& state = BacktestCompoundingState::shared();
    state.runActive = true;
    state.capitalLimitUSD = 70000;
    state.tradeNotionalUSD = 2100;
    quillex::platform::cardReplayActive = true;
    EXPECT_EQ(currentCapitalLimitUSD(), 70000);
    EXPECT_EQ(currentTradeNotionalUSD().dollars, 2100);
    quillex::platform::cardReplayActive = false;
    state.runActive = false;
    // Drops the lambda that refers to s before s goes out of scope.
    installCapitalSources({});
}
