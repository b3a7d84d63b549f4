// Seeding the candle cache from the shipped gzip files.
#include <gtest/gtest.h>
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

std::string windowJson(const std::string& symbol, const std::string& tf, std::int64_t months,
                       double price = 100) {
    std::vector<Candlestick> candles;
    const double now = static_cast<double>(std::time(nullptr));
    for (int i = 0; i < 120; ++i)
        candles.push_back(
            Candlestick::make(price, price + 1, price - 1, price, now - (120 - i) * 300.0, 10));
    std::string json;
    EXPECT_TRUE(encodeCachedWindow(json, symbol, tf, months, now, candles));
    return json;
}

class SeedingTest : public ::testing::Test {
protected:
    void SetUp() override { quillex::platform::DefaultsStore::resetStandardForTesting(); }
    void TearDown() override {
        cache.waitForQueuedWork();
        quillex::platform::DefaultsStore::resetStandardForTesting();
    }
    void ship(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(quillex::platform::writeFileAtomically(shipped.path() / name, bytes));
    }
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

TEST(ShippedCandleNames, PartsAreSymbolGranularityMonths) {
    using N = ShippedCandleFileName;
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
    EXPECT_EQ(inflateGzip(packed + "trailing bytes after the member"), text);
    EXPECT_EQ(inflateGzip(gzip("")), "");

    struct Case {
        const char* what;
        std::string bytes;
    };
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
             b[b.size() / 2] ^= 0x5a;
             return b;
         }()},
    };
    for (const auto& c : cases) EXPECT_FALSE(inflateGzip(c.bytes)) << c.what;

    // A file that inflates beyond the cap is refused rather than filling memory.
    const std::string big(1 << 20, 'a');
    EXPECT_FALSE(inflateGzip(gzip(big), 1 << 19));
    EXPECT_EQ(inflateGzip(gzip(big), 1 << 20)->size(), big.size());
}

TEST_F(SeedingTest, SeedsOnceThenClearSeedsAgain) {
    ship("AAPL_5m_24M.json.gz", gzip(windowJson("AAPL", "5m", 24)));
    ship("brk_b_15m_12M.json.gz", gzip(windowJson("BRK_B", "15m", 12)));
    ship("AAPL_5m_12M.json", windowJson("AAPL", "5m", 12));  // not compressed: ignored
    ship("README.txt", "x");

    // Progress counts the shipped windows (the two gzip files), skipped ones included.
    std::vector<std::pair<int, int>> progress;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(seedBundledCandlesIfNeeded(
                  shipped.path(), cache,
                  [&](int done, int total) { progress.emplace_back(done, total); }),
              2);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "✅ Seeded 2 bundled candle file(s) into cache\n");
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}}));
    EXPECT_EQ(cached(), (std::vector<std::string>{"AAPL_5m_24M.json", "BRK_B_15m_12M.json"}));
    EXPECT_TRUE(quillex::platform::DefaultsStore::standard().boolValue(bundledCandleSeedKey));
    EXPECT_EQ(cache.loadCachedCandles("AAPL", "5m", 24)->size(), 120u);  // an ordinary window now
    // …but a recorded sample, which a load for real history passes over.
    EXPECT_EQ(sampleCandleWindows(),
              (std::vector<std::string>{"AAPL_5m_24M.json", "BRK_B_15m_12M.json"}));
    EXPECT_FALSE(cache.loadCachedCandles("AAPL", "5m", 24, SampleWindowUse::skip));

    cache.waitForQueuedWork();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(cache.entryCount(), 2);

    // While the flag is set nothing is read.
    fs::remove_all(cacheDir.path() / "AAPL_5m_24M.json");
    EXPECT_EQ(seedBundledCandlesIfNeeded(shipped.path(), cache), 0);
    EXPECT_EQ(seedBundledCandlesIfNeeded(std::nullopt, cache), 0);  // not even the folder check

    cache.clearAll();
    cache.waitForQueuedWork();
    EXPECT_TRUE(cached().empty());
    EXPECT_FALSE(
        quillex::platform::DefaultsStore::standard().contains(bundledCandleSampleWindowsKey));
    EXPECT_EQ(seedBundledCandlesIfNeeded(shipped.path(), cache), 2);
    EXPECT_EQ(sampleCandleWindows().size(), 2u);
}

