// Seeding the candle cache from the shipped gzip files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <QCoreApplication>
#include <cerrno>
#include <fstream>

#include "marketdata/HistoricalCandleCache.h"
#include "marketdata/ShippedCandleSeeding.h"
#include "platform/AtomicFile.h"
#include "platform/DefaultsStore.h"
#include "support/Gzip.h"
#include "support/TempDir.h"

using namespace quillex::marketdata;
namespace fs = std::filesystem;
using quillex::testing::ScopedXdgHome;
using quillex::testing::TempDir;

using quillex::testing::gzip;

namespace {

// Builds the text of one cache window: 120 flat bars that all open and close at `price`, with the
// high one above and the low one below. The bars are 300 s apart whatever `tf` says, so a window
// labelled 15m also holds 5-minute spacing. The tests that use it care about names, counts and
// round trips, not about bar spacing.
std::string windowJson(const std::string& symbol, const std::string& tf, std::int64_t months,
                       double price = 100) {
    std::vector<Candlestick> candles;
    const double now = static_cast<double>(std::time(nullptr));
    // Times run forward: bar 0 lies 120 × 300 = 36,000 s before now and bar 119 lies 300 s before
    // now, so the bars are in ascending order and none starts in the future.
    for (int i = 0; i < 120; ++i)
        candles.push_back(
            Candlestick::make(price, price + 1, price - 1, price, now - (120 - i) * 300.0, 10));
    std::string json;
    // EXPECT rather than ASSERT, because ASSERT expands to a bare return and this function has to
    // return a string. A failed encoding still marks the test as failed.
    EXPECT_TRUE(encodeCachedWindow(json, symbol, tf, months, now, candles));
    return json;
}

// Fixture for the seeding tests: a folder that plays the shipped files, a folder for the cache,
// and a cache over the second. Members are built in declaration order and destroyed in reverse, so
// `home` exists before the cache is made and both folders outlive it. Keep `cache` last.
class SeedingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The standard defaults are reached through a static accessor, so one instance can outlive
        // a test. Both the seed flag and the list of sample windows live there, and a flag left
        // set would make the next test's seeding return 0 at once.
        quillex::platform::DefaultsStore::resetStandardForTesting();
        // The cache gets the folder's path while the folder is still empty; tests fill it later
        // with ship(). Restoring a damaged window during a load depends on this path.
        cache.setShippedCandlesFolder(shipped.path());
    }
    void TearDown() override {
        // TearDown runs before the members are destroyed, so draining the queue here ends
        // background work while the folders still exist, and before the defaults are reset.
        cache.waitForQueuedWork();
        quillex::platform::DefaultsStore::resetStandardForTesting();
    }
    void ship(const std::string& name, const std::string& bytes) {
        // ASSERT in a helper leaves only the helper. A failed write is recorded, but the calling
        // test goes on.
        ASSERT_TRUE(quillex::platform::writeFileAtomically(shipped.path() / name, bytes));
    }
    // Lists the plain names of all entries in the cache folder, including files set aside as
    // `.damaged`. They are sorted because directory iteration has no defined order and the tests
    // compare whole lists.
    std::vector<std::string> cached() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(cacheDir.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    ScopedXdgHome home;
    TempDir shipped, cacheDir;
    HistoricalCandleCache cache{cacheDir.path()};
};

}  // namespace

