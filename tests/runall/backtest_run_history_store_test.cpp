// The saved-runs history: which files become entries, the fallbacks of missing or unusable
// keys, the order, one scan at a time and the cache by name, time and size.
#include <gtest/gtest.h>

#include <filesystem>

#include "RunLogFolderFixtures.h"
#include "runall/BacktestRunHistoryStore.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace quillex::runall {
namespace {

namespace fs = std::filesystem;
using testing::headPayload;
using testing::writeRunLog;
using testing::writeText;

// The save time given to the payloads. Tests compare it exactly with savedAt and subtract from it
// to make an older run.
constexpr double kMarch = 1741969815;

class RunHistoryStoreTest : public ::testing::Test {
protected:
    // Starts a scan, waits until loading ends and returns a copy, so a later reload can't change
    // entries a test still holds. ASSERT macros need a void function, so a wait that fails is
    // recorded with EXPECT and the entries are returned all the same.
    std::vector<BacktestRunHistoryEntry> reload() {
        store.reload();
        EXPECT_TRUE(quillex::testing::waitUntil([&] { return !store.isLoading(); }));
        return store.entries();
    }

    quillex::testing::TempDir dir;
    // The store asks a callable for its folder. It is declared after dir, so it is destroyed first
    // and its callable never reads a folder object that is gone.
    BacktestRunHistoryStore store{[this] { return std::optional<fs::path>(dir.path()); }};
};

// The text file with the same stem makes no entry of its own; it becomes the textURL of the JSON
// file's entry.
TEST_F(RunHistoryStoreTest, OneEntryPerRunLogWithItsFigures) {
    writeRunLog(dir.path() / "run_all_1.json", headPayload(kMarch));
    writeText(dir.path() / "run_all_1.txt", "report");
    const auto entries = reload();
    ASSERT_EQ(entries.size(), 1u);
    const auto& e = entries[0];
    EXPECT_EQ(e.id, "run_all_1.json");
    EXPECT_EQ(e.textURL, dir.path() / "run_all_1.txt");
    EXPECT_EQ(e.savedAt, kMarch);
    EXPECT_EQ(e.kind, "run_all");
    EXPECT_EQ(e.months, 120);
    EXPECT_EQ(e.symbolCount, 12);
    EXPECT_EQ(e.returnPercent, 12.46);
    EXPECT_EQ(e.drawdownPercent, -7.26);
    EXPECT_FALSE(e.worstOpenLoss);
    EXPECT_EQ(e.closedTrades, 1500);
    EXPECT_EQ(e.timeframes, (std::vector<std::string>{"15m", "5m"}));
    EXPECT_EQ(e.minimumHold, "twoWeeks");
    EXPECT_EQ(e.modeSummary, "Bracket · shorts off");
    EXPECT_TRUE(e.hasUsableSettings);
}

TEST_F(RunHistoryStoreTest, SkipsWhatIsNotARunLog) {
    // These three files hold the same valid run log, so only the name decides: the upper-case
    // extension is taken, while the dot file and the .txt are not.
    writeRunLog(dir.path() / "UPPER.JSON", headPayload(kMarch));
    writeRunLog(dir.path() / ".hidden.json", headPayload(kMarch));
    writeRunLog(dir.path() / "report.txt", headPayload(kMarch));
    // Three ways for the content to fail: a portfolio that is a number, a root that is an array,
    // and JSON cut short.
    writeText(dir.path() / "other.json", R"({"meta": {}, "portfolio": 3})");
    writeText(dir.path() / "array.json", "[1, 2]");
    writeText(dir.path() / "broken.json", "{\"meta\"");
    // The link leads to a file that is accepted, so it is left out for being a link and not for
    // what it holds.
    fs::create_symlink(dir.path() / "UPPER.JSON", dir.path() / "link.json");
    fs::create_directory(dir.path() / "folder.json");
    const auto entries = reload();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, "UPPER.JSON");
}

TEST_F(RunHistoryStoreTest, MissingAndUnusableKeysTakeTheirFallbacks) {
    writeRunLog(dir.path() / "dated.json", headPayload(kMarch));
    // Most keys here are present but unusable: a wrong type (kind 5, winRate true, totalNetPnL as
    // text) or a number out of range (1e300 months, or 2^64 - 1, which no signed 64-bit integer
    // holds). The file must still give an entry, with 0 or an empty text in their place.
    writeText(dir.path() / "bare.json", R"({"meta": {"kind": 5, "backtestMonths": 1e300},
        "portfolio": {"closedTrades": -1e300, "winRate": true, "totalNetPnL": "12",
                      "forgoneCapitalLimit": 18446744073709551615},
        "settings": {"enabledGranularities": ["5m", 5]}})");
    // 100 seconds older than dated.json, so it must come second: the newest run is first.
    auto dirty = headPayload(kMarch - 100);
    dirty.portfolio.capitalReturnPercent.reset();
    dirty.portfolio.maxDrawdownPercent.reset();
    writeRunLog(dir.path() / "older.json", dirty);
    const auto entries = reload();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].id, "dated.json");
    EXPECT_EQ(entries[1].id, "older.json");
    EXPECT_FALSE(entries[1].returnPercent);  // absent, not 0
    EXPECT_FALSE(entries[1].drawdownPercent);
    const auto& bare = entries[2];  // no savedAt: last
    EXPECT_EQ(bare.id, "bare.json");
    EXPECT_EQ(bare.savedAt, BacktestRunHistoryEntry::kDistantPast);
    EXPECT_EQ(bare.kind, "");
    EXPECT_EQ(bare.months, 0);
    EXPECT_EQ(bare.closedTrades, 0);
    EXPECT_EQ(bare.winRate, 0);
    EXPECT_EQ(bare.netPnL, 0);
    EXPECT_EQ(bare.forgone, 0);
    // The one number in the list spoils all of it; "5m" is not kept alone.
    EXPECT_TRUE(bare.timeframes.empty());
    EXPECT_FALSE(bare.hasUsableSettings);
}

TEST_F(RunHistoryStoreTest, TwoQuickReloadsScanOnce) {
    writeRunLog(dir.path() / "a.json", headPayload(kMarch));
    store.reload();
    store.reload();
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return !store.isLoading(); }));
    store.waitForScan();
    EXPECT_EQ(store.parseCount(), 1u);
    EXPECT_EQ(store.entries().size(), 1u);
}

TEST_F(RunHistoryStoreTest, CacheByNameTimeAndSize) {
    const auto path = dir.path() / "a.json";
    writeRunLog(path, headPayload(kMarch));
    // Kept so that the rewritten file can be given its old time again.
    const auto stamp = fs::last_write_time(path);
    reload();
    EXPECT_EQ(store.parseCount(), 1u);
    reload();
    EXPECT_EQ(store.parseCount(), 1u);  // unchanged: not read again

    // The same time with a new size: read again.
    auto changed = headPayload(kMarch);
    // Two more digits than the 12 seen in the first test, so the file's size changes.
    changed.meta.symbolCount = 1234;
    writeRunLog(path, changed);
    // With the old time back, size is the only part of the cache key that differs, so the second
    // parse can only come from it.
    fs::last_write_time(path, stamp);
    auto entries = reload();
    EXPECT_EQ(store.parseCount(), 2u);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].symbolCount, 1234);

    // A deleted file leaves the list.
    fs::remove(path);
    EXPECT_TRUE(reload().empty());
}

}  // namespace
}  // namespace quillex::runall