TEST_F(SeedingTest, ACopyCutShortIsFinishedByTheNextLaunch) {
    const std::vector<std::string> symbols = {"AAPL", "MSFT", "QQQ", "SPY", "TQQQ"};
    for (const auto& symbol : symbols)
        ship(symbol + "_15m_12M.json.gz", gzip(windowJson(symbol, "15m", 12)));
    // The disk fills after the second file.
    int writes = 0;
    const quillex::platform::WholeFileWriter fillsUp =
        [&](const fs::path& path, std::string_view data, quillex::platform::FileWriteError& error) {
            if (++writes <= 2) return quillex::platform::writeFileAtomically(path, data, error);
            error = {ENOSPC, "Cannot write " + path.string() + ": No space left on device"};
            return false;
        };
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(seedBundledCandlesIfNeeded(shipped.path(), cache, {}, fillsUp), 2);
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(console.rfind("✅ Seeded 2 bundled candle file(s) into cache\n"
                            "⚠️ Could not copy 3 of 5 bundled candle file(s) into the cache "
                            "(Cannot write ",
                            0),
              0u)
        << console;
    EXPECT_EQ(cached(), (std::vector<std::string>{"AAPL_15m_12M.json", "MSFT_15m_12M.json"}));
    EXPECT_FALSE(quillex::platform::DefaultsStore::standard().contains(bundledCandleSeedKey));
    EXPECT_EQ(sampleCandleWindows().size(), 2u) << "a file that was not written is no sample";

    // The next launch copies only what is missing and then records the seeding as done.
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(seedBundledCandlesIfNeeded(shipped.path(), cache), 3);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "✅ Seeded 3 bundled candle file(s) into cache\n");
    EXPECT_EQ(cached().size(), symbols.size());
    EXPECT_TRUE(quillex::platform::DefaultsStore::standard().boolValue(bundledCandleSeedKey));
    EXPECT_EQ(seedBundledCandlesIfNeeded(shipped.path(), cache), 0);

    // Everything already cached (a launch killed after its last copy) also counts as done.
    quillex::platform::DefaultsStore::standard().remove(bundledCandleSeedKey);
    EXPECT_EQ(seedBundledCandlesIfNeeded(shipped.path(), cache), 0);
    EXPECT_TRUE(quillex::platform::DefaultsStore::standard().boolValue(bundledCandleSeedKey));
}

TEST_F(SeedingTest, ADamagedStarterWindowIsSetAsideAndSeededAgain) {
    ship("SPY_15m_12M.json.gz", gzip(windowJson("SPY", "15m", 12)));
    ship("QQQ_15m_12M.json.gz", gzip(windowJson("QQQ", "15m", 12)));
    ASSERT_EQ(seedBundledCandlesIfNeeded(shipped.path(), cache), 2);
    auto& defaults = quillex::platform::DefaultsStore::standard();
    ASSERT_TRUE(defaults.boolValue(bundledCandleSeedKey));

    // The window stops parsing (a bad sector, a stray edit): the load misses and sets it aside.
    std::ofstream(cacheDir.path() / "SPY_15m_12M.json", std::ios::trunc) << "{\"symbol\":\"SPY\",";
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(cache.loadCachedCandles("SPY", "15m", 12));
    cache.waitForQueuedWork();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "⚠️ Candle cache window SPY_15m_12M.json is damaged; set aside as "
              "SPY_15m_12M.json.damaged. Shipped history is copied again at the next launch; "
              "with an Alpaca key it is downloaded again.\n");
    EXPECT_EQ(cached(), (std::vector<std::string>{"QQQ_15m_12M.json", "SPY_15m_12M.json.damaged"}));
    EXPECT_FALSE(defaults.contains(bundledCandleSeedKey));
    EXPECT_EQ(sampleCandleWindows(), std::vector<std::string>{"QQQ_15m_12M.json"});

    // The next launch copies the starter window again, and only that one.
    EXPECT_EQ(seedBundledCandlesIfNeeded(shipped.path(), cache), 1);
    EXPECT_TRUE(defaults.boolValue(bundledCandleSeedKey));
    EXPECT_EQ(cache.loadCachedCandles("SPY", "15m", 12)->size(), 120u);
}