// The name is read from its end: the last part gives the months, the one before it the
// granularity, and what remains is the symbol. `brk_b_15m_12M.json.gz` splits into brk, b, 15m and
// 12M, which gives 12 months, 15m and the symbol BRK_B in upper case.
TEST(ShippedCandleNames, PartsAreSymbolGranularityMonths) {
    using N = ShippedCandleFileName;
    // The refused names mark the limits: months must be a number above zero followed by M, at
    // least one part must be left for the symbol (`AAPL_12M` has none), and the ending must be
    // `.json.gz`. An explicit plus sign is accepted.
    const std::pair<const char*, std::optional<N>> cases[] = {
        {"AAPL_5m_24M.json.gz", N{"AAPL", "5m", 24}},
        {"brk_b_15m_12M.json.gz", N{"BRK_B", "15m", 12}},
        {"_BRK__B_15m__12M_.json.gz", N{"BRK_B", "15m", 12}},  // empty parts dropped
        {"AAPL_5m_+12M.json.gz", N{"AAPL", "5m", 12}},
        {"AAPL_5m_0M.json.gz", std::nullopt},
        {"AAPL_5m_-6M.json.gz", std::nullopt},
        {"AAPL_5m_12.json.gz", std::nullopt},
        {"AAPL_12M.json.gz", std::nullopt},
        {"AAPL_5m_xM.json.gz", std::nullopt},
        {"AAPL_5m_M.json.gz", std::nullopt},
        {"AAPL_5m_24M.json", std::nullopt},
        {".json.gz", std::nullopt},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(parseShippedCandleFileName(name), expected) << name;
}

TEST(ShippedCandleInflate, OnlyCompleteGzipInflates) {
    const std::string text = windowJson("AAPL", "5m", 24);
    const std::string packed = gzip(text);
    EXPECT_EQ(inflateGzip(packed), text);
    // Inflation stops at the end of the first gzip member, so bytes after it neither fail the call
    // nor reach the result.
    EXPECT_EQ(inflateGzip(packed + "trailing bytes after the member"), text);
    // An empty text inside a valid gzip stream is a success that holds an empty string, which
    // differs from the empty optional returned on failure.
    EXPECT_EQ(inflateGzip(gzip("")), "");

    struct Case {
        const char* what;
        std::string bytes;
    };
    // The second argument of gzip() is zlib's window bits: 15 writes a zlib wrapper and -15 raw
    // deflate, so the same data without a gzip header is refused. A gzip trailer is 8 bytes, a
    // checksum and then a length; dropping the last 4 removes the length, and the file counts as
    // incomplete although the whole body is there.
    const Case cases[] = {
        {"empty", ""},
        {"two bytes", packed.substr(0, 2)},
        {"not gzip", std::string("{\"symbol\":\"AAPL\"}")},
        {"zlib wrapper", gzip(text, 15)},
        {"raw deflate", gzip(text, -15)},
        {"cut short", packed.substr(0, packed.size() / 2)},
        {"cut before the trailer", packed.substr(0, packed.size() - 4)},
        {"corrupted body",
         [&] {
             std::string b = packed;
             // Changes one byte in the middle and leaves the size as it was, so the damage has to
             // be found by decoding or by the checksum, not by length.
             b[b.size() / 2] ^= 0x5a;
             return b;
         }()},
    };
    // EXPECT_FALSE on an optional asks whether it holds a value, so even an empty string as the
    // result would fail here.
    for (const auto& c : cases) EXPECT_FALSE(inflateGzip(c.bytes)) << c.what;

    // A file that inflates beyond the cap is refused rather than filling memory.
    const std::string big(1 << 20, 'a');
    // A megabyte of one letter packs into very little, so the cap has to apply to the output. 1 <<
    // 19 is 524,288 bytes, half of what comes out, and is refused; the next check shows that an
    // output exactly as large as the cap is accepted.
    EXPECT_FALSE(inflateGzip(gzip(big), 1 << 19));
    EXPECT_EQ(inflateGzip(gzip(big), 1 << 20)->size(), big.size());
}

// Follows the seed flag through a full cycle: seeding sets it, a set flag stops further work, and
// clearing the cache lets the shipped files in again.
TEST_F(SeedingTest, SeedsOnceThenClearSeedsAgain) {
    ship("AAPL_5m_24M.json.gz", gzip(windowJson("AAPL", "5m", 24)));
    ship("brk_b_15m_12M.json.gz", gzip(windowJson("BRK_B", "15m", 12)));
    ship("AAPL_5m_12M.json", windowJson("AAPL", "5m", 12));  // not compressed: ignored
    ship("README.txt", "x");

    // Progress counts the shipped windows (the two gzip files), skipped ones included.
    std::vector<std::pair<int, int>> progress;
    ::testing::internal::CaptureStdout();
    // The result counts windows written. The callback is first called with 0 done, before any file
    // is handled, and then once after each window, hence three entries for two files.
    EXPECT_EQ(seedBundledCandlesIfNeeded(
                  shipped.path(), cache,
                  [&](int done, int total) { progress.emplace_back(done, total); }),
              2);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "✅ Seeded 2 bundled candle file(s) into cache\n");
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}}));
    // Cached names lose `.gz` and take the parsed symbol, so `brk_b` is stored under `BRK_B`.
    // Neither the uncompressed JSON file nor the text file has left a trace.
    EXPECT_EQ(cached(), (std::vector<std::string>{"AAPL_5m_24M.json", "BRK_B_15m_12M.json"}));
    EXPECT_TRUE(quillex::platform::DefaultsStore::standard().boolValue(bundledCandleSeedKey));
    EXPECT_EQ(cache.loadCachedCandles("AAPL", "5m", 24)->size(), 120u);  // an ordinary window now
    // …but a recorded sample, which a load for real history passes over.
    EXPECT_EQ(sampleCandleWindows(),
              (std::vector<std::string>{"AAPL_5m_24M.json", "BRK_B_15m_12M.json"}));
    // Same window, other mode: with `skip` a recorded sample is treated as absent, although the
    // load just above found its 120 bars.
    EXPECT_FALSE(cache.loadCachedCandles("AAPL", "5m", 24, SampleWindowUse::skip));

    // The entry count is read after the cache's queue is empty and the event loop has had a few
    // turns to deliver results posted to this thread. Read earlier, it could still show an old
    // number.
    cache.waitForQueuedWork();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(cache.entryCount(), 2);

    // While the flag is set nothing is read.
    fs::remove_all(cacheDir.path() / "AAPL_5m_24M.json");
    // One cached file was just deleted, so a seeding that looked at the folder would return 1. The
    // 0 shows that the flag is tested first.
    EXPECT_EQ(seedBundledCandlesIfNeeded(shipped.path(), cache), 0);
    EXPECT_EQ(seedBundledCandlesIfNeeded(std::nullopt, cache), 0);  // not even the folder check

    // Clearing has to take the seed flag and the sample list along with the files. With the flag
    // left set, the seeding below would return 0 instead of 2 and the cache would stay empty.
    cache.clearAll();
    cache.waitForQueuedWork();
    EXPECT_TRUE(cached().empty());
    EXPECT_FALSE(
        quillex::platform::DefaultsStore::standard().contains(bundledCandleSampleWindowsKey));
    EXPECT_EQ(seedBundledCandlesIfNeeded(shipped.path(), cache), 2);
    EXPECT_EQ(sampleCandleWindows().size(), 2u);
}

