// The benchmark daily closes against a loopback chart service and a fake clock: freshness of
// the day-long cache, failures that leave the benchmark out, parsing, the series and the
// alignment onto strategy times.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>

#include "marketdata/BenchmarkIndexCurve.h"
#include "platform/AtomicFile.h"
#include "platform/LocalCalendar.h"
#include "platform/NewYorkTime.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/fakes/FakeClock.h"

using namespace quillex::marketdata;
using namespace std::chrono_literals;
using nlohmann::json;
using quillex::platform::FakeClock;
using quillex::platform::LocalCalendar;
using quillex::platform::WallTime;

namespace {

// Midnight in the user's time zone (the tests run with TZ=America/Los_Angeles).
double localMidnight(int y, unsigned m, unsigned d) {
    // The days since 1970 times 86400 give the wall-clock reading as if it were UTC;
    // fromLocalSeconds turns that reading into the real instant in the user's zone.
    return static_cast<double>(
        LocalCalendar::fromLocalSeconds(quillex::platform::daysFromCivil(y, m, d) * 86400));
}
double localTime(int y, unsigned m, unsigned d, int h) {
    // Adds elapsed hours to midnight, which matches the wall clock only on days without a clock
    // change. In the United States that day is 10 March 2024, so the tests take their times from
    // the days around it.
    return localMidnight(y, m, d) + h * 3600.0;
}

// Bars stamped 09:30 in New York, as the chart service does.
std::int64_t barTime(int y, unsigned m, unsigned d) {
    // 09:30 in New York is 06:30 in Los Angeles, the same calendar day. That is why a bar made
    // here is expected under localMidnight of the same date.
    return quillex::platform::NewYorkTime::fromLocal(y, m, d, 9, 30);
}

// The closes come as JSON, not as numbers, so that a test can put nulls among them or pass fewer
// closes than times.
std::string chartBody(const std::vector<std::int64_t>& times, const json& closes) {
    return json{
        {"chart",
         {{"result",
           json::array({{{"meta", {{"symbol", "SPY"}}},
                         {"timestamp", times},
                         {"indicators",
                          {{"quote", json::array({{{"close", closes}, {"open", closes}}})}}}}})},
          {"error", nullptr}}}}
        .dump();
}

// Runs the curve against a loopback server, a temporary home folder and a clock that moves only
// when a test advances it. The configuration is static and shared by all tests, so SetUp installs
// it and TearDown clears it again while the clock it points to still exists.
class BenchmarkTest : public ::testing::Test {
protected:
    FakeClock clock{
        WallTime(std::chrono::seconds(static_cast<std::int64_t>(localTime(2024, 3, 12, 10))))};
    quillex::testing::ScopedXdgHome home;
    quillex::testing::LoopbackServer server;
    // The handler adds to requests on the server's side while the test counts them, so both take
    // this lock.
    std::mutex mutex;
    std::vector<httplib::Request> requests;
    // The handler reads status and body anew for each request, so a test changes the next answer
    // by assigning to them.
    int status = 200;
    std::string body =
        chartBody({barTime(2024, 3, 8), barTime(2024, 3, 11)}, json::array({500.0, 505.0}));

    void SetUp() override {
        // The pattern takes any symbol, and each request is recorded before it is answered. Once a
        // fetch has returned, its request is therefore already counted.
        server.server().Get(R"(/v8/finance/chart/(.*))",
                            [this](const httplib::Request& req, httplib::Response& res) {
                                std::lock_guard lock(mutex);
                                requests.push_back(req);
                                res.status = status;
                                res.set_content(body, "application/json");
                            });
        server.start();
        BenchmarkIndexCurve::configure(
            {server.baseUrl(), quillex::platform::makeCurlHttpClient({.allowLoopbackHttp = true}),
             &clock, true});
    }
    void TearDown() override {
        // Cache writes have to finish before the configuration goes and the temporary home is
        // removed, or a late write could land outside this test.
        BenchmarkIndexCurve::waitForCacheWrites();
        BenchmarkIndexCurve::configure({});
    }
    std::size_t requestCount() {
        std::lock_guard lock(mutex);
        return requests.size();
    }
    double now() const {
        return std::chrono::duration<double>(clock.now().time_since_epoch()).count();
    }
};

}  // namespace