TEST_F(SeedingTest, ExistingEqualOrLongerWindowsWin) {
    ship("AAPL_5m_24M.json.gz", gzip(windowJson("AAPL", "5m", 24, 500)));
    struct Case {
        const char* existing;
        int seeded;
    };
    for (const Case& c :
         {Case{"AAPL_5m_24M.json", 0}, Case{"AAPL_5m_36M.json", 0}, Case{"AAPL_5m_12M.json", 1}}) {
        for (const auto& e : fs::directory_iterator(cacheDir.path())) fs::remove(e.path());
        std::ofstream(cacheDir.path() / c.existing) << "mine";
        EXPECT_EQ(importShippedCandleFiles(shipped.path(), cache), c.seeded) << c.existing;
        std::ifstream in(cacheDir.path() / c.existing);
        std::string kept((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(kept, "mine") << c.existing;  // the cache's own file is never overwritten
        EXPECT_EQ(sampleCandleWindows().size(), static_cast<std::size_t>(c.seeded)) << c.existing;
    }
    EXPECT_FALSE(quillex::platform::DefaultsStore::standard().contains(bundledCandleSeedKey));
}

TEST_F(SeedingTest, BrokenOrMisnamedFilesAreSkippedSilently) {
    const std::string good = gzip(windowJson("AAPL", "5m", 24));
    ship("AAPL_5m_0M.json.gz", good);
    ship("AAPL_5m_12.json.gz", good);
    ship("AAPL_12M.json.gz", good);
    ship("AAPL_5m_xM.json.gz", good);
    ship("MSFT_5m_24M.json.gz", "not gzip at all");
    ship("SPY_5m_24M.json.gz", good.substr(0, good.size() / 3));
    ship("QQQ_5m_24M.json.gz", good.substr(0, 2));
    ship("..._5m_24M.json.gz", good);  // a symbol that cannot name a cache file
    int lastDone = -1;
    int lastTotal = -1;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(seedBundledCandlesIfNeeded(shipped.path(), cache,
                                         [&](int done, int total) {
                                             lastDone = done;
                                             lastTotal = total;
                                         }),
              0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // The four names that read as windows are counted and all looked at.
    EXPECT_EQ(lastDone, 4);
    EXPECT_EQ(lastTotal, 4);
    EXPECT_TRUE(cached().empty());
    EXPECT_FALSE(quillex::platform::DefaultsStore::standard().contains(bundledCandleSeedKey));
    EXPECT_TRUE(sampleCandleWindows().empty()) << "a file that was not written is no sample";

    // A missing folder warns and leaves the flag unset so the next launch tries again.
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(seedBundledCandlesIfNeeded(std::nullopt, cache), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "⚠️ Bundled candles folder missing from app resources\n");
    EXPECT_EQ(importShippedCandleFiles(shipped.path() / "missing", cache), 0);
}

TEST_F(SeedingTest, TheBuildsShippedFilesSeedUsableWindows) {
    auto folder = shippedCandlesFolder();
    if (!folder) GTEST_SKIP() << "the shipped candle files have not been generated in this build";
    const int seeded = seedBundledCandlesIfNeeded(folder, cache);
    EXPECT_GE(seeded, 4);
    EXPECT_EQ(sampleCandleWindows().size(), static_cast<std::size_t>(seeded))
        << "every shipped window is a sample";
    for (const auto& name : cached()) {
        auto parsed = parseShippedCandleFileName(name + ".gz");
        ASSERT_TRUE(parsed) << name;
        if (parsed->granularity != "15m") continue;  // the smallest windows are enough here
        auto loaded = cache.loadCachedCandles(parsed->symbol, parsed->granularity, parsed->months);
        ASSERT_TRUE(loaded) << name;
        EXPECT_GT(loaded->size(), 50'000u) << name;
        EXPECT_TRUE(cache.cacheCoverage(parsed->symbol, parsed->granularity)) << name;
    }
}