// A full disk part way through the copy must leave the seeding open, so that the next call
// finishes it without copying again what is already there.
TEST_F(SeedingTest, ACopyCutShortIsFinishedByTheNextLaunch) {
    // The symbols are in alphabetical order and the files are taken in name order, so the two
    // writes that succeed belong to AAPL and MSFT. The check of the folder's contents relies on
    // that.
    const std::vector<std::string> symbols = {"AAPL", "MSFT", "QQQ", "SPY", "TQQQ"};
    for (const auto& symbol : symbols)
        ship(symbol + "_15m_12M.json.gz", gzip(windowJson(symbol, "15m", 12)));
    // The disk fills after the second file.
    int writes = 0;
    const quillex::platform::WholeFileWriter fillsUp =
        [&](const fs::path& path, std::string_view data, quillex::platform::FileWriteError& error) {
            // Counts attempts, not successes: the first two go through to the real writer, and
            // every later one reports ENOSPC and writes nothing. Three of the five files therefore
            // fail.
            if (++writes <= 2) return quillex::platform::writeFileAtomically(path, data, error);
            error = {ENOSPC, "Cannot write " + path.string() + ": No space left on device"};
            return false;
        };
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(seedBundledCandlesIfNeeded(shipped.path(), cache, {}, fillsUp), 2);
    const std::string console = ::testing::internal::GetCapturedStdout();
    // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
    // line holds a temporary path that differs from run to run.
    EXPECT_EQ(console.rfind("✅ Seeded 2 bundled candle file(s) into cache\n"
                            "⚠️ Could not copy 3 of 5 bundled candle file(s) into the cache "
                            "(Cannot write ",
                            0),
              0u)
        << console;
    EXPECT_EQ(cached(), (std::vector<std::string>{"AAPL_15m_12M.json", "MSFT_15m_12M.json"}));
    // The flag must be absent after a partial copy. Were it set, the three files that failed would
    // not be tried again until the cache is cleared.
    EXPECT_FALSE(quillex::platform::DefaultsStore::standard().contains(bundledCandleSeedKey));
    EXPECT_EQ(sampleCandleWindows().size(), 2u) << "a file that was not written is no sample";

    // The next launch copies only what is missing and then records the seeding as done.
    ::testing::internal::CaptureStdout();
    // Five shipped files less the two already cached leaves three. The default writer is used
    // here, so the copy completes and the flag can be set.
    EXPECT_EQ(seedBundledCandlesIfNeeded(shipped.path(), cache), 3);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "✅ Seeded 3 bundled candle file(s) into cache\n");
    EXPECT_EQ(cached().size(), symbols.size());
    EXPECT_TRUE(quillex::platform::DefaultsStore::standard().boolValue(bundledCandleSeedKey));
    EXPECT_EQ(seedBundledCandlesIfNeeded(shipped.path(), cache), 0);

    // Everything already cached (a launch killed after its last copy) also counts as done.
    quillex::platform::DefaultsStore::standard().remove(bundledCandleSeedKey);
    // Nothing is written, yet the flag is set again: seeding is done when no shipped window is
    // left to copy, not when the count is above zero.
    EXPECT_EQ(seedBundledCandlesIfNeeded(shipped.path(), cache), 0);
    EXPECT_TRUE(quillex::platform::DefaultsStore::standard().boolValue(bundledCandleSeedKey));
}

