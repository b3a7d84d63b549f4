// Applying a saved run's settings: what is taken from the log, what keeps its current value,
// an unreadable log and the lock.
#include <gtest/gtest.h>

#include <filesystem>

#include "CoordinatorFixture.h"
#include "RunLogFolderFixtures.h"
#include "runall/BacktestRunHistoryStore.h"
#include "runall/RunSettingsReuse.h"
#include "support/TempDir.h"

namespace quillex::runall {
namespace {

namespace fs = std::filesystem;
using Result = RunSettingsApplyOutcome::Result;

// Each test writes a run log to disk, parses it into a history entry and applies that entry to the
// settings it inherits from CoordinatorFixture.
class RunSettingsReuseTest : public CoordinatorFixture {
protected:
    // Dereferences the parse result without a check, so a payload passed here must give a log that
    // parseEntry accepts.
    BacktestRunHistoryEntry saved(BacktestRunLogPayload payload) {
        const auto path = dir.path() / "run_all_20250314_093015.json";
        testing::writeRunLog(path, payload);
        return *BacktestRunHistoryStore::parseEntry(path);
    }

    // Holds the log file, which must still exist when applyRunSettings runs, because the settings
    // are read from disk at that point.
    quillex::testing::TempDir dir;
};

TEST_F(RunSettingsReuseTest, AppliesTheLoggedSettings) {
    auto payload = testing::headPayload(1741969815);
    payload.meta.backtestMonths = 60;
    payload.settings.restrictToBrokerCashEnabled = true;
    // The repeated "5m" collapses on applying: three logged entries become a set of two.
    payload.settings.enabledGranularities = {"5m", "5m", "1h"};
    payload.settings.tradeNotionalUSD = 2500;
    payload.settings.allowShorts = true;
    const auto entry = saved(payload);
    // Both settings start away from the logged values (24 against 60, false against true), so a
    // kept value and an applied one can't be mistaken for each other.
    settings.setBacktestMonths(24);
    settings.setRestrictToBrokerCashEnabled(false);

    const auto outcome = applyRunSettings(entry, false, settings);
    EXPECT_EQ(outcome.result, Result::applied);
    EXPECT_EQ(settings.backtestMonths(), 60);
    EXPECT_FALSE(settings.restrictToBrokerCashEnabled());  // keeps its current value
    EXPECT_EQ(settings.enabledGranularities(), (std::set<std::string>{"1h", "5m"}));
    EXPECT_EQ(settings.tradeNotionalUSD(), 2500);
    EXPECT_TRUE(settings.allowShorts());
}

TEST_F(RunSettingsReuseTest, MonthsZeroKeepsTheWindow) {
    auto payload = testing::headPayload(1741969815);
    payload.meta.backtestMonths = 0;
    const auto entry = saved(payload);
    settings.setBacktestMonths(36);
    // The call still reports applied: a logged 0 skips the months alone, and 36 stays.
    ASSERT_EQ(applyRunSettings(entry, false, settings).result, Result::applied);
    EXPECT_EQ(settings.backtestMonths(), 36);
}

TEST_F(RunSettingsReuseTest, UnreadableOrLockedChangesNothing) {
    auto payload = testing::headPayload(1741969815);
    payload.settings.tradeNotionalUSD = 2500;
    const auto entry = saved(payload);
    const auto before = settings.makeSettingsSnapshot();

    // The log is still readable here, so the locked result comes from the flag alone.
    auto outcome = applyRunSettings(entry, true, settings);
    EXPECT_EQ(outcome.result, Result::locked);
    EXPECT_EQ(settings.makeSettingsSnapshot(), before);

    // The entry was parsed earlier and stays in memory; deleting its file shows that the call
    // reads the log again.
    fs::remove(entry.jsonURL);
    outcome = applyRunSettings(entry, false, settings);
    EXPECT_EQ(outcome.result, Result::unreadable);
    EXPECT_EQ(outcome.errorText, "The settings in run_all_20250314_093015.json couldn't be read.");
    EXPECT_EQ(settings.makeSettingsSnapshot(), before);

    // A settings block that does not decode.
    testing::writeText(entry.jsonURL, R"({"meta": {}, "portfolio": {}, "settings": {"x": 1}})");
    EXPECT_EQ(applyRunSettings(entry, false, settings).result, Result::unreadable);
}

}  // namespace
}  // namespace quillex::runall