TEST_F(BenchmarkTest, RequestShapeAndParsedCloses) {
    body = chartBody(
        {barTime(2024, 3, 7), barTime(2024, 3, 8), barTime(2024, 3, 11), barTime(2024, 3, 12)},
        json::array({498.5, nullptr, 505}));  // a null close, and one timestamp too many
    // The symbol is given in lower case; the request and the cache file below must both carry it
    // as SPY.
    const auto result = BenchmarkIndexCurve::fetchDailyCloses("spy");
    ASSERT_TRUE(result.ok());
    // Times and closes are paired by position: 7 March gets 498.5, 8 March is skipped for its
    // null, 11 March gets 505, and 12 March has no partner. Each day is stored as local midnight,
    // not as the time of the bar.
    EXPECT_EQ(result.value(), (std::vector<DailyClose>{{localMidnight(2024, 3, 7), 498.5},
                                                       {localMidnight(2024, 3, 11), 505}}));

    ASSERT_EQ(requestCount(), 1u);
    const auto& r = requests[0];
    const auto nowWhole = static_cast<std::int64_t>(now());
    // Twelve years are counted as 144 calendar months, not as a fixed number of seconds, so
    // period1 falls on 12 March 2012 at the same local hour.
    const auto twelveYearsAgo = *LocalCalendar::addingMonths(nowWhole, -144);
    EXPECT_EQ(r.target, "/v8/finance/chart/SPY?period1=" + std::to_string(twelveYearsAgo) +
                            "&period2=" + std::to_string(nowWhole) + "&interval=1d");
    EXPECT_EQ(r.get_header_value("User-Agent"), "Mozilla/5.0");
    EXPECT_EQ(*BenchmarkIndexCurve::cacheFile("spy"),
              home.root() / "data" / "Quillex" / "BenchmarkCache" / "SPY_daily.json");
}

TEST_F(BenchmarkTest, FailuresOfTheFetch) {
    struct Case {
        int status;
        std::string body;
        BenchmarkFetchError error;
    };
    // Besides the bad status, each body lacks one thing the parser needs: JSON at all, a result, a
    // quote, whole-number times, the times themselves, or a time that fits 64 signed bits. One bad
    // time refuses the whole answer instead of being skipped like a null close.
    const Case cases[] = {
        {404, "{}", BenchmarkFetchError::badServerResponse},
        {200, "not json", BenchmarkFetchError::cannotDecodeContentData},
        {200, R"({"chart":{"result":[]}})", BenchmarkFetchError::cannotDecodeContentData},
        {200, R"({"chart":{"result":[{"timestamp":[1],"indicators":{"quote":[]}}]}})",
         BenchmarkFetchError::cannotDecodeContentData},
        {200,
         R"({"chart":{"result":[{"timestamp":[1.5],"indicators":{"quote":[{"close":[1]}]}}]}})",
         BenchmarkFetchError::cannotDecodeContentData},
        {200, R"({"chart":{"result":[{"indicators":{"quote":[{"close":[1]}]}}]}})",
         BenchmarkFetchError::cannotDecodeContentData},
        // Above the signed 64-bit range: refused, not wrapped to a day in 1969.
        {200,
         R"({"chart":{"result":[{"timestamp":[18446744073709551615],"indicators":{"quote":[{"close":[450.25]}]}}]}})",
         BenchmarkFetchError::cannotDecodeContentData},
    };
    for (const auto& c : cases) {
        status = c.status;
        body = c.body;
        // fetchDailyCloses goes to the server on every call, so no case can be answered from a
        // cache.
        const auto r = BenchmarkIndexCurve::fetchDailyCloses("SPY");
        EXPECT_FALSE(r.ok()) << c.body;
        EXPECT_EQ(r.error().kind, c.error) << c.body;
    }
    // Plain http to another host, and a symbol that is not a ticker, never reach the network.
    const auto before = requestCount();
    // The symbol becomes part of the URL path, where "../etc" would lead to another address.
    EXPECT_EQ(BenchmarkIndexCurve::fetchDailyCloses("../etc").error().kind,
              BenchmarkFetchError::badURL);
    // The last setting is true here as in SetUp, which shows that it allows plain http for
    // loopback only and not for other hosts.
    BenchmarkIndexCurve::configure({"http://example.com", nullptr, &clock, true});
    EXPECT_EQ(BenchmarkIndexCurve::fetchDailyCloses("SPY").error().kind,
              BenchmarkFetchError::badURL);
    // With the setting off, even the loopback address that worked above is refused.
    BenchmarkIndexCurve::configure({server.baseUrl(), nullptr, &clock, false});
    EXPECT_EQ(BenchmarkIndexCurve::fetchDailyCloses("SPY").error().kind,
              BenchmarkFetchError::badURL);
    EXPECT_EQ(requestCount(), before);
    // A server that is not there: the transport's own error.
    BenchmarkIndexCurve::configure(
        {"http://127.0.0.1:1", quillex::platform::makeCurlHttpClient({.allowLoopbackHttp = true}),
         &clock, true});
    EXPECT_EQ(BenchmarkIndexCurve::fetchDailyCloses("SPY").error().kind,
              BenchmarkFetchError::transport);
}