// Covers three outcomes for a window that no longer parses: a good shipped copy replaces it, no
// shipped copy exists, and the shipped copy is unusable too. In each case the broken file leaves
// its name.
TEST_F(SeedingTest, ADamagedStarterWindowIsServedAgainInTheSameSession) {
    ship("SPY_15m_12M.json.gz", gzip(windowJson("SPY", "15m", 12)));
    ship("QQQ_15m_12M.json.gz", gzip(windowJson("QQQ", "15m", 12)));
    ASSERT_EQ(seedBundledCandlesIfNeeded(shipped.path(), cache), 2);
    auto& defaults = quillex::platform::DefaultsStore::standard();
    ASSERT_TRUE(defaults.boolValue(bundledCandleSeedKey));

    // The window stops parsing (a bad sector, a stray edit): the load that meets it sets it
    // aside and puts the shipped copy in its place before it returns, and serves that.
    std::ofstream(cacheDir.path() / "SPY_15m_12M.json", std::ios::trunc) << "{\"symbol\":\"SPY\",";
    ::testing::internal::CaptureStdout();
    // The load reports through this pointer what it did to the file. Starting from `none` makes
    // sure that a later `restored` was written by the call.
    CachedWindowRepair repair = CachedWindowRepair::none;
    const auto served = cache.loadCachedCandles("SPY", "15m", 12, SampleWindowUse::allow, &repair);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "⚠️ Candle cache window SPY_15m_12M.json is damaged; set aside as "
              "SPY_15m_12M.json.damaged.\n"
              "✅ Restored SPY_15m_12M.json from the shipped candle history\n");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->size(), 120u);
    EXPECT_EQ(repair, CachedWindowRepair::restored);
    EXPECT_EQ(cached(), (std::vector<std::string>{"QQQ_15m_12M.json", "SPY_15m_12M.json",
                                                  "SPY_15m_12M.json.damaged"}));
    // The restored window is listed as a sample again. Without that entry a load that skips
    // samples would take it for real history.
    EXPECT_EQ(sampleCandleWindows(),
              (std::vector<std::string>{"QQQ_15m_12M.json", "SPY_15m_12M.json"}));
    // The flag went first; the next launch finds everything in place and sets it again.
    EXPECT_FALSE(defaults.contains(bundledCandleSeedKey));
    // Both windows are already in place, so nothing is copied, and the call still sets the flag
    // the repair had removed.
    EXPECT_EQ(seedBundledCandlesIfNeeded(shipped.path(), cache), 0);
    EXPECT_TRUE(defaults.boolValue(bundledCandleSeedKey));

    // A window the install does not ship is set aside and left for the next launch or a
    // download, and the load says so.
    std::ofstream(cacheDir.path() / "DIA_15m_12M.json", std::ios::trunc) << "{}";
    ::testing::internal::CaptureStdout();
    // `repair` still holds `restored` from the load above, so finding `setAside` afterwards proves
    // the call wrote it again.
    EXPECT_FALSE(cache.loadCachedCandles("DIA", "15m", 12, SampleWindowUse::allow, &repair));
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(repair, CachedWindowRepair::setAside);
    EXPECT_EQ(console.rfind("⚠️ Candle cache window DIA_15m_12M.json is damaged; set aside as "
                            "DIA_15m_12M.json.damaged.\n⚠️ DIA_15m_12M.json is copied again",
                            0),
              0u)
        << console;
    EXPECT_FALSE(defaults.contains(bundledCandleSeedKey));

    // A shipped copy that is damaged too is not put in place.
    ship("UDOW_15m_12M.json.gz", gzip("{\"symbol\":\"UDOW\"}"));
    // The shipped UDOW file inflates without error but its JSON is no complete window, so the
    // refusal comes from decoding and not from gzip. The temporary stream closes at the end of
    // this statement, which puts the bytes on disk before the load.
    std::ofstream(cacheDir.path() / "UDOW_15m_12M.json", std::ios::trunc) << "{}";
    EXPECT_FALSE(cache.loadCachedCandles("UDOW", "15m", 12, SampleWindowUse::allow, &repair));
    EXPECT_EQ(repair, CachedWindowRepair::setAside);
    // The name is left free rather than filled with a second bad file, so nothing stands in the
    // way of a later copy.
    EXPECT_FALSE(fs::exists(cacheDir.path() / "UDOW_15m_12M.json"));
}

