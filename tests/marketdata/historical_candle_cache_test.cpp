// The on-disk candle cache: file format, window choice, merge and save rules, refusals,
// coverage scans, statistics and the clear.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <span>
#include <thread>
#include <tuple>

#include "marketdata/CandleBuffers.h"
#include "marketdata/HistoricalCandleCache.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "support/BoundedWait.h"
#include "support/Gzip.h"
#include "support/TempDir.h"
#include "support/fakes/FakeClock.h"

using namespace quillex::marketdata;
namespace fs = std::filesystem;
using quillex::platform::Clock;
using quillex::platform::FakeClock;
using quillex::testing::ScopedXdgHome;
using quillex::testing::TempDir;

namespace {

constexpr double day = 86'400;
constexpr double nowSeconds = 1'700'000'000;  // the fake clock's time

// `count` candles, `step` seconds apart, the last one `endAgo` seconds before now.
std::vector<Candlestick> series(std::size_t count, double step = 300, double endAgo = 0,
                                double price = 100) {
    std::vector<Candlestick> out;
    double t = nowSeconds - endAgo - step * static_cast<double>(count - 1);
    for (std::size_t i = 0; i < count; ++i, t += step) {
        double p = price + static_cast<double>(i % 7) * 0.25;
        out.push_back(
            Candlestick::make(p, p + 0.5, p - 0.5, p + 0.1, t, 1000 + static_cast<double>(i)));
    }
    return out;
}

class CacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::setShared(&clock);
        cache.setShippedCandlesFolder(std::nullopt);  // nothing to restore from
    }
    void TearDown() override {
        cache.waitForQueuedWork();
        Clock::setShared(nullptr);
    }
    // Writes a window file directly, as another writer (or an older build) would.
    void writeWindow(const std::string& symbol, const std::string& tf, std::int64_t months,
                     const std::vector<Candlestick>& candles,
                     std::optional<std::int64_t> innerMonths = {}) {
        std::string json;
        ASSERT_TRUE(encodeCachedWindow(json, symbol, tf, innerMonths.value_or(months), nowSeconds,
                                       candles));
        ASSERT_TRUE(quillex::platform::writeFileAtomically(
            dir.path() / cacheFileName(symbol, tf, months), json));
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    void settle() {
        cache.waitForQueuedWork();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    FakeClock clock{quillex::platform::WallTime(std::chrono::seconds(1'700'000'000))};
    TempDir dir;
    HistoricalCandleCache cache{dir.path()};
};

}  // namespace

TEST(CandleCacheFormat, WritesCompactJsonThatReadsBack) {
    std::vector<Candlestick> candles = {
        Candlestick::make(187.5, 188.25, 187.01, 188.1, 1'700'000'000, 12345),
        Candlestick::make(0.1, 0.3, 0.05, 0.2, 1'700'000'060.5, 0.5),
    };
    std::string json;
    ASSERT_TRUE(
        encodeCachedWindow(json, "brk_b", "5m", 24, kReferenceDateOffsetSeconds + 1.5, candles));
    EXPECT_EQ(
        json,
        R"({"symbol":"BRK_B","granularity":"5m","months":24,"savedAt":1.5,"candles":[)"
        R"({"timestampMs":1700000000000,"open":187.5,"high":188.25,"low":187.01,"close":188.1,"volume":12345},)"
        R"({"timestampMs":1700000060500,"open":0.1,"high":0.3,"low":0.05,"close":0.2,"volume":0.5}]})");
    auto decoded = decodeCachedWindow(json);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->symbol, "BRK_B");
    EXPECT_EQ(decoded->granularity, "5m");
    EXPECT_EQ(decoded->months, 24);
    EXPECT_EQ(decoded->savedAt, 1.5);
    ASSERT_EQ(decoded->candles.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(decoded->candles[i].timestamp, candles[i].timestamp);
        EXPECT_EQ(decoded->candles[i].open, candles[i].open);
        EXPECT_EQ(decoded->candles[i].low, candles[i].low);
        EXPECT_EQ(decoded->candles[i].volume, candles[i].volume);
    }
    EXPECT_NE(decoded->candles[0].id, decoded->candles[1].id);  // fresh ids

    // JSON cannot hold NaN or infinity: the encode fails instead of writing a broken file.
    candles[1].volume = std::nan("");
    EXPECT_FALSE(encodeCachedWindow(json, "AAPL", "5m", 24, 0, candles));
}

TEST(CandleCacheFormat, PricesAreWrittenInTheirShortestExactText) {
    // Whole cents take a fast path; its text must be exactly the general shortest text.
    std::vector<double> prices = {
        0.01,           0.05,       0.1,   0.5,      1.01,    9.99,
        105.08,         105.1,      187.5, 0.07 * 3, 1.0 / 3, 123456789.12,
        99999999999.99, 1e13 + 0.5, 2.675, -3.25,    1e-7};
    std::uint64_t x = 42;
    for (int i = 0; i < 2000; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        prices.push_back(static_cast<double>(x >> 44) / 100.0);  // random cents up to ~$10,000
    }
    for (double price : prices) {
        std::string json;
        ASSERT_TRUE(
            encodeCachedWindow(json, "A", "5m", 1, 0, {Candlestick::make(price, 1, 1, 1, 0, 1)}));
        char expected[64];
        auto end = std::to_chars(expected, expected + sizeof expected, price).ptr;
        const std::string needle = "\"open\":" + std::string(expected, end) + ",";
        EXPECT_NE(json.find(needle), std::string::npos) << json;
        EXPECT_EQ(decodeCachedWindow(json)->candles[0].open, price);
    }
}

TEST(CandleCacheFormat, DecodingNeedsEveryMemberWithItsType) {
    const std::string candle =
        R"({"timestampMs":1,"open":1,"high":1,"low":1,"close":1,"volume":1})";
    auto window = [&](std::string members) { return "{" + members + "}"; };
    const std::string head = R"("symbol":"A","granularity":"5m","months":1,"savedAt":0,)";
    struct Case {
        const char* what;
        std::string json;
        bool decodes;
    };
    const Case cases[] = {
        {"complete", window(head + R"("candles":[)" + candle + "]"), true},
        {"unknown members ignored",
         window(head + R"("extra":[1,2],"candles":[)" +
                R"({"timestampMs":1,"open":1,"high":1,"low":1,"close":1,"volume":1,"vwap":2})" +
                "]"),
         true},
        {"pretty-printed",
         "{\n  \"symbol\" : \"A\", \"granularity\" : \"5m\", \"months\" : 1, \"savedAt\" : 0,\n"
         "  \"candles\" : [ { \"timestampMs\" : 1, \"open\" : 1, \"high\" : 1, \"low\" : 1, "
         "\"close\" : 1, \"volume\" : 1 } ]\n}",
         true},
        {"no savedAt",
         window(R"("symbol":"A","granularity":"5m","months":1,"candles":[)" + candle + "]"), false},
        {"no candles", window(R"("symbol":"A","granularity":"5m","months":1,"savedAt":0)"), false},
        {"candle without volume",
         window(head + R"("candles":[{"timestampMs":1,"open":1,"high":1,"low":1,"close":1}])"),
         false},
        {"price as text",
         window(
             head +
             R"("candles":[{"timestampMs":1,"open":"1","high":1,"low":1,"close":1,"volume":1}])"),
         false},
        {"null price",
         window(
             head +
             R"("candles":[{"timestampMs":1,"open":null,"high":1,"low":1,"close":1,"volume":1}])"),
         false},
        {"months as text",
         window(R"("symbol":"A","granularity":"5m","months":"1","savedAt":0,"candles":[])"), false},
        {"months with a fraction",
         window(R"("symbol":"A","granularity":"5m","months":1.5,"savedAt":0,"candles":[])"), false},
        {"a repeated candle field",
         window(head + R"("candles":[{"timestampMs":1,"open":1,"high":1,"low":1,"close":1,)" +
                R"("volume":1,"open":2}])"),
         false},
        {"a repeated header member", window(head + R"("months":2,"candles":[)" + candle + "]"),
         false},
        {"a repeated candle list", window(head + R"("candles":[)" + candle + R"(],"candles":[])"),
         false},
        {"truncated", window(head + R"("candles":[)" + candle + "]").substr(0, 90), false},
        {"trailing bytes", window(head + R"("candles":[)" + candle + "]") + "x", false},
        {"an array", "[" + candle + "]", false},
        {"empty", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeCachedWindow(c.json).has_value(), c.decodes) << c.what;
}

TEST(CandleCacheFormat, TheWritersLayoutReadsAsAnyOtherSpacingDoes) {
    // A text in the writer's exact layout is read without the general parser; a space after
    // the first brace sends the same text through it. Both must agree on every text: the
    // same values to the bit, or the same refusal.
    auto window = [](const std::string& symbol, const std::string& months,
                     const std::string& number) {
        return R"({"symbol":)" + symbol + R"(,"granularity":"5m","months":)" + months +
               R"(,"savedAt":)" + number + R"(,"candles":[{"timestampMs":1700000000000,"open":)" +
               number + R"(,"high":1,"low":1,"close":1,"volume":)" + number + "}]}";
    };
    auto sameBits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const char* numbers[] = {"0",
                             "-0",
                             "100.98",
                             "-3.25",
                             "0.30000000000000004",
                             "123456789012345.6",
                             "999999999999999",
                             "9007199254740993",
                             "123456789012345678901234567890",
                             "0.0000000000000000000001234",
                             "1e-07",
                             "1E+300",
                             "2.5e-3",
                             "1.7976931348623157e308",
                             "1e400",
                             "01",
                             "1.",
                             ".5",
                             "-",
                             "1e",
                             "+1",
                             "0x10",
                             "inf",
                             "NaN"};
    for (const char* number : numbers) {
        for (const auto& [symbol, months] : {std::pair<std::string, std::string>{R"("A")", "1"},
                                             {R"("B\u0052K")", "24"},
                                             {"\"\xc3\x84\"", "-0"},
                                             {R"("A")", "007"},
                                             {R"("A")", "12345678901234567890"},
                                             {R"("A")", "1.0"}}) {
            const std::string compact = window(symbol, months, number);
            const std::string spaced = "{ " + compact.substr(1);
            const auto fast = decodeCachedWindow(compact);
            const auto general = decodeCachedWindow(spaced);
            const std::string what = compact.substr(0, 120);
            ASSERT_EQ(fast.has_value(), general.has_value()) << what;
            if (!fast) continue;
            EXPECT_EQ(fast->symbol, general->symbol) << what;
            EXPECT_EQ(fast->months, general->months) << what;
            EXPECT_TRUE(sameBits(fast->savedAt, general->savedAt)) << what;
            ASSERT_EQ(fast->candles.size(), 1u);
            const Candlestick& a = fast->candles[0];
            const Candlestick& b = general->candles[0];
            EXPECT_TRUE(sameBits(a.open, b.open) && sameBits(a.volume, b.volume) &&
                        sameBits(a.timestamp, b.timestamp))
                << what;
        }
    }
    // Random prices and volumes as the writer writes them.
    std::vector<Candlestick> candles;
    std::uint64_t x = 7;
    for (int i = 0; i < 500; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        const double price = static_cast<double>(x >> 40) / 997.0;
        candles.push_back(Candlestick::make(price, price * 1.01, price / 1.01, price + 0.01,
                                            1'700'000'000 + 60.0 * i,
                                            static_cast<double>(x >> 50)));
    }
    std::string json;
    ASSERT_TRUE(encodeCachedWindow(json, "QLX", "3m", 12, 1e9, candles));
    const auto fast = decodeCachedWindow(json);
    const auto general = decodeCachedWindow("{ " + json.substr(1));
    ASSERT_TRUE(fast && general);
    ASSERT_EQ(fast->candles.size(), candles.size());
    for (std::size_t i = 0; i < candles.size(); ++i) {
        const Candlestick& a = fast->candles[i];
        const Candlestick& b = general->candles[i];
        EXPECT_TRUE(sameBits(a.open, b.open) && sameBits(a.high, b.high) &&
                    sameBits(a.low, b.low) && sameBits(a.close, b.close) &&
                    sameBits(a.timestamp, b.timestamp) && sameBits(a.volume, b.volume))
            << i;
        EXPECT_TRUE(sameBits(a.open, candles[i].open) && sameBits(a.low, candles[i].low)) << i;
    }
}

TEST(CandleCacheFormat, DamageInSkippedMembersFailsTheDecode) {
    // Members the format does not define are skipped, but only when they are well-formed JSON
    // nested no deeper than the limit; anything else is a damaged file.
    const std::string head = R"({"symbol":"A","granularity":"5m","months":1,"savedAt":0,)";
    const std::string candleHead =
        R"({"timestampMs":1,"open":1,"high":1,"low":1,"close":1,"volume":1)";
    auto inRoot = [&](const std::string& member) {
        return head + member + R"(,"candles":[)" + candleHead + "}]}";
    };
    auto inCandle = [&](const std::string& member) {
        return head + R"("candles":[)" + candleHead + "," + member + "}]}";
    };
    auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    const int limit = kCachedWindowMaxDepth;
    struct Case {
        const char* what;
        std::string json;
        bool decodes;
    };
    const Case cases[] = {
        {"well-formed skipped values",
         inRoot(R"("x":{"a":[1,-2.5e3,{"b":null}],"c":"\u00e9\n","d":true,"e":false})"), true},
        {"well-formed skipped value in a candle", inCandle(R"("x":[{"a":[]},{}])"), true},
        {"a bracket as a value in a candle",
         R"({"symbol":"","granularity":"","months":1,"savedAt":3,"candles":[{"timestampMs":1,"open":1,"high":2,"low":5,"close":0,"volume":0,"":]}]})",
         false},
        {"missing comma in a skipped array", inRoot(R"("x":[1 2])"), false},
        {"missing comma in a skipped array in a candle", inCandle(R"("x":[1 2])"), false},
        {"missing colon in a skipped object", inRoot(R"("x":{"a" 1})"), false},
        {"missing comma in a skipped object", inRoot(R"("x":{"a":1 "b":2})"), false},
        {"trailing comma in a skipped array", inRoot(R"("x":[1,])"), false},
        {"trailing comma in a skipped object", inCandle(R"("x":{"a":1,})"), false},
        {"key that is not a string", inRoot(R"("x":{a:1})"), false},
        {"misspelt literal", inRoot(R"("x":[tru])"), false},
        {"longer literal", inRoot(R"("x":nulls)"), false},
        {"bad number", inRoot(R"("x":1.)"), false},
        {"bad escape in a skipped text", inRoot(R"("x":"\q")"), false},
        {"bad escape in a skipped key", inRoot(R"("\q":1)"), false},
        {"bad escape in a skipped key in a candle", inCandle(R"("\q":1)"), false},
        {"unclosed skipped array", head + R"("x":[1,"candles":[)" + candleHead + "}]}", false},
        // The root object is level 1, a member's value level 2, a candle's member level 4.
        {"nesting at the limit", inRoot(R"("x":)" + nested(limit - 1)), true},
        {"nesting past the limit", inRoot(R"("x":)" + nested(limit)), false},
        {"nesting at the limit in a candle", inCandle(R"("x":)" + nested(limit - 3)), true},
        {"nesting past the limit in a candle", inCandle(R"("x":)" + nested(limit - 2)), false},
        {"100,000 levels", inRoot(R"("x":)" + nested(100'000)), false},
        {"100,000 open brackets", inRoot(R"("x":)" + std::string(100'000, '[')), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeCachedWindow(c.json).has_value(), c.decodes) << c.what;
}

TEST(CandleCacheFormat, AFileReadsAsItsTextDoesWhereverItsChunksEnd) {
    // Files are read a chunk at a time: whatever falls on a chunk's end (a number, a record
    // longer than the look-ahead, damage, the end of the file), the file must give what its
    // text gives, value for value, or be refused as the text is.
    TempDir dir;
    std::vector<Candlestick> candles;
    for (int i = 0; i < 30'000; ++i) {  // about 3 MB of text: several chunks
        const double p = 100 + static_cast<double>(i % 977) / 7.0;
        candles.push_back(Candlestick::make(p, p + 0.5, p - 0.25, p + 0.125,
                                            1'600'000'000 + 60.0 * i, 1e6 / (i + 3)));
    }
    std::string whole;
    ASSERT_TRUE(encodeCachedWindow(whole, "QLX", "1m", 12, 1e9, candles));
    const std::size_t middle = whole.find("{\"timestampMs\"", whole.size() / 2);
    std::string longNumber = whole;  // one record far longer than any look-ahead
    const std::size_t open = whole.find("\"open\":", middle) + 7;
    longNumber.replace(open, whole.find(',', open) - open, "1.5" + std::string(9000, '0'));
    // Damage that stays JSON: two records run together across the first chunk's end, so one
    // record holds every field twice (read as "last wins", a candle would go missing and the
    // other would mix two times).
    std::string merged = whole;
    merged.replace(whole.find("},{", (std::size_t{1} << 20) - 60), 3, ",  ");
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"the writer's text", whole},
        {"shifted by a byte", "{\"symbol\":\"QLXY\"" + whole.substr(whole.find(','))},
        {"a record longer than the look-ahead", longNumber},
        {"cut inside a record", whole.substr(0, middle + 40)},
        {"cut at a record's end", whole.substr(0, middle - 1)},
        {"two records run together", merged},
        {"a byte after the root", whole + "x"},
        {"spaces after the root", whole + std::string(5000, ' ')},
        {"empty", ""},
    };
    auto sameBits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (const auto& c : cases) {
        const fs::path file = dir.path() / "window.json";
        ASSERT_TRUE(quillex::platform::writeFileAtomically(file, c.text));
        const auto fromText = decodeCachedWindow(c.text);
        const auto fromFile = decodeCachedWindowFile(file);
        ASSERT_EQ(fromFile.has_value(), fromText.has_value()) << c.what;
        if (!fromText) continue;
        EXPECT_EQ(fromFile->symbol, fromText->symbol) << c.what;
        EXPECT_TRUE(sameBits(fromFile->savedAt, fromText->savedAt)) << c.what;
        ASSERT_EQ(fromFile->candles.size(), fromText->candles.size()) << c.what;
        for (std::size_t i = 0; i < fromText->candles.size(); ++i) {
            const Candlestick& a = fromFile->candles[i];
            const Candlestick& b = fromText->candles[i];
            ASSERT_TRUE(sameBits(a.open, b.open) && sameBits(a.high, b.high) &&
                        sameBits(a.low, b.low) && sameBits(a.close, b.close) &&
                        sameBits(a.timestamp, b.timestamp) && sameBits(a.volume, b.volume))
                << c.what << ", candle " << i;
        }
    }
    EXPECT_TRUE(decodeCachedWindow(whole).has_value());
    EXPECT_TRUE(decodeCachedWindow(longNumber).has_value());
    EXPECT_FALSE(decodeCachedWindow(merged).has_value());
    EXPECT_FALSE(decodeCachedWindowFile(dir.path() / "missing.json").has_value());
}

TEST(CandleCacheLists, ADroppedListLendsItsBufferToTheNextRead) {
    CandleBufferKeeping keeping;  // as a Run All's reads do
    std::vector<Candlestick> list = takeCandleBuffer(4000);
    ASSERT_GE(list.capacity(), 4000u);
    list.push_back(Candlestick::make(1, 1, 1, 1, 0, 1));
    const Candlestick* buffer = list.data();
    auto shared = shareRecyclingCandles(std::move(list));
    auto reader = shared;
    shared.reset();
    EXPECT_EQ(takeCandleBuffer(10).capacity(), 10u);  // still held: a fresh one
    reader.reset();
    const std::vector<Candlestick> next = takeCandleBuffer(3000);
    EXPECT_EQ(next.data(), buffer);
    EXPECT_TRUE(next.empty());
}

TEST(CandleCacheLists, MergeByTimeLaterWins) {
    auto at = [](double t, double close) { return Candlestick::make(1, 2, 0.5, close, t, 1); };
    auto closes = [](const std::vector<Candlestick>& v) {
        std::vector<std::pair<double, double>> out;
        for (const auto& c : v) out.emplace_back(c.timestamp, c.close);
        return out;
    };
    using P = std::vector<std::pair<double, double>>;
    // [t1 A, t2 B] + [t2 C, t3 D] = [t1 A, t2 C, t3 D]
    EXPECT_EQ(closes(mergeCandlesByTime({at(1, 10), at(2, 20)}, {at(2, 30), at(3, 40)})),
              (P{{1, 10}, {2, 30}, {3, 40}}));
    // Unordered inputs and repeats inside one list: the later one of equal times wins.
    EXPECT_EQ(closes(mergeCandlesByTime({at(3, 1), at(1, 2), at(3, 3)}, {at(2, 4), at(1, 5)})),
              (P{{1, 5}, {2, 4}, {3, 3}}));
    EXPECT_EQ(closes(mergeCandlesByTime({at(1, 1), at(1, 2)}, {})), (P{{1, 2}}));
    EXPECT_TRUE(mergeCandlesByTime({}, {}).empty());
}

TEST(CandleCacheLists, TrimKeepsTheCutoffAndSortsStably) {
    const double now = 10'000'000;
    const double cutoff = now - 2 * 30 * day;
    auto at = [](double t, double close) { return Candlestick::make(1, 2, 0.5, close, t, 1); };
    auto trimmed = trimCandlesToMonths({at(cutoff - 1, 1), at(cutoff, 2), at(now, 3)}, 2, now);
    ASSERT_EQ(trimmed.size(), 2u);
    EXPECT_EQ(trimmed[0].close, 2);  // exactly at the cutoff stays
    auto unordered =
        trimCandlesToMonths({at(now, 1), at(cutoff - 5, 2), at(cutoff + 1, 3), at(now, 4)}, 2, now);
    ASSERT_EQ(unordered.size(), 3u);
    EXPECT_EQ(unordered[0].close, 3);
    EXPECT_EQ(unordered[1].close, 1);  // equal times keep their order
    EXPECT_EQ(unordered[2].close, 4);
    EXPECT_TRUE(trimCandlesToMonths({}, 12, now).empty());
}

TEST_F(CacheTest, LoadPrefersTheExactWindowThenReusesALongerOne) {
    // Exact window: trimmed to 12 × 30 days back from its newest candle, however long ago
    // that was; an old window no newer bars replaced is served whole.
    writeWindow("AAPL", "5m", 12, series(400, day, 400 * day));
    auto old = cache.loadCachedCandles("AAPL", "5m", 12);
    ASSERT_TRUE(old);
    ASSERT_EQ(old->size(), 361u);
    EXPECT_EQ(old->back().timestamp, nowSeconds - 400 * day);

    // A 24-month window answers a 12-month request when ≥100 candles of it are recent enough.
    struct Case {
        std::size_t inWindow;
        bool zeroLow;
        bool served;
    };
    for (const Case& c : {Case{99, false, false}, Case{100, true, false}, Case{100, false, true}}) {
        auto candles = series(150, day, 361 * day);  // outside the 360-day window
        auto recent = series(c.inWindow, 3600);
        if (c.zeroLow) recent[50].low = 0;
        candles.insert(candles.end(), recent.begin(), recent.end());
        writeWindow("MSFT", "5m", 24, candles);
        ::testing::internal::CaptureStdout();
        auto loaded = cache.loadCachedCandles("MSFT", "5m", 12);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(loaded.has_value(), c.served) << c.inWindow << " " << c.zeroLow;
        if (c.served) {
            EXPECT_EQ(loaded->size(), 100u);
            EXPECT_EQ(out, "📦 Reusing 24M cache for MSFT 5m 12M\n");
        } else {
            EXPECT_EQ(out, "");
        }
    }
    // Lower-case symbols name the same file.
    EXPECT_TRUE(cache.loadCachedCandles("msft", "5m", 12));
    EXPECT_FALSE(cache.loadCachedCandles("msft", "5M", 12));
}

// Runs minutes apart on the same cache load the same window: the clock moving through a
// session (5-minute bars reaching back past the window's start) moves nothing.
TEST_F(CacheTest, TheSameCacheLoadsTheSameWindowAsTheClockMoves) {
    const auto candles = series(9'000, 300);  // 31¼ days of 5-minute bars up to now
    writeWindow("TECL", "5m", 1, candles);
    writeWindow("MCD", "5m", 3, candles);  // a longer window reused for 1 month
    for (const char* symbol : {"TECL", "MCD"}) {
        SCOPED_TRACE(symbol);
        clock.setNow(quillex::platform::WallTime(std::chrono::seconds(1'700'000'000)));
        const auto first = cache.loadCachedCandles(symbol, "5m", 1);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->size(), 8'641u);  // 30 days back from the newest bar, both ends in
        for (int minutes : {1, 4, 17, 61}) {
            clock.setNow(quillex::platform::WallTime(std::chrono::seconds(1'700'000'000) +
                                                     std::chrono::minutes(minutes)));
            const auto later = cache.loadCachedCandles(symbol, "5m", 1);
            ASSERT_TRUE(later);
            ASSERT_EQ(later->size(), first->size()) << minutes << " min later";
            EXPECT_EQ(later->front().timestamp, first->front().timestamp);
        }
    }
}

TEST_F(CacheTest, UnusableWindowsCountAsAbsent) {
    ::testing::internal::CaptureStdout();
    writeWindow("AAPL", "5m", 12, series(300), /*innerMonths=*/6);  // name says 12M, inside 6
    writeWindow("AAPL", "10m", 12, series(99));
    std::ofstream(dir.path() / "AAPL_15m_12M.json") << "{not json";
    EXPECT_FALSE(cache.readCachedWindow("AAPL", "5m", 12));
    EXPECT_FALSE(cache.loadCachedCandles("AAPL", "5m", 12));
    EXPECT_FALSE(cache.loadCachedCandles("AAPL", "10m", 12));
    EXPECT_FALSE(cache.loadCachedCandles("AAPL", "15m", 12));
    EXPECT_FALSE(cache.loadCachedCandles("AAPL", "1m", 12));  // nothing at all

    // A damaged longest window is set aside and the next longest serves.
    writeWindow("AAPL", "3m", 18, series(300));
    std::ofstream(dir.path() / "AAPL_3m_36M.json") << "{}";
    EXPECT_TRUE(cache.loadCachedCandles("AAPL", "3m", 12));

    // Each damaged window is set aside, so it blocks nothing any more.
    settle();
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(files(),
              (std::vector<std::string>{"AAPL_10m_12M.json.damaged", "AAPL_15m_12M.json.damaged",
                                        "AAPL_3m_18M.json", "AAPL_3m_36M.json.damaged",
                                        "AAPL_5m_12M.json.damaged"}));
    EXPECT_NE(console.find("⚠️ Candle cache window AAPL_15m_12M.json is damaged; set aside as "
                           "AAPL_15m_12M.json.damaged."),
              std::string::npos)
        << console;
    EXPECT_TRUE(cache.loadCachedCandles("AAPL", "3m", 12));
    EXPECT_EQ(cache.entryCount(), 1);
}

TEST_F(CacheTest, ASetAsideKeepsOneCopyPerNameAndSparesUnreadableWindows) {
    ScopedXdgHome home;
    quillex::platform::DefaultsStore::resetStandardForTesting();
    for (const char* damage : {"first", "second"}) {
        std::ofstream(dir.path() / "AAPL_5m_12M.json") << damage;
        EXPECT_FALSE(cache.readCachedWindow("AAPL", "5m", 12));
        settle();
    }
    EXPECT_EQ(files(), std::vector<std::string>{"AAPL_5m_12M.json.damaged"});
    EXPECT_EQ(quillex::platform::readWholeFile(dir.path() / "AAPL_5m_12M.json.damaged"), "second");

    // A folder in a window's place is set aside too, over an older copy of another kind.
    fs::create_directories(dir.path() / "AAPL_5m_12M.json" / "inside");
    EXPECT_FALSE(cache.readCachedWindow("AAPL", "5m", 12));
    settle();
    EXPECT_EQ(files(), std::vector<std::string>{"AAPL_5m_12M.json.damaged"});
    EXPECT_TRUE(fs::is_directory(dir.path() / "AAPL_5m_12M.json.damaged" / "inside"));

    // Clearing the cache takes the set-aside copies too.
    cache.clearAll();
    settle();
    EXPECT_TRUE(files().empty());
    quillex::platform::DefaultsStore::resetStandardForTesting();
}

// Whatever lies under a window's name, a load returns at once: a FIFO, a folder, a link that
// leads nowhere or to a device, a sparse file far larger than any window. Each is set aside
// unread with one console line, and the listing, the stats and the coverage pass over it.
TEST_F(CacheTest, OddEntriesUnderAWindowsNameNeitherBlockNorCrash) {
    // Each call returns at once; the bound holds on a busy machine.
    constexpr std::chrono::seconds kLoadBound{20};
    ScopedXdgHome home;
    quillex::platform::DefaultsStore::resetStandardForTesting();
    const fs::path elsewhere = dir.path().parent_path() / (dir.path().filename().string() + "-x");
    struct Case {
        const char* what;
        std::function<bool(const fs::path&)> make;
        fs::file_type asideType;
    };
    const Case cases[] = {
        {"fifo", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
         fs::file_type::fifo},
        {"folder", [](const fs::path& p) { return fs::create_directories(p / "inside"); },
         fs::file_type::directory},
        {"dangling link",
         [&](const fs::path& p) {
             fs::create_symlink(elsewhere / "missing.json", p);
             return true;
         },
         fs::file_type::symlink},
        {"link to /dev/zero",
         [](const fs::path& p) {
             fs::create_symlink("/dev/zero", p);
             return true;
         },
         fs::file_type::symlink},
        {"200 GiB sparse file",
         [](const fs::path& p) {
             const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
             const bool made = fd >= 0 && ::ftruncate(fd, off_t{200} << 30) == 0;
             if (fd >= 0) ::close(fd);
             return made;
         },
         fs::file_type::regular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
        const fs::path window = dir.path() / "AAPL_5m_12M.json";
        if (!c.make(window)) {
            ADD_FAILURE() << "cannot make the entry";
            continue;
        }
        // A reader stuck on a FIFO is let go: a writer that comes and goes ends its wait and
        // then its read.
        const auto unstick = [&] {
            const int writer = ::open(window.c_str(), O_RDWR | O_NONBLOCK);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (writer >= 0) ::close(writer);
        };
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(quillex::testing::callWithin(
            kLoadBound, "the load of the entry",
            [&] { return cache.loadCachedCandles("AAPL", "5m", 12); }, unstick));
        settle();
        const std::string console = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(fs::symlink_status(dir.path() / "AAPL_5m_12M.json.damaged").type(), c.asideType);
        EXPECT_FALSE(fs::exists(fs::symlink_status(window)));
        EXPECT_EQ(console.rfind("⚠️ Candle cache window AAPL_5m_12M.json ", 0), 0u) << console;
        EXPECT_EQ(console.find("⚠️ Candle cache window", 1), std::string::npos) << console;

        // Met as a longer window than asked for: passed over by the listing (a file too large
        // is set aside by the load unread) and set aside, and the next longest serves.
        writeWindow("AAPL", "5m", 12, series(300));
        ASSERT_TRUE(c.make(dir.path() / "AAPL_5m_24M.json"));
        if (c.asideType != fs::file_type::regular) {
            EXPECT_EQ(cache.cachedWindowMonths("AAPL", "5m"), std::vector<std::int64_t>{12});
        }
        ::testing::internal::CaptureStdout();
        const auto [loaded, covered] = quillex::testing::callWithin(
            kLoadBound, "the load and the coverage past the entry",
            [&] {
                const auto candles = cache.loadCachedCandles("AAPL", "5m", 6);
                return std::pair{candles ? candles->size() : 0, cache.cacheCoverage("AAPL", "5m")};
            },
            unstick);
        EXPECT_EQ(loaded, 300u);
        EXPECT_TRUE(covered);
        settle();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(fs::symlink_status(dir.path() / "AAPL_5m_24M.json.damaged").type(), c.asideType);
        EXPECT_EQ(cache.entryCount(), 1);
    }
    // The reader itself refuses them too, by its own checks.
    EXPECT_FALSE(quillex::testing::callWithin(kLoadBound, "the window reader", [&] {
        return decodeCachedWindowFile(dir.path() / "AAPL_5m_24M.json.damaged");
    }));
    quillex::platform::DefaultsStore::resetStandardForTesting();
}

// A listing sets aside what lies under a window's name on the cache queue. A load that finds
// the window moved away and not yet restored waits for that set-aside (the queue is held right
// after the move until the load says it waits), then reads the shipped copy put back, or hears
// the window was set aside when there is none: never "no history".
TEST_F(CacheTest, ALoadThatMeetsAListingsSetAsideWaitsForIt) {
    ScopedXdgHome home;
    quillex::platform::DefaultsStore::resetStandardForTesting();
    TempDir shipped;
    std::string json;
    ASSERT_TRUE(encodeCachedWindow(json, "TQQQ", "5m", 24, nowSeconds, series(300)));
    ASSERT_TRUE(quillex::platform::writeFileAtomically(shipped.path() / "TQQQ_5m_24M.json.gz",
                                                       quillex::testing::gzip(json)));
    const fs::path elsewhere = dir.path().parent_path() / (dir.path().filename().string() + "-x");
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        bool ships;
    };
    const Case cases[] = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, true},
        {"folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }, true},
        {"dangling link",
         [&](const fs::path& p) { fs::create_symlink(elsewhere / "missing.json", p); }, true},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, true},
        {"fifo, nothing shipped",
         [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
        const fs::path window = dir.path() / "TQQQ_5m_24M.json";
        c.make(window);
        cache.setShippedCandlesFolder(c.ships ? std::optional<fs::path>(shipped.path())
                                              : std::nullopt);
        std::promise<void> moved;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> waited{false};
        cache.setSetAsideStopForTesting([&](SetAsideStep step) {
            if (step == SetAsideStep::movedAside) {
                moved.set_value();
                // Bounded: a load that never says it waits cannot hold the queue for ever.
                released.wait_for(std::chrono::seconds(10));
            }
            return false;
        });
        cache.setSetAsideWaitHookForTesting([&] {
            if (!waited.exchange(true)) release.set_value();
        });

        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(cache.cachedWindowMonths("TQQQ", "5m").empty());
        ASSERT_EQ(moved.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "the listing's set-aside never moved the entry";
        EXPECT_FALSE(fs::exists(fs::symlink_status(window)));
        CachedWindowRepair repair = CachedWindowRepair::none;
        const auto loaded =
            cache.loadCachedCandles("TQQQ", "5m", 24, SampleWindowUse::allow, &repair);
        if (!waited.exchange(true)) release.set_value();
        settle();
        ::testing::internal::GetCapturedStdout();
        cache.setSetAsideStopForTesting(nullptr);
        cache.setSetAsideWaitHookForTesting(nullptr);

        if (c.ships) {
            ASSERT_TRUE(loaded) << "the load did not wait for the restore";
            EXPECT_EQ(loaded->size(), 300u);
            EXPECT_EQ(repair, CachedWindowRepair::restored);
            EXPECT_EQ(quillex::platform::readWholeFile(window), json);
        } else {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(repair, CachedWindowRepair::setAside);
        }
        EXPECT_NE(fs::symlink_status(dir.path() / "TQQQ_5m_24M.json.damaged").type(),
                  fs::file_type::not_found);
    }
    quillex::platform::DefaultsStore::resetStandardForTesting();
}

TEST_F(CacheTest, WindowMonthsComeFromFileNames) {
    for (const char* name : {"AAPL_5m_12M.json", "AAPL_5m_+6M.json", "AAPL_5m_-3M.json",
                             "AAPL_5m_M.json", "AAPL_5m_x2M.json", "AAPL_5m_24M.json.tmp",
                             "AAPL_5M_7M.json", "AAPL_5m_1_2M.json", "BAAPL_5m_9M.json"})
        std::ofstream(dir.path() / name) << "{}";
    auto months = cache.cachedWindowMonths("aapl", "5m");
    std::sort(months.begin(), months.end());
    EXPECT_EQ(months, (std::vector<std::int64_t>{-3, 6, 12}));
}

TEST_F(CacheTest, UnsafeNamesAreRefusedAndNothingIsTouched) {
    // A window in a sub-folder that a crafted name would reach.
    fs::create_directories(dir.path() / "sub");
    std::string json;
    ASSERT_TRUE(encodeCachedWindow(json, "X", "5m", 12, nowSeconds, series(200)));
    quillex::platform::writeFileAtomically(dir.path() / "sub" / "X_5m_12M.json", json);

    struct Case {
        std::string symbol, timeframe;
    };
    for (const Case& c :
         {Case{"../x", "5m"}, Case{"A/B", "5m"}, Case{"", "5m"}, Case{"sub/X", "5m"},
          Case{"AAPL", "5m/.."}, Case{"AAPL", ""}, Case{"AAPL", "../5m"}}) {
        EXPECT_TRUE(cacheFileNameProblem(c.symbol, c.timeframe)) << c.symbol << " " << c.timeframe;
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(cache.loadCachedCandles(c.symbol, c.timeframe, 12));
        cache.saveCachedCandles(c.symbol, c.timeframe, 12, series(200));
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("❌"), std::string::npos) << out;
        EXPECT_FALSE(cache.cacheCoverage(c.symbol, c.timeframe));
        EXPECT_TRUE(cache.cachedWindowMonths(c.symbol, c.timeframe).empty());
    }
    settle();
    EXPECT_EQ(files(), (std::vector<std::string>{"sub"}));
    EXPECT_TRUE(fs::exists(dir.path() / "sub" / "X_5m_12M.json"));
    EXPECT_FALSE(cacheFileNameProblem("BRK.B", "15m"));
    EXPECT_FALSE(cacheFileNameProblem("brk_b", "1h"));
}

TEST_F(CacheTest, SaveRefusesShortOrNonPositiveWindows) {
    auto mostlyOld = series(70, day, 400 * day);
    auto recent = series(80, 3600);
    mostlyOld.insert(mostlyOld.end(), recent.begin(), recent.end());
    cache.saveCachedCandles("AAPL", "5m", 12, mostlyOld);  // 150 candles, only 80 in the window
    auto badPrice = series(150);
    badPrice[3].close = 0;
    cache.saveCachedCandles("AAPL", "10m", 12, badPrice);
    auto nanPrice = series(150);
    nanPrice[4].open = std::nan("");
    cache.saveCachedCandles("AAPL", "15m", 12, nanPrice);
    settle();
    EXPECT_TRUE(files().empty());

    cache.saveCachedCandles("AAPL", "5m", 12, series(100));
    settle();
    EXPECT_EQ(files(), (std::vector<std::string>{"AAPL_5m_12M.json"}));
    EXPECT_EQ(cache.loadCachedCandles("AAPL", "5m", 12)->size(), 100u);
}

TEST_F(CacheTest, SaveIntoALongerWindowAndDropShorterOnes) {
    // A readable 12-month window takes in a 6-month save; the new candles win on equal times.
    writeWindow("AAPL", "5m", 12, series(300, 3600, 0, 100));
    cache.saveCachedCandles("AAPL", "5m", 6, series(200, 3600, 50 * 3600, 500));
    settle();
    EXPECT_EQ(files(), (std::vector<std::string>{"AAPL_5m_12M.json"}));
    auto merged = cache.readCachedWindow("AAPL", "5m", 12);
    ASSERT_TRUE(merged);
    ASSERT_EQ(merged->size(), 300u);
    EXPECT_LT(merged->front().open, 200);  // untouched older part
    EXPECT_GE((*merged)[100].open, 500);   // replaced by the saved candles
    EXPECT_LT(merged->back().open, 200);   // newer than the save: kept
    EXPECT_TRUE(std::is_sorted(merged->begin(), merged->end(), [](const auto& a, const auto& b) {
        return a.timestamp < b.timestamp;
    }));

    // A longer save replaces both shorter windows.
    writeWindow("AAPL", "5m", 6, series(150));
    cache.saveCachedCandles("AAPL", "5m", 24, series(400, 3600));
    settle();
    EXPECT_EQ(files(), (std::vector<std::string>{"AAPL_5m_24M.json"}));

    // A damaged longer window is not merged into (it is set aside) and the save writes its
    // own length.
    std::ofstream(dir.path() / "MSFT_5m_36M.json") << "garbage";
    writeWindow("MSFT", "5m", 6, series(150));
    cache.saveCachedCandles("MSFT", "5m", 12, series(150));
    settle();
    EXPECT_EQ(quillex::platform::readWholeFile(dir.path() / "MSFT_5m_36M.json.damaged"), "garbage");
    EXPECT_TRUE(fs::exists(dir.path() / "MSFT_5m_12M.json"));
    EXPECT_FALSE(fs::exists(dir.path() / "MSFT_5m_6M.json"));
}

TEST_F(CacheTest, ConcurrentReadersSeeOnlyCompleteWindows) {
    cache.saveCachedCandles("AAPL", "5m", 12, series(5000, 60));
    settle();
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, reads{0};
    std::thread reader([&] {
        while (!stop) {
            auto loaded = cache.loadCachedCandles("AAPL", "5m", 12);
            if (!loaded || (loaded->size() != 5000 && loaded->size() != 6000)) ++bad;
            ++reads;
        }
    });
    for (int i = 0; i < 10; ++i)
        cache.saveCachedCandles("AAPL", "5m", 12, series(i % 2 ? 5000 : 6000, 60, 0, 100 + i));
    cache.waitForQueuedWork();
    while (reads < 20) std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(CacheTest, CoverageComesFromTheLongestWindowAndIsRemembered) {
    writeWindow("AAPL", "5m", 6, series(150, 60));
    auto longer = series(400, 3600, 10 * 3600);
    writeWindow("AAPL", "5m", 12, longer);
    auto coverage = cache.cacheCoverage("aapl", "5m");
    ASSERT_TRUE(coverage);
    EXPECT_EQ(coverage->first, longer.front().timestamp);
    EXPECT_EQ(coverage->last, longer.back().timestamp);
    EXPECT_EQ(cache.cacheCoverage("AAPL", "5m"), coverage);
    EXPECT_FALSE(cache.cacheCoverage("AAPL", "5M"));

    // Remembered until a stats refresh lands.
    fs::remove(dir.path() / "AAPL_5m_12M.json");
    EXPECT_EQ(cache.cacheCoverage("AAPL", "5m"), coverage);
    cache.scheduleCacheStatsRefresh();
    settle();
    EXPECT_NE(cache.cacheCoverage("AAPL", "5m"), coverage);

    // A pretty-printed window loads but shows no coverage.
    std::string json;
    ASSERT_TRUE(encodeCachedWindow(json, "SPY", "5m", 12, nowSeconds, series(150)));
    std::string spaced;
    for (char ch : json) {
        spaced += ch;
        if (ch == ':') spaced += ' ';
    }
    quillex::platform::writeFileAtomically(dir.path() / "SPY_5m_12M.json", spaced);
    EXPECT_TRUE(cache.loadCachedCandles("SPY", "5m", 12));
    EXPECT_FALSE(cache.cacheCoverage("SPY", "5m"));
}

// With market-data keys the sample windows are downloaded again, so they are not history the
// user has: the count, the size and the coverage (the cards' "Cached …" badge) leave them out,
// and a longer sample never hides a real window's span. Without keys they count as before.
TEST_F(CacheTest, SampleWindowsCountAsCachedHistoryOnlyWithoutKeys) {
    ScopedXdgHome home;
    quillex::platform::DefaultsStore::resetStandardForTesting();
    const auto sample = series(400, day, 0, 100);
    const auto real = series(300, 3600, 0, 200);
    writeWindow("TQQQ", "5m", 120, sample);
    writeWindow("TQQQ", "5m", 24, real);
    writeWindow("SPXL", "5m", 120, sample);
    recordSampleCandleWindow("TQQQ_5m_120M.json");
    recordSampleCandleWindow("SPXL_5m_120M.json");
    const auto realSize = fs::file_size(dir.path() / "TQQQ_5m_24M.json");
    const CandleCacheCoverage sampleSpan{sample.front().timestamp, sample.back().timestamp};
    const CandleCacheCoverage realSpan{real.front().timestamp, real.back().timestamp};
    cache.scheduleCacheStatsRefresh();
    settle();

    struct Case {
        SampleWindowUse use;
        qint64 count;
        std::optional<CandleCacheCoverage> tqqq, spxl;
    };
    const Case cases[] = {{SampleWindowUse::allow, 3, sampleSpan, sampleSpan},
                          {SampleWindowUse::skip, 1, realSpan, std::nullopt},
                          {SampleWindowUse::allow, 3, sampleSpan, sampleSpan}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.use == SampleWindowUse::skip ? "with keys" : "without keys");
        // Coverage read before the change is forgotten when the refresh it queues lands.
        (void)cache.cacheCoverage("TQQQ", "5m");
        cache.setSampleWindowUse(c.use);
        settle();
        EXPECT_EQ(cache.entryCount(), c.count);
        if (c.use == SampleWindowUse::skip) {
            EXPECT_EQ(cache.formattedSize().toStdString(), formattedByteCount(realSize));
        }
        EXPECT_EQ(cache.cacheCoverage("TQQQ", "5m"), c.tqqq);
        EXPECT_EQ(cache.cacheCoverage("SPXL", "5m"), c.spxl);
        // A card's preview reads the same window the coverage describes, or none.
        const auto newestTqqq = cache.readNewestCachedCandles("TQQQ", "5m", 5);
        ASSERT_TRUE(newestTqqq);
        EXPECT_EQ(newestTqqq->back().timestamp, c.tqqq->last);
        EXPECT_EQ(cache.readNewestCachedCandles("SPXL", "5m", 5).has_value(), c.spxl.has_value());
        cache.scheduleCacheStatsRefresh();  // the batched look-up reads the folder afresh
        settle();
        EXPECT_EQ(cache.cacheCoverages({"TQQQ", "SPXL"}, {"5m"}),
                  (std::vector<std::optional<CandleCacheCoverage>>{c.tqqq, c.spxl}));
    }
    quillex::platform::DefaultsStore::resetStandardForTesting();
}

// A card before any run shows the newest cached candles: read from the end of the longest
// window, equal to the same candles of a whole decode, whatever the spacing.
TEST_F(CacheTest, NewestCandlesComeFromTheEndOfTheLongestWindow) {
    writeWindow("AAPL", "5m", 6, series(150, 60));
    const auto longer = series(5000, 300, 0, 40);
    writeWindow("AAPL", "5m", 12, longer);
    auto same = [](const std::vector<Candlestick>& a, std::span<const Candlestick> b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i].timestamp != b[i].timestamp || a[i].open != b[i].open ||
                a[i].high != b[i].high || a[i].low != b[i].low || a[i].close != b[i].close ||
                a[i].volume != b[i].volume)
                return false;
        }
        return true;
    };
    auto newest = cache.readNewestCachedCandles("aapl", "5m", 126);
    ASSERT_TRUE(newest);
    EXPECT_TRUE(same(*newest, std::span(longer).last(126)));
    // Fewer on disk than asked: all of them.
    newest = cache.readNewestCachedCandles("AAPL", "5m", 9000);
    ASSERT_TRUE(newest);
    EXPECT_TRUE(same(*newest, longer));

    // A spaced-out window reads alike.
    const auto spy = series(300);
    std::string json;
    ASSERT_TRUE(encodeCachedWindow(json, "SPY", "5m", 12, nowSeconds, spy));
    std::string spaced;
    for (char ch : json) {
        spaced += ch;
        if (ch == ':' || ch == ',') spaced += ' ';
    }
    quillex::platform::writeFileAtomically(dir.path() / "SPY_5m_12M.json", spaced);
    newest = cache.readNewestCachedCandles("SPY", "5m", 40);
    ASSERT_TRUE(newest);
    EXPECT_TRUE(same(*newest, std::span(spy).last(40)));

    // Nothing readable: nothing.
    quillex::platform::writeFileAtomically(dir.path() / "QQQ_5m_12M.json", "{\"candles\":[]}");
    EXPECT_FALSE(cache.readNewestCachedCandles("QQQ", "5m", 40));
    EXPECT_FALSE(cache.readNewestCachedCandles("NONE", "5m", 40));
    EXPECT_FALSE(cache.readNewestCachedCandles("../x", "5m", 40));
}

// The preview reads a window as the window reader does: the same candles bit for bit where the
// reader takes the window, nothing where it refuses it (a repeated member is damage, not a
// correction), whether the end read first cuts a record or not and whatever the layout.
TEST(CandleCacheScans, NewestCandlesAreWhatTheWindowReaderReads) {
    TempDir dir;
    const auto candles = series(300);
    std::string json;
    ASSERT_TRUE(encodeCachedWindow(json, "SPY", "5m", 12, nowSeconds, candles));
    // `extra` put into the record `back` from the newest, before (or after) the value of `key`.
    auto edit = [](std::string text, std::size_t back, const std::string& key, bool afterValue,
                   const std::string& extra) {
        std::size_t at = text.size();
        for (std::size_t i = 0; i <= back; ++i) at = text.rfind("{\"timestampMs\"", at - 1);
        at = text.find("\"" + key + "\":", at) + key.size() + 3;
        if (afterValue) at = text.find_first_of(",}", at);
        return text.insert(at, extra);
    };
    auto spaced = [](const std::string& text) {
        std::string out;
        for (char ch : text) {
            out += ch;
            if (ch == ':' || ch == ',') out += ' ';
        }
        return out;
    };
    std::string shortWindow;
    ASSERT_TRUE(encodeCachedWindow(shortWindow, "SPY", "5m", 12, nowSeconds, series(25)));
    struct Case {
        const char* what;
        std::string text;
        bool readerTakesIt;
    };
    const Case cases[] = {
        {"as written", json, true},
        {"a member repeated in the newest candle", edit(json, 0, "open", true, ",\"open\":1.25"),
         false},
        {"a member repeated in an older candle", edit(json, 30, "volume", true, ",\"low\":3"),
         false},
        {"a leading zero", edit(json, 2, "high", false, "0"), false},
        {"a cut end", json.substr(0, json.size() - 30), false},
        {"spaced out", spaced(json), true},
        {"spaced out with a repeated member", spaced(edit(json, 0, "high", true, ",\"high\":1")),
         false},
        {"a member after the list", json.substr(0, json.size() - 1) + ",\"note\":{\"a\":[1]}}",
         true},
        {"fewer candles than asked for", shortWindow, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir.path() / "SPY_5m_12M.json";
        ASSERT_TRUE(quillex::platform::writeFileAtomically(file, c.text));
        const auto window = decodeCachedWindowFile(file);
        ASSERT_EQ(window.has_value(), c.readerTakesIt);
        // Ends read first that cut a record (the read grows to the next whole one).
        for (const std::size_t firstRead : {std::size_t{0}, std::size_t{1}, std::size_t{333}}) {
            SCOPED_TRACE(firstRead);
            const auto newest = lastCachedCandles(file, 40, firstRead);
            if (!window) {
                EXPECT_FALSE(newest);
                continue;
            }
            ASSERT_TRUE(newest);
            const auto expected =
                std::span(window->candles).last(std::min<std::size_t>(40, window->candles.size()));
            ASSERT_EQ(newest->size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const Candlestick& a = (*newest)[i];
                const Candlestick& b = expected[i];
                EXPECT_TRUE(a.timestamp == b.timestamp && a.open == b.open && a.high == b.high &&
                            a.low == b.low && a.close == b.close && a.volume == b.volume)
                    << i;
            }
        }
    }
}

TEST_F(CacheTest, BatchedCoverageMatchesSingleLookUpsAndFillsTheSameMemory) {
    writeWindow("AAPL", "5m", 6, series(150, 60));
    const auto longer = series(400, 3600, 10 * 3600);
    writeWindow("AAPL", "5m", 12, longer);
    writeWindow("AAPL", "1h", 24, series(200, 3600));
    writeWindow("MSFT", "5m", 6, series(120, 300));
    writeWindow("MSFT_X", "5m", 6, series(120, 300));  // not a valid key of any pair asked
    quillex::platform::writeFileAtomically(dir.path() / "MSFT_1h_xM.json", "{}");

    const std::vector<std::string> symbols = {"aapl", "MSFT", "SPY", "../x"};
    const std::vector<std::string> timeframes = {"1h", "5m"};
    const auto batched = cache.cacheCoverages(symbols, timeframes);
    ASSERT_EQ(batched.size(), 8u);
    ASSERT_TRUE(batched[1]);
    EXPECT_EQ(batched[1]->first, longer.front().timestamp);
    EXPECT_EQ(batched[1]->last, longer.back().timestamp);

    // The files go; the remembered coverage answers both look-ups until a refresh lands.
    TempDir fresh;
    HistoricalCandleCache freshCache{fresh.path()};
    for (const auto& e : fs::directory_iterator(dir.path()))
        fs::copy_file(e.path(), fresh.path() / e.path().filename());
    for (std::size_t i = 0; i < batched.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(batched[i], freshCache.cacheCoverage(symbols[i / 2], timeframes[i % 2]));
    }
    freshCache.waitForQueuedWork();
    for (const auto& name : {"AAPL_5m_12M.json", "AAPL_5m_6M.json", "AAPL_1h_24M.json"})
        fs::remove(dir.path() / name);
    EXPECT_EQ(cache.cacheCoverage("AAPL", "5m"), batched[1]);
    EXPECT_EQ(cache.cacheCoverages({"AAPL"}, timeframes),
              (std::vector<std::optional<CandleCacheCoverage>>{batched[0], batched[1]}));
    cache.scheduleCacheStatsRefresh();
    settle();
    EXPECT_EQ(cache.cacheCoverages({"AAPL", "MSFT"}, timeframes),
              (std::vector<std::optional<CandleCacheCoverage>>{std::nullopt, std::nullopt,
                                                               std::nullopt, batched[3]}));
}

TEST_F(CacheTest, BatchedLookUpsRaceNothingWhileStatsRefresh) {
    std::vector<std::string> symbols;
    for (int i = 0; i < 40; ++i) {
        symbols.push_back("S" + std::string(1, static_cast<char>('A' + i % 26)) +
                          std::string(1, static_cast<char>('A' + i / 26)));
        if (i % 3 == 0) writeWindow(symbols.back(), "5m", 6, series(120, 300));
    }
    const std::vector<std::string> timeframes = {"1h", "5m"};
    const auto expected = cache.cacheCoverages(symbols, timeframes);
    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                if (cache.cacheCoverages(symbols, timeframes) != expected) ++mismatches;
                if (cache.cacheCoverage(symbols[0], "5m") != expected[1]) ++mismatches;
            }
        });
    for (int i = 0; i < 30; ++i) {
        cache.scheduleCacheStatsRefresh();
        settle();
    }
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(CandleCacheScans, HeadAndTailFindTheMarker) {
    TempDir dir;
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir.path() / name, std::ios::binary) << text;
        return dir.path() / name;
    };
    struct Case {
        const char* what;
        std::string text;
        std::optional<double> first, last;
    };
    const std::string filler(5000, ' ');
    const Case cases[] = {
        {"small file read whole",
         R"({"candles":[{"timestampMs":1.5e+12,"a":1},{"timestampMs":1700000000000}]})", 1.5e12,
         1.7e12},
        {"a minus sign ends the run", R"({"timestampMs":-5})", std::nullopt, std::nullopt},
        {"no marker", R"({"timestamp":5})", std::nullopt, std::nullopt},
        {"space before the number", R"({"timestampMs": 5})", std::nullopt, std::nullopt},
        {"marker only beyond the head", filler + filler + R"("timestampMs":7})", std::nullopt, 7.0},
        {"marker only before the tail", R"("timestampMs":7)" + filler, 7.0, std::nullopt},
        {"empty file", "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto file = write("w.json", c.text);
        EXPECT_EQ(firstCachedTimestampMs(file), c.first) << c.what;
        EXPECT_EQ(lastCachedTimestampMs(file), c.last) << c.what;
    }
    EXPECT_FALSE(firstCachedTimestampMs(dir.path() / "missing.json"));
    EXPECT_FALSE(lastCachedTimestampMs(dir.path() / "missing.json"));
}

TEST(CandleCacheScans, TailCutInsideAMultibyteCharacter) {
    TempDir dir;
    const std::string tail = R"(,{"timestampMs":1700000000000,"open":1}]})";
    // The last 4096 bytes start on the second byte of "é" (0xC3 0xA9): undecodable, so the
    // scan drops 4 bytes and decodes the rest.
    std::string body =
        std::string(100, 'x') + "\xC3\xA9" + std::string(4096 - 1 - tail.size(), 'y') + tail;
    std::ofstream(dir.path() / "cut.json", std::ios::binary) << body;
    EXPECT_EQ(lastCachedTimestampMs(dir.path() / "cut.json"), 1.7e12);
    // Invalid bytes further in cannot be dropped: no coverage.
    std::string broken = std::string(100, 'x') + std::string(4096 - 10 - tail.size(), 'y') +
                         "\xFF" + std::string(9, 'z') + tail;
    std::ofstream(dir.path() / "broken.json", std::ios::binary) << broken;
    EXPECT_FALSE(lastCachedTimestampMs(dir.path() / "broken.json"));
}

TEST_F(CacheTest, StatsFollowSavesAndTheClearRemovesOnlyCacheFiles) {
    ScopedXdgHome home;
    quillex::platform::DefaultsStore::resetStandardForTesting();
    auto& defaults = quillex::platform::DefaultsStore::standard();
    defaults.set("bundledCandleSeed_v1", true);
    recordSampleCandleWindow("AAPL_5m_120M.json");
    defaults.set("other_key", 1);

    settle();
    EXPECT_EQ(cache.entryCount(), 0);
    EXPECT_EQ(cache.formattedSize().toStdString(), "0 B");
    int countSignals = 0;
    QObject::connect(&cache, &HistoricalCandleCache::entryCountChanged, [&] { ++countSignals; });

    // The other files go in first: the save recounts on the cache's queue, which would race
    // with files written here after it.
    std::ofstream(dir.path() / "notes.txt") << "keep me";
    std::ofstream(dir.path() / "stray.json") << "{}";
    // What a copy killed mid-write left behind.
    std::ofstream(dir.path() / "SPY_5m_120M.json.tmp-31337") << "{\"symbol\":";
    fs::last_write_time(dir.path() / "SPY_5m_120M.json.tmp-31337",
                        quillex::platform::processStartFileTime() - std::chrono::minutes(5));
    cache.saveCachedCandles("AAPL", "5m", 12, series(200));
    settle();
    EXPECT_EQ(cache.entryCount(), 2);  // every .json counts, window or not
    EXPECT_EQ(countSignals, 1);
    EXPECT_NE(cache.formattedSize().toStdString(), "0 B");

    cache.clearAll();
    settle();
    EXPECT_EQ(files(), (std::vector<std::string>{"notes.txt"}));
    EXPECT_EQ(cache.entryCount(), 0);
    EXPECT_EQ(cache.formattedSize().toStdString(), "0 B");
    EXPECT_FALSE(defaults.contains("bundledCandleSeed_v1"));
    EXPECT_FALSE(defaults.contains("bundledCandleSeed_sampleWindows"));
    EXPECT_TRUE(defaults.contains("other_key"));
    quillex::platform::DefaultsStore::resetStandardForTesting();
}

TEST_F(CacheTest, SampleWindowsAreSkippedOnRequestAndNeverTakeRealBars) {
    ScopedXdgHome home;
    quillex::platform::DefaultsStore::resetStandardForTesting();
    writeWindow("AAPL", "5m", 12, series(150, 300, 0, 50));
    writeWindow("AAPL", "5m", 24, series(150, 300, 0, 100));
    writeWindow("AAPL", "5m", 36, series(150, 300, 0, 50));
    recordSampleCandleWindow("AAPL_5m_12M.json");
    recordSampleCandleWindow("AAPL_5m_36M.json");

    EXPECT_EQ(cache.loadCachedCandles("AAPL", "5m", 12)->front().open, 50);  // samples allowed
    // The load says whether its window was a sample.
    for (const auto& [months, use, sample] : {std::tuple{12, SampleWindowUse::allow, true},
                                              std::tuple{24, SampleWindowUse::allow, false},
                                              std::tuple{12, SampleWindowUse::skip, false}}) {
        SCOPED_TRACE(months);
        bool fromSample = !sample;
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(cache.loadCachedCandles("AAPL", "5m", months, use, nullptr, &fromSample));
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(fromSample, sample);
    }
    ::testing::internal::CaptureStdout();
    auto real = cache.loadCachedCandles("AAPL", "5m", 12, SampleWindowUse::skip);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "📦 Reusing 24M cache for AAPL 5m 12M\n");
    ASSERT_TRUE(real);
    EXPECT_EQ(real->front().open, 100);
    EXPECT_FALSE(cache.loadCachedCandles("AAPL", "5m", 36, SampleWindowUse::skip));

    // A real save goes into the longest real window, not the longer sample; the shorter
    // sample it deletes leaves the list, the longer one stays listed and untouched.
    const auto sampleBytes = quillex::platform::readWholeFile(dir.path() / "AAPL_5m_36M.json");
    cache.saveCachedCandles("AAPL", "5m", 6, series(120, 60, 0, 200));
    settle();
    EXPECT_EQ(files(), (std::vector<std::string>{"AAPL_5m_24M.json", "AAPL_5m_36M.json"}));
    EXPECT_EQ(cache.readCachedWindow("AAPL", "5m", 24)->back().open, 200);
    EXPECT_EQ(quillex::platform::readWholeFile(dir.path() / "AAPL_5m_36M.json"), sampleBytes);
    EXPECT_EQ(sampleCandleWindows(), (std::vector<std::string>{"AAPL_5m_36M.json"}));

    // A real save of the sample's own length replaces it and empties the list.
    cache.saveCachedCandles("AAPL", "5m", 36, series(150, 300, 0, 300));
    settle();
    EXPECT_EQ(files(), (std::vector<std::string>{"AAPL_5m_36M.json"}));
    EXPECT_TRUE(sampleCandleWindows().empty());
    EXPECT_FALSE(
        quillex::platform::DefaultsStore::standard().contains(bundledCandleSampleWindowsKey));
    quillex::platform::DefaultsStore::resetStandardForTesting();
}

TEST(CandleCacheShared, LivesInTheApplicationFolder) {
    ScopedXdgHome home;
    auto folder = HistoricalCandleCache::shared().candleCacheDirectory();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, home.root() / "data" / "Quillex" / "CandleCache");
    EXPECT_TRUE(fs::is_directory(*folder));
    HistoricalCandleCache::shared().waitForQueuedWork();
}

TEST(CandleCacheTexts, ByteCountsAndCoverageLabels) {
    const std::pair<std::uint64_t, const char*> sizes[] = {{0, "0 B"},
                                                           {999, "999 B"},
                                                           {1000, "1 KB"},
                                                           {12'345, "12 KB"},
                                                           {999'499, "999 KB"},
                                                           {999'999, "1.0 MB"},
                                                           {45'300'000, "45.3 MB"},
                                                           {1'234'000'000, "1.23 GB"}};
    for (auto [bytes, text] : sizes) EXPECT_EQ(formattedByteCount(bytes), text) << bytes;

    const char* oldTz = std::getenv("TZ");
    std::string saved = oldTz ? oldTz : "";
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    // 2023-03-01 03:00 UTC is still February in New York.
    CandleCacheCoverage coverage{1'677'639'600, 1'739'000'000};
    EXPECT_EQ(coverage.label(), "Cached Feb 2023 – Feb 2025");
    if (oldTz)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}