TEST_F(BenchmarkTest, TheCacheIsFreshForADayAndWrittenWhole) {
    ASSERT_TRUE(BenchmarkIndexCurve::dailyCloses("SPY").ok());
    // The file may be written after dailyCloses has returned, so every look at it has to wait
    // first.
    BenchmarkIndexCurve::waitForCacheWrites();
    EXPECT_EQ(requestCount(), 1u);
    const auto file = *BenchmarkIndexCurve::cacheFile("SPY");
    const json written = json::parse(*quillex::platform::readWholeFile(file));
    // Times in the file are Unix seconds less 978307200, both for savedAt and for each day. A
    // change to that offset would make existing cache files read as saved at another time.
    EXPECT_DOUBLE_EQ(written["savedAt"].get<double>(), now() - 978307200.0);
    const json rows =
        json::array({{{"day", localMidnight(2024, 3, 8) - 978307200.0}, {"close", 500.0}},
                     {{"day", localMidnight(2024, 3, 11) - 978307200.0}, {"close", 505.0}}});
    EXPECT_EQ(written["closes"], rows);
    // Counts the entries of the cache folder: only the finished file may be there, no temporary
    // one beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}),
              1);  // no leftovers

    // One second short of a day: the cache still answers, and the lower-case symbol finds the same
    // entry.
    clock.advance(86399s);
    auto cached = BenchmarkIndexCurve::dailyCloses("spy");
    ASSERT_TRUE(cached.ok());
    EXPECT_EQ(cached.value().size(), 2u);
    EXPECT_EQ(requestCount(), 1u);
    clock.advance(1s);  // exactly a day: fetched again
    ASSERT_TRUE(BenchmarkIndexCurve::dailyCloses("SPY").ok());
    EXPECT_EQ(requestCount(), 2u);
    BenchmarkIndexCurve::waitForCacheWrites();

    // A saved time in the future counts as fresh.
    clock.advance(-48h);
    // The second fetch was saved 24 h after the start and the clock now stands 24 h before it, so
    // savedAt lies 48 h ahead. The age is negative, and no third request is made.
    ASSERT_TRUE(BenchmarkIndexCurve::dailyCloses("SPY").ok());
    EXPECT_EQ(requestCount(), 2u);
}

TEST_F(BenchmarkTest, AStaleCacheIsNeverAFallback) {
    ASSERT_TRUE(BenchmarkIndexCurve::dailyCloses("SPY").ok());
    BenchmarkIndexCurve::waitForCacheWrites();
    const auto file = *BenchmarkIndexCurve::cacheFile("SPY");
    const auto before = *quillex::platform::readWholeFile(file);
    const auto stamp = std::filesystem::last_write_time(file);

    clock.advance(25h);
    // The body still holds good closes, so the status alone has to make the fetch fail.
    status = 503;
    const auto result =
        BenchmarkIndexCurve::load(localTime(2024, 3, 8, 12), localTime(2024, 3, 11, 12), 5, -2);
    BenchmarkIndexCurve::waitForCacheWrites();
    // The old closes are on disk and would cover this range, yet a failed refresh leaves the
    // benchmark out rather than showing stale figures.
    EXPECT_TRUE(result.series.empty());
    EXPECT_TRUE(result.comparisons.empty());
    EXPECT_EQ(*quillex::platform::readWholeFile(file), before);
    // The bytes alone would not reveal a rewrite with the same content; the write time does.
    EXPECT_EQ(std::filesystem::last_write_time(file), stamp);
}