// Stops the repair after each of its steps in turn and then plays the next launch with new objects
// over the same folders. Whatever step came last, that launch must serve SPY and list both windows
// as samples.
TEST_F(SeedingTest, AKillBetweenAnyTwoStepsOfASetAsideLeavesAWindowTheNextLaunchServes) {
    ship("SPY_15m_12M.json.gz", gzip(windowJson("SPY", "15m", 12)));
    ship("QQQ_15m_12M.json.gz", gzip(windowJson("QQQ", "15m", 12)));
    for (const SetAsideStep step : {SetAsideStep::flagCleared, SetAsideStep::movedAside,
                                    SetAsideStep::sampleRecorded, SetAsideStep::restored}) {
        SCOPED_TRACE(static_cast<int>(step));
        // Each round starts from an empty cache. The files, the flag and the sample list all have
        // to go, since a flag left from the round before would make the seeding below return 0
        // instead of 2.
        for (const auto& e : fs::directory_iterator(cacheDir.path())) fs::remove_all(e.path());
        quillex::platform::DefaultsStore::standard().remove(bundledCandleSeedKey);
        quillex::platform::DefaultsStore::standard().remove(bundledCandleSampleWindowsKey);
        ASSERT_EQ(seedBundledCandlesIfNeeded(shipped.path(), cache), 2);
        // Leaves JSON cut off in the middle of a key, so the window exists under its right name
        // but cannot be parsed.
        std::ofstream(cacheDir.path() / "SPY_15m_12M.json", std::ios::trunc) << "{\"sym";

        // This session's set-aside ends after `step`, as a kill there would end it: every
        // step is on disk (the defaults and the files) by the time the next one starts.
        {
            // A second cache over the same folder stands for the session that dies. The block ends
            // its life before the next session's cache is built, so the two share nothing but what
            // is on disk.
            HistoricalCandleCache dying(cacheDir.path());
            dying.setShippedCandlesFolder(shipped.path());
            // The predicate is asked about the steps of the set-aside and answers true for the
            // chosen one, which ends the work there. `step` is captured by value, so the predicate
            // does not depend on the loop variable.
            dying.setSetAsideStopForTesting([step](SetAsideStep s) { return s == step; });
            ::testing::internal::CaptureStdout();
            (void)dying.loadCachedCandles("SPY", "15m", 12);
            dying.waitForQueuedWork();
            ::testing::internal::GetCapturedStdout();
        }

        // The next launch: the defaults read again from disk, its seeding, then the card's load.
        quillex::platform::DefaultsStore::resetStandardForTesting();
        HistoricalCandleCache next(cacheDir.path());
        next.setShippedCandlesFolder(shipped.path());
        ::testing::internal::CaptureStdout();
        // The count is not checked, because whether the seeding or the load puts the window back
        // may depend on the step that was reached. What counts is the state after both.
        seedBundledCandlesIfNeeded(shipped.path(), next);
        const auto served = next.loadCachedCandles("SPY", "15m", 12);
        next.waitForQueuedWork();
        const std::string console = ::testing::internal::GetCapturedStdout();
        // ASSERT, since the next line dereferences the result. The captured console text is
        // printed on failure because it shows which repairs ran.
        ASSERT_TRUE(served) << console;
        EXPECT_EQ(served->size(), 120u);
        EXPECT_EQ(sampleCandleWindows(),
                  (std::vector<std::string>{"QQQ_15m_12M.json", "SPY_15m_12M.json"}));
    }
}

// Puts three things that are not plain files under the names the seeding wants to write. Each must
// be moved aside whole, and all three windows must still be seeded.
TEST_F(SeedingTest, OddEntriesUnderShippedNamesAreSetAsideAndSeedingProceeds) {
    ship("SPY_15m_12M.json.gz", gzip(windowJson("SPY", "15m", 12)));
    ship("QQQ_15m_12M.json.gz", gzip(windowJson("QQQ", "15m", 12)));
    ship("DIA_15m_12M.json.gz", gzip(windowJson("DIA", "15m", 12)));
    // Opening a FIFO for reading blocks until a writer appears, so a seeding that opened this
    // entry to inspect it would hang. Its type has to be looked at first.
    ASSERT_EQ(::mkfifo((cacheDir.path() / "SPY_15m_12M.json").c_str(), 0600), 0);
    // The folder has something in it, so a plain remove would fail on it, and a file cannot be
    // renamed over it.
    fs::create_directories(cacheDir.path() / "QQQ_15m_12M.json" / "inside");
    // The link's target does not exist. A test that follows links would call the name free
    // although the entry is there.
    fs::create_symlink(cacheDir.path() / "nowhere", cacheDir.path() / "DIA_15m_12M.json");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(seedBundledCandlesIfNeeded(shipped.path(), cache), 3);
    cache.waitForQueuedWork();
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(quillex::platform::DefaultsStore::standard().boolValue(bundledCandleSeedKey))
        << console;
    for (const char* name : {"SPY_15m_12M.json", "QQQ_15m_12M.json", "DIA_15m_12M.json"}) {
        // symlink_status does not follow links, so `regular` means the entry itself is a file and
        // not a link that leads to one.
        EXPECT_EQ(fs::symlink_status(cacheDir.path() / name).type(), fs::file_type::regular)
            << name;
        // One line for each entry in the way.
        const std::string line = std::string("⚠️ Candle cache window ") + name +
                                 " is not a regular file; set aside as " + name + ".damaged.\n";
        const auto at = console.find(line);
        EXPECT_NE(at, std::string::npos) << console;
        // Searches again from one character past the first hit, so a repeated line would be found.
        // If the first search failed, `at + 1` wraps to 0 and the search starts over, which adds
        // no false failure.
        EXPECT_EQ(console.find(line, at + 1), std::string::npos) << console;
    }
    EXPECT_EQ(fs::symlink_status(cacheDir.path() / "SPY_15m_12M.json.damaged").type(),
              fs::file_type::fifo);
    // The inner folder has to survive, which shows that the directory was moved with its contents
    // and not emptied.
    EXPECT_TRUE(fs::is_directory(cacheDir.path() / "QQQ_15m_12M.json.damaged" / "inside"));
    EXPECT_TRUE(fs::is_symlink(cacheDir.path() / "DIA_15m_12M.json.damaged"));
}