TEST_F(BenchmarkTest, ACacheNestedTooDeepIsNotReadAndIsFetchedAgain) {
    ASSERT_TRUE(BenchmarkIndexCurve::dailyCloses("SPY").ok());
    BenchmarkIndexCurve::waitForCacheWrites();
    const auto file = *BenchmarkIndexCurve::cacheFile("SPY");
    // Still a whole, fresh cache, with one more value nested 100,000 deep.
    auto text = *quillex::platform::readWholeFile(file);
    // Inserted right after the opening brace, so the text stays valid JSON with its savedAt and
    // closes intact. The clock has not moved either, which leaves the depth as the only reason to
    // refuse it.
    text.insert(1, "\"k\":" + std::string(100'000, '[') + std::string(100'000, ']') + ",");
    ASSERT_TRUE(quillex::platform::writeFileAtomically(file, text));
    EXPECT_FALSE(BenchmarkIndexCurve::readCache("SPY"));
    ASSERT_TRUE(BenchmarkIndexCurve::dailyCloses("SPY").ok());
    // One request filled the cache and the second replaced it: an unreadable cache is treated like
    // a missing one, not as a failure.
    EXPECT_EQ(requestCount(), 2u);
    BenchmarkIndexCurve::waitForCacheWrites();
    EXPECT_TRUE(BenchmarkIndexCurve::readCache("SPY"));  // replaced by the new fetch
}

TEST_F(BenchmarkTest, AllNullClosesAreCachedAsEmptyAndGiveNoBenchmark) {
    // The answer itself is well formed, so this is a successful fetch with no closes and not one
    // of the decoding errors.
    body = chartBody({barTime(2024, 3, 8), barTime(2024, 3, 11)}, json::array({nullptr, nullptr}));
    auto result =
        BenchmarkIndexCurve::load(localTime(2024, 3, 8, 12), localTime(2024, 3, 11, 12), 5, -2);
    EXPECT_TRUE(result.series.empty());
    BenchmarkIndexCurve::waitForCacheWrites();
    EXPECT_EQ(json::parse(*quillex::platform::readWholeFile(
                  *BenchmarkIndexCurve::cacheFile("SPY")))["closes"],
              json::array());
    // An empty list is as fresh as a full one. Were it taken for a missing cache, each load would
    // ask the server again; the count stays at 1.
    clock.advance(1h);
    result =
        BenchmarkIndexCurve::load(localTime(2024, 3, 8, 12), localTime(2024, 3, 11, 12), 5, -2);
    EXPECT_TRUE(result.series.empty());
    EXPECT_EQ(requestCount(), 1u);
}

TEST_F(BenchmarkTest, LoadGivesTheSeriesAndTheComparison) {
    // The start on 8 March takes that day's close of 500 as its base, and 505 on 11 March is then
    // (505 / 500 - 1) * 100 = 1 percent. The last two arguments are the strategy's own figures and
    // come back unchanged in the comparison.
    const auto result = BenchmarkIndexCurve::load(localTime(2024, 3, 8, 12),
                                                  localTime(2024, 3, 11, 12), 7.5, -3.25);
    ASSERT_EQ(result.series.size(), 1u);
    ASSERT_EQ(result.comparisons.size(), 1u);
    const auto& s = result.series[0];
    EXPECT_EQ(s.symbol, "SPY");
    ASSERT_EQ(s.points.size(), 2u);
    EXPECT_NEAR(s.points[1].cumulativePnL, 1.0, 1e-12);
    EXPECT_NEAR(s.finalReturnPercent, 1.0, 1e-12);
    EXPECT_EQ(result.comparisons[0], (BenchmarkComparison{"SPY", s.finalReturnPercent, 7.5,
                                                          s.lowPointReturnPercent, -3.25}));
    // The curve is 0 and then 1, so its lowest value is the 0 it starts with.
    EXPECT_EQ(s.lowPointReturnPercent, 0.0);
}

TEST(BenchmarkSeries, FromClosesStartAndEnd) {
    // Thursday 7, Friday 8, Monday 11, Tuesday 12 March 2024.
    const std::vector<DailyClose> closes = {{localMidnight(2024, 3, 7), 100},
                                            {localMidnight(2024, 3, 8), 110},
                                            {localMidnight(2024, 3, 11), 95},
                                            {localMidnight(2024, 3, 12), 120}};
    // A start on a day with a close: that close is the base and gets no point of its own.
    auto s = BenchmarkIndexCurve::makeSeries("SPY", closes, localTime(2024, 3, 8, 10),
                                             localTime(2024, 3, 12, 15));
    ASSERT_TRUE(s);
    ASSERT_EQ(s->points.size(), 3u);
    // The first point carries the exact start time and the value 0, while later points sit at
    // midnight of their day. With 110 as base the curve runs 0, about -13.64, about 9.09.
    EXPECT_EQ(s->points[0].timestamp, localTime(2024, 3, 8, 10));
    EXPECT_EQ(s->points[0].cumulativePnL, 0.0);
    EXPECT_EQ(s->points[1].timestamp, localMidnight(2024, 3, 11));
    EXPECT_NEAR(s->points[1].cumulativePnL, (95.0 / 110 - 1) * 100, 1e-12);
    EXPECT_NEAR(s->finalReturnPercent, (120.0 / 110 - 1) * 100, 1e-12);
    EXPECT_NEAR(s->lowPointReturnPercent, (95.0 / 110 - 1) * 100, 1e-12);
    EXPECT_FALSE(s->points[0].includesUnrealized);
    // Points of one series need ids of their own.
    EXPECT_NE(s->points[0].id, s->points[1].id);

    // A Saturday start takes Friday's close as its base; the curve stays in time order.
    s = BenchmarkIndexCurve::makeSeries("SPY", closes, localTime(2024, 3, 9, 11),
                                        localTime(2024, 3, 12, 15));
    ASSERT_TRUE(s);
    ASSERT_EQ(s->points.size(), 3u);
    // Friday's close gives the base value but not the time: the point is dated at the Saturday
    // start, so nothing on the curve lies before the requested range.
    EXPECT_EQ(s->points[0].timestamp, localTime(2024, 3, 9, 11));
    for (std::size_t i = 1; i < s->points.size(); ++i)
        EXPECT_LT(s->points[i - 1].timestamp, s->points[i].timestamp);
    EXPECT_NEAR(s->finalReturnPercent, (120.0 / 110 - 1) * 100, 1e-12);

    // Rising only: the low point is the first point's 0.
    s = BenchmarkIndexCurve::makeSeries("SPY", closes, localTime(2024, 3, 11, 9),
                                        localTime(2024, 3, 12, 9));
    ASSERT_TRUE(s);
    // The base is 95 and the only later close 120, about 26.3 percent up, so no close goes below
    // the start.
    EXPECT_EQ(s->lowPointReturnPercent, 0.0);

    // No series: before the first close, one day only, or a base close of 0.
    EXPECT_FALSE(BenchmarkIndexCurve::makeSeries("SPY", closes, localTime(2024, 3, 6, 12),
                                                 localTime(2024, 3, 12, 9)));
    // The only close in reach is the base itself, and a single point makes no curve.
    EXPECT_FALSE(BenchmarkIndexCurve::makeSeries("SPY", closes, localTime(2024, 3, 8, 9),
                                                 localTime(2024, 3, 8, 15)));
    // Every value is a ratio to the base close, so a base of 0 would mean dividing by zero.
    EXPECT_FALSE(BenchmarkIndexCurve::makeSeries(
        "SPY", {{localMidnight(2024, 3, 7), 0}, {localMidnight(2024, 3, 8), 1}},
        localTime(2024, 3, 7, 9), localTime(2024, 3, 8, 15)));
    EXPECT_FALSE(BenchmarkIndexCurve::makeSeries("SPY", {}, localTime(2024, 3, 7, 9),
                                                 localTime(2024, 3, 8, 15)));
}

TEST(BenchmarkSeries, AlignmentCarriesTheLastKnownValue) {
    const std::vector<EquityCurvePoint> bench = {EquityCurvePoint::make(100, 0),
                                                 EquityCurvePoint::make(200, 2),
                                                 EquityCurvePoint::make(300, -1)};
    const std::vector<double> times = {50, 100, 150, 200, 250, 300, 1000};
    const auto aligned = BenchmarkIndexCurve::alignedPoints(bench, times);
    ASSERT_EQ(aligned.size(), times.size());
    // Values are held, not interpolated: 150 keeps the 0 from 100 where a straight line would give
    // 1, and 250 keeps 2. Past the last point, 1000 still gets -1, and 50, before the first point,
    // gets 0.
    const double expected[] = {0, 0, 0, 2, 2, -1, -1};
    for (std::size_t i = 0; i < times.size(); ++i) {
        // The result has one point per strategy time and carries that time, not the time of the
        // benchmark point its value came from.
        EXPECT_EQ(aligned[i].timestamp, times[i]);
        EXPECT_EQ(aligned[i].cumulativePnL, expected[i]) << times[i];
        EXPECT_FALSE(aligned[i].includesUnrealized);
    }
    // 10:00 on a trading day gets that day's close, dated at the start of the day.
    const std::vector<EquityCurvePoint> daily = {
        EquityCurvePoint::make(localMidnight(2024, 3, 8), 1.5)};
    EXPECT_EQ(
        BenchmarkIndexCurve::alignedPoints(daily, {localTime(2024, 3, 8, 10)})[0].cumulativePnL,
        1.5);
    // With no benchmark points there is no value to carry, so the result is empty instead of seven
    // zeros that would look like a flat benchmark.
    EXPECT_TRUE(BenchmarkIndexCurve::alignedPoints({}, times).empty());
    EXPECT_TRUE(BenchmarkIndexCurve::alignedPoints(bench, {}).empty());
}