// A shipped window gives way to a cached one for the same symbol and granularity that covers as
// many months or more. Against a shipped 24M, an existing 24M or 36M blocks the copy and a 12M
// does not; the new file then sits beside the shorter one.
TEST_F(SeedingTest, ExistingEqualOrLongerWindowsWin) {
    ship("AAPL_5m_24M.json.gz", gzip(windowJson("AAPL", "5m", 24, 500)));
    struct Case {
        const char* existing;
        int seeded;
    };
    // The case that seeds comes last on purpose. The sample list is not cleared between rounds, so
    // an earlier success would break the later expectation of zero samples.
    for (const Case& c :
         {Case{"AAPL_5m_24M.json", 0}, Case{"AAPL_5m_36M.json", 0}, Case{"AAPL_5m_12M.json", 1}}) {
        for (const auto& e : fs::directory_iterator(cacheDir.path())) fs::remove(e.path());
        // "mine" is no window at all, yet it blocks the copy in two of the cases. The import
        // therefore compares the months in the names and does not judge the contents.
        std::ofstream(cacheDir.path() / c.existing) << "mine";
        EXPECT_EQ(importShippedCandleFiles(shipped.path(), cache), c.seeded) << c.existing;
        std::ifstream in(cacheDir.path() / c.existing);
        std::string kept((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(kept, "mine") << c.existing;  // the cache's own file is never overwritten
        EXPECT_EQ(sampleCandleWindows().size(), static_cast<std::size_t>(c.seeded)) << c.existing;
    }
    // The import was called directly here. The flag is the business of seedBundledCandlesIfNeeded,
    // so three imports leave it unset.
    EXPECT_FALSE(quillex::platform::DefaultsStore::standard().contains(bundledCandleSeedKey));
}

// Separates three kinds of bad input: names that do not parse are passed over without a word,
// files that do not inflate share one warning, and a good file whose symbol cannot form a cache
// name is counted but not stored.
TEST_F(SeedingTest, BrokenFilesAreNamedOnceMisnamedOnesSkippedSilently) {
    const std::string good = gzip(windowJson("AAPL", "5m", 24));
    // These four hold valid gzip data, so the name alone is what rules them out.
    ship("AAPL_5m_0M.json.gz", good);
    ship("AAPL_5m_12.json.gz", good);
    ship("AAPL_12M.json.gz", good);
    ship("AAPL_5m_xM.json.gz", good);
    ship("MSFT_5m_24M.json.gz", "not gzip at all");
    ship("SPY_5m_24M.json.gz", good.substr(0, good.size() / 3));
    ship("QQQ_5m_24M.json.gz", good.substr(0, 2));
    // The name parses, with `...` as the symbol, so the file is part of the progress total. It
    // also inflates, which keeps it out of the warning about damaged files.
    ship("..._5m_24M.json.gz", good);  // a symbol that cannot name a cache file
    // Starting at -1 separates a callback that was not called from one that reported 0.
    int lastDone = -1;
    int lastTotal = -1;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(seedBundledCandlesIfNeeded(shipped.path(), cache,
                                         [&](int done, int total) {
                                             lastDone = done;
                                             lastTotal = total;
                                         }),
              0);
    // One line names the shipped files that do not inflate.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "⚠️ Skipped 3 damaged bundled candle file(s) in " + shipped.path().string() +
                  ": MSFT_5m_24M.json.gz, QQQ_5m_24M.json.gz, SPY_5m_24M.json.gz\n");
    // The four names that read as windows are counted and all looked at.
    EXPECT_EQ(lastDone, 4);
    // Four is the three damaged files plus the one named `...`; the misnamed four are not in the
    // total.
    EXPECT_EQ(lastTotal, 4);
    EXPECT_TRUE(cached().empty());
    EXPECT_FALSE(quillex::platform::DefaultsStore::standard().contains(bundledCandleSeedKey));
    EXPECT_TRUE(sampleCandleWindows().empty()) << "a file that was not written is no sample";

    // A missing folder warns and leaves the flag unset so the next launch tries again.
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(seedBundledCandlesIfNeeded(std::nullopt, cache), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "⚠️ Bundled candles folder missing from app resources\n");
    // A folder that does not exist yields 0 rather than an exception.
    EXPECT_EQ(importShippedCandleFiles(shipped.path() / "missing", cache), 0);
}

// Runs the seeding on the files produced by the build itself and reads some of them back through
// the cache.
TEST_F(SeedingTest, TheBuildsShippedFilesSeedUsableWindows) {
    auto folder = shippedCandlesFolder();
    if (!folder) GTEST_SKIP() << "the shipped candle files have not been generated in this build";
    const int seeded = seedBundledCandlesIfNeeded(folder, cache);
    EXPECT_GE(seeded, 4);
    EXPECT_EQ(sampleCandleWindows().size(), static_cast<std::size_t>(seeded))
        << "every shipped window is a sample";
    for (const auto& name : cached()) {
        // Adding `.gz` turns a cache name back into the form of a shipped name, so the same parser
        // can split it. A stray entry in the cache folder would fail to parse and stop the test.
        auto parsed = parseShippedCandleFileName(name + ".gz");
        ASSERT_TRUE(parsed) << name;
        if (parsed->granularity != "15m") continue;  // the smallest windows are enough here
        auto loaded = cache.loadCachedCandles(parsed->symbol, parsed->granularity, parsed->months);
        ASSERT_TRUE(loaded) << name;
        // A regular session of 6.5 hours has 26 bars of 15 minutes, so more than 50,000 bars means
        // over 1,900 sessions of history.
        EXPECT_GT(loaded->size(), 50'000u) << name;
        EXPECT_TRUE(cache.cacheCoverage(parsed->symbol, parsed->granularity)) << name;
    }
}
