// The Alpaca bars client against a loopback server that answers like the real service, with
// a fake clock so pacing and back-off never sleep.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <clocale>
#include <ctime>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "marketdata/AlpacaCandleProvider.h"
#include "marketdata/AlpacaWireFormat.h"
#include "marketdata/HistoricalCandleCache.h"
#include "marketdata/HistoryDownloadRun.h"
#include "marketdata/MarketDataServiceHealth.h"
#include "marketdata/ShippedCandleSeeding.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"
#include "platform/NewYorkTime.h"
#include "platform/ThreadSanitizer.h"
#include "support/Gzip.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeClock.h"

using namespace quillex::marketdata;
using quillex::platform::FakeClock;
using quillex::platform::HttpTransportError;
using quillex::platform::NewYorkTime;
using quillex::testing::LoopbackServer;

using quillex::testing::gzip;

namespace {

double ny(int y, unsigned mo, unsigned d, int h, int mi, int s = 0) {
    return static_cast<double>(NewYorkTime::fromLocal(y, mo, d, h, mi, s));
}

// `count` bar times every `step` minutes from 09:30 New York time on one day.
std::vector<double> sessionTimes(int y, unsigned mo, unsigned d, int count, int step = 1) {
    // Nothing here stops at the closing bell or looks at the weekday: 390 one-minute steps fill
    // 09:30 to 15:59, and a larger product of count and step runs on past the close. With the
    // default step, 150 bars end at 11:59.
    std::vector<double> out;
    for (int i = 0; i < count; ++i) out.push_back(ny(y, mo, d, 9, 30) + i * step * 60.0);
    return out;
}

// std::to_string gives six decimals (100 becomes 100.000000) and takes its decimal separator from
// the C locale, so a page has to be built while that separator is a point. The volume is fixed at
// 1200, against 1000 in candlesAt.
std::string barJson(double t, double price = 100) {
    const std::string p = std::to_string(price);
    return R"({"t":")" + alpacaRequestTime(t) + R"(","o":)" + p + R"(,"h":)" + p + R"(,"l":)" + p +
           R"(,"c":)" + p + R"(,"v":1200,"n":5,"vw":)" + p + "}";
}

// An empty nextToken becomes a JSON null, which ends the paging; any other text is quoted as it
// stands, without escaping. Empty times give an empty bars array, the answer for a range with no
// new bars.
std::string page(const std::vector<double>& times, const std::string& nextToken = "",
                 double price = 100) {
    std::string bars;
    for (double t : times) bars += (bars.empty() ? "" : ",") + barJson(t, price);
    const std::string token = nextToken.empty() ? "null" : "\"" + nextToken + "\"";
    return R"({"bars":[)" + bars + R"(],"symbol":"AAPL","next_page_token":)" + token + "}";
}

std::vector<double> timesOf(const std::vector<Candlestick>& candles) {
    std::vector<double> out;
    for (const auto& c : candles) out.push_back(c.timestamp);
    return out;
}

std::vector<Candlestick> candlesAt(const std::vector<double>& times, double price = 100) {
    std::vector<Candlestick> out;
    for (double t : times) out.push_back(Candlestick::make(price, price, price, price, t, 1000));
    return out;
}

// One request as the server saw it. The raw query and the key order are kept beside the decoded
// map because the map sorts its keys and hides how a value was encoded.
struct Served {
    std::string path;
    std::vector<std::string> queryKeys;  // in the order sent
    std::string rawQuery;
    std::map<std::string, std::string> params;  // decoded
    std::string keyID, secretKey;
    double at = 0;  // fake-clock time of arrival
};

struct Reply {
    int status = 200;
    std::string body;
};

struct Status {
    std::string text;
    double fraction;
    bool onMain;
};

// What the libcurl client says of each failure (an unlisted one reads like a time-out).
std::string transportText(HttpTransportError error) {
    // Tests find these sentences again inside larger texts, for example in "Alpaca busy (The
    // request timed out.) — retry 1/4…" and in the health snapshot's reason, so the wording has to
    // match there.
    switch (error) {
        case HttpTransportError::cannotConnect:
            return "Could not connect to the server.";
        case HttpTransportError::connectTimedOut:
            return "The connection to the server timed out.";
        case HttpTransportError::cannotFindHost:
            return "A server with the specified hostname could not be found.";
        case HttpTransportError::notConnectedToInternet:
            return "The Internet connection appears to be offline.";
        case HttpTransportError::stalled:
            return "The server sent less than 1024 bytes a second for 15 s; the download was "
                   "stopped.";
        case HttpTransportError::connectionLost:
            return "The network connection was lost.";
        default:
            return "The request timed out.";
    }
}

// Fails the first requests with the given transport errors, then passes the rest on.
class FlakyTransport final : public quillex::platform::HttpClient {
public:
    // The failures are used up front first, one per request. When the queue is empty the transport
    // passes everything on, so a retry after a single listed failure reaches the loopback server.
    FlakyTransport(std::shared_ptr<HttpClient> inner, std::deque<HttpTransportError> failures)
        : inner_(std::move(inner)), failures_(std::move(failures)) {}
    quillex::platform::HttpResult perform(const quillex::platform::HttpRequest& request) override {
        {
            // The lock covers the queue and ends before inner_->perform, so a slow request does
            // not hold up another thread's. performed is atomic as well because tests read it
            // without this lock.
            std::lock_guard lock(mutex_);
            ++performed;
            if (!failures_.empty()) {
                quillex::platform::HttpResult r;
                r.error = failures_.front();
                r.errorDescription = transportText(r.error);
                failures_.pop_front();
                return r;
            }
        }
        return inner_->perform(request);
    }
    std::atomic<int> performed{0};  // requests asked of this transport, failed or passed on

private:
    std::shared_ptr<HttpClient> inner_;
    std::mutex mutex_;
    std::deque<HttpTransportError> failures_;
};

// Runs a real provider and curl client against an in-process server, on a fake shared clock. A
// test scripts replies and calls history; the server handler records each request in served and
// takes one reply for it, and the test then compares requests, sleeps, statuses and result.
// statuses has no lock: it is filled and read on the main thread.
class AlpacaProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock gets its time before it becomes the shared one, so nothing reads an unset now.
        // Likewise the route is registered before server.start(), so no request can arrive without
        // a handler.
        clock.setNow(
            quillex::platform::WallTime(std::chrono::seconds(static_cast<long long>(now0))));
        quillex::platform::Clock::setShared(&clock);
        cache.setShippedCandlesFolder(shippedDir.path());
        server.server().Get(R"(/v2/stocks/([^/]+)/bars)", [this](const httplib::Request& req,
                                                                 httplib::Response& res) {
            Served s;
            s.path = req.path;
            const auto q = req.target.find('?');
            s.rawQuery = q == std::string::npos ? "" : req.target.substr(q + 1);
            std::size_t pos = 0;
            while (pos < s.rawQuery.size()) {
                auto amp = s.rawQuery.find('&', pos);
                if (amp == std::string::npos) amp = s.rawQuery.size();
                const std::string item = s.rawQuery.substr(pos, amp - pos);
                s.queryKeys.push_back(item.substr(0, item.find('=')));
                pos = amp + 1;
            }
            for (const auto& [k, v] : req.params) s.params[k] = v;
            s.keyID = req.get_header_value("APCA-API-KEY-ID");
            s.secretKey = req.get_header_value("APCA-API-SECRET-KEY");
            s.at = std::chrono::duration<double>(clock.now().time_since_epoch()).count();
            // The answer when a test has scripted too few replies. A 500 is retried, so an
            // unplanned request shows up as extra requests and sleeps and finally as an error with
            // this text.
            Reply reply{500, "no reply scripted"};
            std::string retryAfter;
            {
                // Recording the request and taking its reply happen under one lock, so the order
                // of served matches the order in which replies were handed out, even with two
                // requests in flight.
                std::lock_guard lock(mutex);
                served.push_back(s);
                if (!replies.empty()) {
                    reply = replies.front();
                    replies.pop_front();
                }
                // One entry goes with each request, whatever its status, so a test that needs the
                // header on a later answer must put an empty string before it.
                if (!retryAfters.empty()) {
                    retryAfter = retryAfters.front();
                    retryAfters.pop_front();
                }
            }
            if (!retryAfter.empty()) res.set_header("Retry-After", retryAfter);
            res.status = reply.status;
            res.set_content(reply.body, "application/json");
        });
        server.start();
    }

    void TearDown() override {
        // Queued cache work is finished while the fake clock is still shared. The clock is a
        // member of the fixture, so the shared pointer must be cleared before the fixture is
        // destroyed, or later code would read a dead object.
        cache.waitForQueuedWork();
        quillex::platform::Clock::setShared(nullptr);
    }

    // Appends, so several calls build one sequence and unused replies wait for the next request.
    // The table tests use replies.assign instead, which drops what an earlier case left.
    void script(std::initializer_list<Reply> rs) {
        std::lock_guard lock(mutex);
        replies.insert(replies.end(), rs.begin(), rs.end());
    }
    std::vector<Served> requests() {
        std::lock_guard lock(mutex);
        return served;
    }

    // The provider gets a function, not a pair of keys, so setKeys changes what an existing
    // provider reads on its next request. The lock is needed because that read may happen on the
    // provider's work queue.
    AlpacaKeySource keySource() {
        return [this] {
            std::lock_guard lock(mutex);
            return keys;
        };
    }
    void setKeys(AlpacaKeyPair k) {
        std::lock_guard lock(mutex);
        keys = std::move(k);
    }

    // The loopback server speaks plain http, which the client has to be told to accept. The
    // provider has its own check on the address, tested in
    // RefusesUnsafeRequestsWithoutSendingThem.
    std::shared_ptr<quillex::platform::HttpClient> loopbackClient() {
        return quillex::platform::makeCurlHttpClient({.allowLoopbackHttp = true});
    }

    // Providers made in one test share the fixture's cache, health and key source, so a second
    // provider sees what the first has saved. client and baseUrl replace the loopback ones when a
    // test needs failures or another server.
    AlpacaCandleProvider provider(std::shared_ptr<quillex::platform::HttpClient> client = nullptr,
                                  std::string baseUrl = "") {
        AlpacaCandleProvider::Options options;
        options.baseUrl = baseUrl.empty() ? server.baseUrl() : baseUrl;
        options.cache = &cache;
        options.health = &health;
        return AlpacaCandleProvider(keySource(), client ? client : loopbackClient(), options);
    }

    // Turns the asynchronous fetchHistory into a call that returns its result. The main thread
    // blocks in future.get(), so status texts posted to it wait in the event queue until
    // processEvents below.
    CandleResult<CandleHistory> history(AlpacaCandleProvider& p, const std::string& symbol,
                                        const std::string& tf, int months) {
        std::promise<CandleResult<CandleHistory>> promise;
        auto future = promise.get_future();
        std::atomic<int> calls{0};
        p.fetchHistory(
            symbol, tf, months,
            [&](CandleResult<CandleHistory> r) {
                // A second set_value would throw std::future_error on the provider's thread, so
                // further calls are just counted and reported by the check below.
                if (calls++ == 0) promise.set_value(std::move(r));
            },
            recordStatus());
        auto result = future.get();
        // Passing an empty block through the provider's queue lets the work of this request end
        // before calls is read, and before the locals that the completion holds by reference go
        // away.
        AlpacaCandleProvider::workQueue().sync([] {});
        EXPECT_EQ(calls.load(), 1) << "the completion runs exactly once";
        QCoreApplication::processEvents();  // deliver the statuses posted to the main thread
        return result;
    }

    // The request's status handler: what it hears goes to `statuses`, on the main thread.
    CandleFetchStatusHandler recordStatus() {
        // push_back runs without a lock, which holds as long as the provider delivers statuses on
        // the main thread. The recorded isMainThread lets tests check that rule.
        return [this](const std::string& text, double fraction) {
            statuses.push_back({text, fraction, quillex::platform::isMainThread()});
        };
    }

    // Saves a window through the cache and waits until it is on disk.
    void seedCache(const std::string& symbol, const std::string& tf, int months,
                   const std::vector<double>& times) {
        // Seeded candles are priced 50 and served bars 100 by default, so a test can tell cached
        // from downloaded bars. A failed ASSERT leaves this helper, not the calling test.
        cache.saveCachedCandles(symbol, tf, months, candlesAt(times, 50));
        cache.waitForQueuedWork();
        ASSERT_TRUE(cache.readCachedWindow(symbol, tf, months)) << "seeded window must be readable";
    }

    // Lists each sleep since the fixture's clock was made; it is not cleared between requests.
    // Tests with several downloads therefore compare running totals or put a separate FakeClock in
    // place for each case.
    std::vector<double> sleepSeconds() const {
        std::vector<double> out;
        for (auto d : clock.sleeps()) out.push_back(std::chrono::duration<double>(d).count());
        return out;
    }

    // Wednesday 6 March 2024, 18:00 New York time (after the close, before the DST change).
    const double now0 = ny(2024, 3, 6, 18, 0);
    FakeClock clock;
    quillex::testing::TempDir dir;
    quillex::testing::TempDir shippedDir;
    HistoricalCandleCache cache{dir.path()};
    LoopbackServer server;
    // Guards replies, retryAfters, served and keys, which the test shares with the server's and
    // the provider's threads.
    std::mutex mutex;
    std::deque<Reply> replies;
    std::deque<std::string> retryAfters;  // Retry-After of the next answers ("" for none)
    std::vector<Served> served;
    MarketDataServiceHealth health;
    AlpacaKeyPair keys{"key-id-1", "secret-1"};
    std::vector<Status> statuses;
};

}  // namespace

// Two cards' downloads in flight at once: each request's texts reach its own handler and
// never the other's (a card must not read another symbol's download).
TEST_F(AlpacaProviderTest, EachRequestsStatusesReachOnlyItsOwnHandler) {
    const std::vector<double> bars = sessionTimes(2024, 3, 5, 150);
    script({{200, page(bars)}, {200, page(bars)}});
    auto p = provider();
    const std::vector<std::string> symbols = {"TECL", "MCD"};
    std::map<std::string, std::vector<std::string>> heard;
    // Sized in advance and never resized: the completions hold a reference to the vector and an
    // index, and may run while the loop still starts the next download.
    std::vector<std::promise<bool>> done(symbols.size());
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        p.fetchHistory(
            symbols[i], "5m", 12,
            [&done, i](CandleResult<CandleHistory> r) { done[i].set_value(r.ok()); },
            [&heard, symbol = symbols[i]](const std::string& text, double) {
                heard[symbol].push_back(text);
            });
    }
    // Waiting on futures does not run the event loop, so no status handler runs here; the texts
    // land in heard, which has no lock, once processEvents runs on this thread.
    for (auto& d : done) {
        auto f = d.get_future();
        ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready)
            << "a download never completed";
        EXPECT_TRUE(f.get());
    }
    AlpacaCandleProvider::workQueue().sync([] {});
    QCoreApplication::processEvents();
    for (const std::string& symbol : symbols) {
        SCOPED_TRACE(symbol);
        const std::vector<std::string> want = {
            "Checking " + symbol + " 5m cache…",
            "Downloading 12M of " + symbol + " 5m from Alpaca…",
            "Downloaded 150 5m bars for " + symbol + "…",
        };
        EXPECT_EQ(heard[symbol], want);
    }
}

TEST_F(AlpacaProviderTest, PagedFullDownloadIsPacedOrderedAndReturnsTheSavedWindow) {
    // A bar a year old (inside the 12 calendar months asked for, outside the 360-day window
    // that is saved), a bar outside the session, a broken bar, then three pages of bars.
    const double old = ny(2023, 3, 7, 10, 0);
    const std::vector<double> day1 = sessionTimes(2024, 3, 4, 50);
    const std::vector<double> day2 = sessionTimes(2024, 3, 5, 60);
    const std::vector<double> day3 = sessionTimes(2024, 3, 6, 50);
    // The token holds characters that mean something in a query, so it shows whether the client
    // encodes it. The three extra bars go in directly after the first '[', ahead of day1.
    std::string page1 = page(day1, "abc+/=");
    page1.replace(page1.find("[") + 1, 0,
                  barJson(old) + "," + barJson(ny(2024, 3, 4, 16, 0)) +
                      R"(,{"t":"2024-03-04T15:00:00Z","o":1},)");
    script({{200, page1}, {200, page(day2, "p2")}, {200, page(day3)}});

    auto p = provider();
    // The symbol is lower case: the request path and the cache use AAPL, as the checks below show,
    // while the status texts keep it as it was given.
    auto result = history(p, "aapl", "5m", 12);
    ASSERT_TRUE(result.ok()) << result.error().description;

    // old is missing from the expected list: 7 March 2023 lies 365 days before now, outside the
    // 360 days saved. It still counts in the status texts, which say 51 after a first page with 50
    // bars of day1.
    std::vector<double> expected = day1;
    expected.insert(expected.end(), day2.begin(), day2.end());
    expected.insert(expected.end(), day3.begin(), day3.end());
    EXPECT_EQ(timesOf(result.value().candles), expected);
    EXPECT_FALSE(result.value().fromCache);
    EXPECT_FALSE(result.value().gapFilled);
    EXPECT_EQ(result.value().candles.front().volume, 1200);

    const auto reqs = requests();
    ASSERT_EQ(reqs.size(), 3u);
    // The requested range ends 960 s (16 minutes) before now: 18:00 becomes 17:44 New York time,
    // which is 22:44 UTC in winter, the time of day seen in start below.
    const double cutoff = now0 - 960;
    const std::vector<std::string> order = {"timeframe",  "start", "end", "limit",
                                            "adjustment", "feed",  "sort"};
    for (std::size_t i = 0; i < reqs.size(); ++i) {
        const Served& r = reqs[i];
        EXPECT_EQ(r.path, "/v2/stocks/AAPL/bars");
        // page_token comes last and from the second request on; the other parameters must be the
        // same on each page so that the token still belongs to the same query.
        std::vector<std::string> keys = order;
        if (i > 0) keys.push_back("page_token");
        EXPECT_EQ(r.queryKeys, keys) << i;
        EXPECT_EQ(r.params.at("timeframe"), "5Min");
        EXPECT_EQ(r.params.at("start"),
                  "2023-03-06T22:44:00Z");  // 12 calendar months before the cutoff
        EXPECT_EQ(r.params.at("end"), alpacaRequestTime(cutoff));
        EXPECT_EQ(r.params.at("limit"), "10000");
        EXPECT_EQ(r.params.at("adjustment"), "all");
        EXPECT_EQ(r.params.at("feed"), "sip");
        EXPECT_EQ(r.params.at("sort"), "asc");
        EXPECT_EQ(r.keyID, "key-id-1");
        EXPECT_EQ(r.secretKey, "secret-1");
    }
    // The token arrives intact: "+" encoded so it is not read as a space.
    EXPECT_NE(reqs[1].rawQuery.find("page_token=abc%2B%2F%3D"), std::string::npos)
        << reqs[1].rawQuery;
    EXPECT_EQ(reqs[1].params.at("page_token"), "abc+/=");
    EXPECT_EQ(reqs[2].params.at("page_token"), "p2");
    // The fake sleep moves the clock, so pacing shows as the distance between arrivals. A double
    // near 1.7 billion seconds has steps of about 0.24 microseconds, hence a tolerance of one
    // microsecond in place of equality.
    EXPECT_NEAR(reqs[1].at - reqs[0].at, 0.35, 1e-6);
    EXPECT_NEAR(reqs[2].at - reqs[1].at, 0.35, 1e-6);
    EXPECT_EQ(sleepSeconds(), (std::vector<double>{0.35, 0.35}));

    std::vector<std::pair<std::string, double>> seen;
    for (const Status& s : statuses) {
        EXPECT_TRUE(s.onMain) << s.text;
        seen.emplace_back(s.text, s.fraction);
    }
    // The fraction is 0.05 plus the bars so far divided by 220,000: 51 bars give about 0.05023.
    // The counts 51, 111 and 161 include the year-old bar but neither the 16:00 bar nor the broken
    // one.
    const std::vector<std::pair<std::string, double>> want = {
        {"Checking aapl 5m cache…", 0.04},
        {"Downloading 12M of aapl 5m from Alpaca…", 0.05},
        {"Downloaded 51 5m bars for aapl…", 51 / 220'000.0 + 0.05},
        {"Downloaded 111 5m bars for aapl…", 111 / 220'000.0 + 0.05},
        {"Downloaded 161 5m bars for aapl…", 161 / 220'000.0 + 0.05},
    };
    EXPECT_EQ(seen, want);

    // What was returned is what was saved, and what the next run gets from the cache.
    cache.waitForQueuedWork();
    // Asks in upper case and still finds what the lower-case request saved. The last bar, 10:19 on
    // the same day, is well inside the 36 hours for which a cache counts as fresh.
    auto again = history(p, "AAPL", "5m", 12);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again.value().fromCache);
    EXPECT_EQ(timesOf(again.value().candles), expected);
    EXPECT_EQ(requests().size(), 3u) << "a fresh cache makes no request";
}

// Each row scripts the answers for one download and expects its requests, waits and outcome. Waits
// start at 1.5 s and double, 1.5, 3, 6, 12, for at most four retries; the fifth failure ends the
// request without another wait. 429 and 503 are retried; 401, 501 and an unreadable 200 are not.
TEST_F(AlpacaProviderTest, RetriesBackOffAndGiveUpPerPage) {
    const std::string bars = page(sessionTimes(2024, 3, 6, 120));
    struct Case {
        const char* name;
        const char* symbol;  // one per case: a success fills the cache for its symbol
        std::vector<Reply> replies;
        std::size_t requests;
        std::vector<double> sleeps;
        std::optional<std::string> error;  // description, when the request fails
    };
    const Case cases[] = {
        {"429 four times, then 200",
         "RA",
         {{429, "x"}, {429, "x"}, {429, "x"}, {429, "x"}, {200, bars}},
         5,
         {1.5, 3, 6, 12},
         std::nullopt},
        {"429 five times",
         "RB",
         {{429, "x"}, {429, "x"}, {429, "x"}, {429, "x"}, {429, " too many requests\n"}},
         5,
         {1.5, 3, 6, 12},
         "Alpaca returned 429: too many requests"},
        {"401 is not retried",
         "RC",
         {{401, "{\"message\": \"forbidden.\"}\n"}},
         1,
         {},
         "Alpaca key refused — check the keys in Connect Alpaca"},
        {"501 is not retried", "RD", {{501, "nope"}}, 1, {}, "Alpaca returned 501: nope"},
        {"503 then 200", "RE", {{503, ""}, {200, bars}}, 2, {1.5}, std::nullopt},
        {"200 with a body that is not JSON",
         "RF",
         {{200, "<html>"}},
         1,
         {},
         "Could not parse the response from Alpaca."},
        {"200 with a JSON array",
         "RG",
         {{200, "[]"}},
         1,
         {},
         "Could not parse the response from Alpaca."},
        {"200 with no bars at all",
         "MSFT",
         {{200, "{}"}},
         1,
         {},
         "Alpaca returned no bars for MSFT."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(mutex);
            served.clear();
            replies.assign(c.replies.begin(), c.replies.end());
        }
        // A clock per case makes sleeps start empty. It takes over the fixture's time, so the
        // scripted bars of 6 March stay inside the requested month.
        FakeClock local;
        local.setNow(clock.now());
        quillex::platform::Clock::setShared(&local);
        auto p = provider();
        auto result = history(p, c.symbol, "15m", 1);
        // Put back before the checks: a failing ASSERT returns from the test, and the shared
        // pointer must not be left on a local that is going away.
        quillex::platform::Clock::setShared(&clock);
        EXPECT_EQ(requests().size(), c.requests);
        std::vector<double> slept;
        for (auto d : local.sleeps()) slept.push_back(std::chrono::duration<double>(d).count());
        EXPECT_EQ(slept, c.sleeps);
        if (c.error) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().description, *c.error);
        } else {
            ASSERT_TRUE(result.ok()) << result.error().description;
            EXPECT_EQ(result.value().candles.size(), 120u);
        }
    }
}

TEST_F(AlpacaProviderTest, RetryLineWritesTheWaitWithAPointUnderAnyLocale) {
    // The application runs under the user's locale, where printf would write "1,5". (The
    // scripted page is written first: its own number texts follow the locale too.)
    script({{429, "x"}, {503, "x"}, {200, page(sessionTimes(2024, 3, 6, 120))}});
    // With a null pointer setlocale reports the current locale without changing it. The text is
    // copied because a later setlocale call may overwrite the returned buffer.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
        std::setlocale(LC_NUMERIC, "de_DE.utf8") == nullptr)
        GTEST_SKIP() << "no German locale installed";
    auto p = provider();
    ::testing::internal::CaptureStdout();
    // The first answer, 429, and the second, 503, give waits of 1.5 s and 3 s. The retry count
    // runs on across different statuses, which is why the second line says 2/4.
    auto r = history(p, "AAPL", "5m", 1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Restored before the ASSERT, since an early return would leave the German format to the tests
    // that run after this one.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(r.ok()) << r.error().description;
    EXPECT_NE(out.find("⏳ Alpaca retry 1/4 for AAPL 5m after HTTP 429 — wait 1.5s\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("⏳ Alpaca retry 2/4 for AAPL 5m after HTTP 503 — wait 3.0s\n"),
              std::string::npos)
        << out;
}

TEST_F(AlpacaProviderTest, RetryCountStartsAgainOnEveryPage) {
    // Seven failures in all, three on the first page and four on the second. One count for the
    // whole download would give up at the fifth; counted per page, both stay within four retries.
    script({{429, ""},
            {429, ""},
            {429, ""},
            {200, page(sessionTimes(2024, 3, 5, 60), "next")},
            {500, ""},
            {500, ""},
            {500, ""},
            {500, ""},
            {200, page(sessionTimes(2024, 3, 6, 60))}});
    auto p = provider();
    auto result = history(p, "AAPL", "5m", 1);
    ASSERT_TRUE(result.ok()) << result.error().description;
    EXPECT_EQ(result.value().candles.size(), 120u);
    // 1.5, 3, 6 belong to the first page, 0.35 is the normal pacing before the second, and then
    // the back-off begins again at 1.5.
    EXPECT_EQ(sleepSeconds(), (std::vector<double>{1.5, 3, 6, 0.35, 1.5, 3, 6, 12}));
    const auto reqs = requests();
    ASSERT_EQ(reqs.size(), 9u);
    // Requests 0 to 3 ask for the first page and 4 to 8 for the second: each retry carries the
    // token of the page it repeats.
    for (std::size_t i = 4; i < 9; ++i) EXPECT_EQ(reqs[i].params.at("page_token"), "next") << i;
    EXPECT_EQ(reqs[3].params.count("page_token"), 0u) << "a retry repeats the same page";
}

TEST_F(AlpacaProviderTest, TransientTransportErrorsAreRetriedOthersAreNot) {
    script({{200, page(sessionTimes(2024, 3, 6, 120))}});
    auto flaky = std::make_shared<FlakyTransport>(
        loopbackClient(), std::deque<HttpTransportError>{HttpTransportError::timedOut,
                                                         HttpTransportError::connectionLost});
    auto p = provider(flaky);
    auto result = history(p, "AAPL", "5m", 1);
    ASSERT_TRUE(result.ok()) << result.error().description;
    EXPECT_EQ(sleepSeconds(), (std::vector<double>{1.5, 3}));
    EXPECT_EQ(statuses[2].text, "Alpaca busy (The request timed out.) — retry 1/4…");

    // A TLS failure ends the request at the first attempt. sleepSeconds counts from the start of
    // the test, so the 2 expected below are the waits of the download before.
    auto tls = std::make_shared<FlakyTransport>(
        loopbackClient(),
        std::deque<HttpTransportError>{HttpTransportError::secureConnectionFailed});
    auto q = provider(tls);
    auto failed = history(q, "MSFT", "5m", 1);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().domain, kUrlErrorDomain);
    EXPECT_EQ(failed.error().code, url_error::secureConnectionFailed);
    EXPECT_EQ(sleepSeconds().size(), 2u) << "no retry after a TLS failure";
}

// What takes a run offline is exactly what the HTTP client calls a failure to connect, also
// after the failure has become a URL error (and for the run's own "offline" stop).
TEST(AlpacaTransportErrors, UnreachableMeansTheClientsConnectFailures) {
    // Walks the enumerators by number up to other, so an error added before it is checked without
    // a change here; this needs other to stay the last one.
    for (int e = 0; e <= static_cast<int>(HttpTransportError::other); ++e) {
        const auto transport = static_cast<HttpTransportError>(e);
        EXPECT_EQ(isUnreachableServiceError(urlError(transport, "x")),
                  quillex::platform::isConnectFailure(transport))
            << e;
    }
    EXPECT_TRUE(isUnreachableServiceError(
        CandleRequestError{std::string(kUrlErrorDomain), url_error::notConnectedToInternet, "x"}));
    EXPECT_FALSE(isUnreachableServiceError(
        CandleRequestError{"AlpacaError", url_error::cannotConnectToHost, "x"}));
}

TEST_F(AlpacaProviderTest, AnOversizedBarsPageFailsTheRequestWithoutARetry) {
    // 40 << 20 is 41,943,040 bytes of spaces, above the 32 MB limit. The size error must come out,
    // not the parse error that blank text would give, and the page must not be asked for again.
    script({{200, std::string(40 << 20, ' ')}});
    auto p = provider();
    auto failed = history(p, "AAPL", "5m", 1);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().domain, kUrlErrorDomain);
    EXPECT_EQ(failed.error().code, url_error::dataLengthExceedsMaximum);
    EXPECT_EQ(failed.error().description,
              "The server's response was larger than 32 MB; the download was stopped.");
    EXPECT_TRUE(sleepSeconds().empty());
    EXPECT_EQ(requests().size(), 1u);
}

// What the download may add to the resident size: 200 MB, and more in the sanitizer builds,
// where freed memory stays resident in quarantine and shadow memory multiplies the rest (the
// server's pages live in this process too).
#if defined(__SANITIZE_ADDRESS__) || defined(QUILLEX_THREAD_SANITIZER)
constexpr long kResidentBound = 512L << 20;
#else
constexpr long kResidentBound = 200L << 20;
#endif

// The resident size of this process, sampled every few milliseconds while it runs.
class ResidentPeak {
public:
    // base_ is read before the sampling thread starts, so growth is measured from the moment of
    // construction. What a test allocates earlier is part of the base and does not count.
    ResidentPeak()
        : base_(resident()), thread_([this] {
              while (!stop_) {
                  peak_ = std::max(peak_.load(), resident());
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~ResidentPeak() { finish(); }
    // How far above the start the resident size went.
    long growthBytes() {
        // Stops the sampling first, so the peak no longer changes while it is read; growth after
        // this call is not seen. The lower limit of 0 covers a peak below the base, such as a
        // peak_ still at 0 because no sample was taken.
        finish();
        return std::max(0L, peak_.load() - base_);
    }

private:
    static long resident() {
        // The first two numbers in statm are the total and the resident size, counted in pages, so
        // the second times the page size gives bytes.
        std::ifstream statm("/proc/self/statm");
        long pages = 0, residentPages = 0;
        statm >> pages >> residentPages;
        return residentPages * ::sysconf(_SC_PAGESIZE);
    }
    void finish() {
        stop_ = true;
        // growthBytes and the destructor both come here; after the first join the thread is no
        // longer joinable, so the second call does nothing more.
        if (thread_.joinable()) thread_.join();
    }
    const long base_;
    std::atomic<long> peak_{0};
    std::atomic<bool> stop_{false};
    // Declared last because members are initialised in declaration order: the thread reads stop_
    // and writes peak_ at once, so both must exist before it starts.
    std::thread thread_;
};

// Servers that page without end: fat pages (each under the page cap) with a fresh token, thin
// pages with a fresh token, and one token over and over. Each download stops with an error,
// saves nothing and stays far below 200 MB resident. (Each server gives up after a while, so
// a client without a bound ends too, with candles.)
TEST_F(AlpacaProviderTest, PagingThatNeverEndsStopsWithAnErrorAndSavesNothing) {
    const std::vector<double> times = sessionTimes(2024, 3, 1, 390);
    std::string fatBars;
    // Whole rounds of the same 390 bars are added until 19.8 million characters are reached, so a
    // page ends a little above that and below the 32 MB page limit: the size check on one page
    // does not stop these downloads.
    while (fatBars.size() < 19'800'000)
        for (double t : times) fatBars += (fatBars.empty() ? "" : ",") + barJson(t);
    const std::string thinBars = barJson(times[0]);
    struct Case {
        const char* what;
        const std::string* bars;
        bool freshTokens;
        int serverGivesUpAfter;
        const char* error;
    };
    const Case cases[] = {
        {"fat pages", &fatBars, true, 40, "sent more pages than the requested range can hold"},
        {"thin pages", &thinBars, true, 2000, "sent more pages than the requested range can hold"},
        {"a repeated token", &thinBars, false, 2000, "repeated a page token"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer pager;
        std::atomic<int> pages{0};
        pager.server().Get(
            R"(/v2/stocks/([^/]+)/bars)", [&](const httplib::Request&, httplib::Response& res) {
                // n starts at 1. Below the give-up count the token is "page-1", "page-2" and so
                // on, or "again" each time; from that count on it is null, which ends the paging.
                const int n = ++pages;
                const std::string token = n >= c.serverGivesUpAfter ? "null"
                                          : c.freshTokens ? "\"page-" + std::to_string(n) + "\""
                                                          : "\"again\"";
                res.set_content(R"({"bars":[)" + *c.bars + R"(],"next_page_token":)" + token + "}",
                                "application/json");
            });
        pager.start();
        auto p = provider(nullptr, pager.baseUrl());
        ::testing::internal::CaptureStdout();
        // Starts after the page texts and the server exist, so the growth it finds is that of the
        // download, including the server's copies of the pages.
        ResidentPeak resident;
        const auto result = history(p, "AAPL", "5m", 1);
        const long growth = resident.growthBytes();
        const std::string console = ::testing::internal::GetCapturedStdout();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code, url_error::dataLengthExceedsMaximum);
        EXPECT_EQ(result.error().description, std::string("Alpaca ") + c.error +
                                                  " for AAPL 5m; the download was stopped and "
                                                  "nothing was saved.");
        EXPECT_NE(console.find(std::string("❌ Alpaca ") + c.error), std::string::npos) << console;
        EXPECT_LE(pages.load(), 4);  // one month of 5-minute bars fits in one page
        EXPECT_LT(growth, kResidentBound);
        // A save would be queued work, so the queue is emptied before the folder is looked at. All
        // three cases use the same symbol, which works because nothing is saved.
        cache.waitForQueuedWork();
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

// A damaged window is served again by the same request when the install ships it; one it
// does not ship is said to be damaged, not missing.
TEST_F(AlpacaProviderTest, ADamagedWindowIsRestoredOrSaidToBeSetAside) {
    setKeys({});
    std::string json;
    // Only the 12-month AAPL window is shipped. MSFT gets the same damage below but has no copy to
    // restore from.
    ASSERT_TRUE(
        encodeCachedWindow(json, "AAPL", "5m", 12, now0, candlesAt(sessionTimes(2024, 3, 6, 200))));
    ASSERT_TRUE(quillex::platform::writeFileAtomically(shippedDir.path() / "AAPL_5m_12M.json.gz",
                                                       gzip(json)));
    for (const char* symbol : {"AAPL", "MSFT"})
        ASSERT_TRUE(quillex::platform::writeFileAtomically(
            dir.path() / (std::string(symbol) + "_5m_12M.json"), "{\"symbol\":"));
    auto p = provider();
    ::testing::internal::CaptureStdout();
    const auto restored = history(p, "AAPL", "5m", 12);
    const auto setAside = history(p, "MSFT", "5m", 12);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(restored.ok());
    EXPECT_EQ(restored.value().candles.size(), 200u);
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [](const Status& s) {
        return s.text == "Cached AAPL 5m history was damaged — restored the shipped copy";
    }));
    ASSERT_FALSE(setAside.ok());
    EXPECT_EQ(setAside.error().description,
              "The cached MSFT 5m history was damaged and has been set aside. Add an Alpaca API "
              "key to download it again.");
    EXPECT_TRUE(requests().empty());
}

TEST_F(AlpacaProviderTest, RefusesUnsafeRequestsWithoutSendingThem) {
    script({{200, page(sessionTimes(2024, 3, 6, 120))}});
    // Keys never travel over plain http to another machine, whatever the client allows.
    auto remote = provider(nullptr, "http://example.com");
    auto r = history(remote, "AAPL", "5m", 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, url_error::unsupportedURL);

    // A symbol that would change the request path is refused before any request.
    auto p = provider();
    // Left in the path, "../v2/account" and "A/B" would name another resource, "?" would start the
    // query early, and an empty symbol would leave a gap in the path.
    for (const char* symbol : {"../v2/account", "A/B", "AAPL?x=1", ""}) {
        auto bad = history(p, symbol, "5m", 1);
        ASSERT_FALSE(bad.ok()) << symbol;
        EXPECT_EQ(bad.error().code, url_error::badURL) << symbol;
    }
    EXPECT_TRUE(requests().empty());

    setKeys({"", ""});
    auto noKeys = history(p, "AAPL", "5m", 1);
    ASSERT_FALSE(noKeys.ok());
    EXPECT_EQ(noKeys.error(), AlpacaError::missingCredentials().requestError());
    setKeys({"k", "s"});
    // A range of no months holds nothing, so the request ends as one without bars and the server
    // is not asked.
    auto noMonths = history(p, "AAPL", "5m", 0);
    ASSERT_FALSE(noMonths.ok());
    EXPECT_EQ(noMonths.error().description, "Alpaca returned no bars for AAPL.");
    EXPECT_TRUE(requests().empty());
}

TEST_F(AlpacaProviderTest, FreshnessBoundDecidesBetweenHitAndGapFill) {
    const std::vector<double> times = sessionTimes(2024, 3, 1, 150);
    seedCache("AAPL", "5m", 1, times);
    const double last = times.back();
    auto p = provider();

    // 129'600 s is 36 hours. Exactly that age after the last bar is still a hit; the next block
    // moves one second further and gets a gap fill.
    clock.setNow(
        quillex::platform::WallTime(std::chrono::seconds(static_cast<long long>(last + 129'600))));
    auto hit = history(p, "AAPL", "5m", 1);
    ASSERT_TRUE(hit.ok());
    EXPECT_TRUE(hit.value().fromCache);
    EXPECT_EQ(timesOf(hit.value().candles), times);
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(statuses.back().text, "Cache hit · 150 candles");

    clock.setNow(
        quillex::platform::WallTime(std::chrono::seconds(static_cast<long long>(last + 129'601))));
    script({{200, page({})}});
    auto stale = history(p, "AAPL", "5m", 1);
    ASSERT_TRUE(stale.ok());
    ASSERT_EQ(requests().size(), 1u);
    // The gap fill starts one second after the last cached bar, so that bar is not asked for
    // again, and it ends 960 s before now like a full download.
    EXPECT_EQ(requests()[0].params.at("start"), alpacaRequestTime(last + 1));
    EXPECT_EQ(requests()[0].params.at("end"), alpacaRequestTime(last + 129'601 - 960));
    // Zero new bars keep the cache as it is.
    EXPECT_TRUE(stale.value().fromCache);
    EXPECT_FALSE(stale.value().gapFilled);
    EXPECT_EQ(timesOf(stale.value().candles), times);
    EXPECT_EQ(statuses.back().text, "Cache still current · 150 candles");
}

TEST_F(AlpacaProviderTest, StaleCacheWithoutKeysOrWithABusyServiceIsServed) {
    // 20 February is fifteen days back, past the 36 hours but inside the one-month window, so the
    // cache is stale and still usable.
    const std::vector<double> times = sessionTimes(2024, 2, 20, 150);
    seedCache("AAPL", "5m", 1, times);
    auto p = provider();

    // A key ID without its secret counts as no key at all: no request is sent and the stale window
    // is served.
    setKeys({"key-id-1", ""});
    auto noKeys = history(p, "AAPL", "5m", 1);
    ASSERT_TRUE(noKeys.ok());
    EXPECT_TRUE(noKeys.value().fromCache);
    EXPECT_EQ(timesOf(noKeys.value().candles), times);
    EXPECT_EQ(statuses.back().text, "Cached history · add Alpaca key to update");
    EXPECT_TRUE(requests().empty());

    setKeys({"key-id-1", "secret-1"});
    // Five answers, the first attempt and its four retries. When they run out a stale cache is
    // returned as a success, where the same answers without a cache would be an error.
    script({{503, ""}, {503, ""}, {503, ""}, {503, ""}, {503, "down"}});
    auto busy = history(p, "AAPL", "5m", 1);
    ASSERT_TRUE(busy.ok());
    EXPECT_TRUE(busy.value().fromCache);
    EXPECT_FALSE(busy.value().gapFilled);
    EXPECT_EQ(timesOf(busy.value().candles), times);
    EXPECT_EQ(requests().size(), 5u);
    EXPECT_EQ(statuses.back().text, "Alpaca busy — using cached history");
    EXPECT_DOUBLE_EQ(statuses.back().fraction, 0.1);
}

TEST_F(AlpacaProviderTest, GapFillMergesSavesAndReportsInOrder) {
    const std::vector<double> times = sessionTimes(2024, 3, 1, 150);
    seedCache("AAPL", "5m", 1, times);
    // One bar replaces the last cached one (same time), two are new.
    const std::vector<double> fresh = {times.back(), ny(2024, 3, 5, 10, 0), ny(2024, 3, 5, 10, 5)};
    script({{200, page(fresh, "", 60)}});
    auto p = provider();
    auto r = history(p, "AAPL", "5m", 1);
    ASSERT_TRUE(r.ok()) << r.error().description;
    EXPECT_FALSE(r.value().fromCache);
    EXPECT_TRUE(r.value().gapFilled);
    // 150 cached and 3 downloaded bars share one time, so 152 remain. Index 148 is the last
    // untouched bar and 149 the replaced one.
    ASSERT_EQ(r.value().candles.size(), 152u);
    EXPECT_EQ(r.value().candles[148].close, 50);
    EXPECT_EQ(r.value().candles[149].close, 60) << "the downloaded bar wins on an equal time";
    EXPECT_EQ(r.value().candles.back().timestamp, fresh.back());

    cache.waitForQueuedWork();
    const auto saved = cache.readCachedWindow("AAPL", "5m", 1);
    ASSERT_TRUE(saved);
    EXPECT_EQ(timesOf(*saved), timesOf(r.value().candles));

    std::vector<std::pair<std::string, double>> seen;
    for (const Status& s : statuses) {
        EXPECT_TRUE(s.onMain);
        seen.emplace_back(s.text, s.fraction);
    }
    // The count in the last text is of bars received, 3, and not of bars added, 2.
    const std::vector<std::pair<std::string, double>> want = {
        {"Checking AAPL 5m cache…", 0.04},
        {"Cache stale — downloading newer bars…", 0.05},
        {"Downloaded 3 5m bars for AAPL…", 3 / 220'000.0 + 0.05},
    };
    EXPECT_EQ(seen, want);
}

TEST_F(AlpacaProviderTest, UnusableGapFillFallsBackToAFullDownload) {
    // Only 98 cached candles stay inside the month once the clock has moved on, so the merged
    // series (99) is too short to keep; a full download replaces it.
    std::vector<double> times = sessionTimes(2024, 2, 1, 50);
    const std::vector<double> recent = sessionTimes(2024, 2, 25, 98);
    times.insert(times.end(), recent.begin(), recent.end());
    // The window is saved while now is 26 February, so the bars of 1 February are still within its
    // month. Moving the clock to 21 March afterwards puts the start of the month at 21 February
    // and leaves 98.
    clock.setNow(quillex::platform::WallTime(
        std::chrono::seconds(static_cast<long long>(ny(2024, 2, 26, 12, 0)))));
    seedCache("AAPL", "5m", 1, times);
    clock.setNow(quillex::platform::WallTime(
        std::chrono::seconds(static_cast<long long>(ny(2024, 3, 21, 12, 0)))));

    const std::vector<double> full = sessionTimes(2024, 3, 19, 130);
    // The first reply answers the gap fill, the second the full download that follows it; in the
    // other order the gap fill would be long enough to keep.
    script({{200, page({ny(2024, 3, 20, 10, 0)})}, {200, page(full)}});
    auto p = provider();
    auto r = history(p, "AAPL", "5m", 1);
    ASSERT_TRUE(r.ok()) << r.error().description;
    EXPECT_FALSE(r.value().fromCache);
    EXPECT_FALSE(r.value().gapFilled);
    EXPECT_EQ(timesOf(r.value().candles), full);
    const auto reqs = requests();
    ASSERT_EQ(reqs.size(), 2u);
    // The month is taken back in UTC: now is 12:00 in summer time, less 960 s is 15:44 UTC, and
    // the same UTC time on 21 February is the start, although New York was then an hour further
    // behind.
    EXPECT_EQ(reqs[1].params.at("start"), "2024-02-21T15:44:00Z");

    // A gap fill the service refuses outright (not a busy signal) also ends in a full download.
    {
        std::lock_guard lock(mutex);
        served.clear();
    }
    // A window of its own with enough bars for a merge, so it is the 403 that ends the gap fill
    // here and not the number of candles.
    seedCache("MSFT", "5m", 1, sessionTimes(2024, 3, 11, 150));
    script({{403, "forbidden"}, {200, page(full)}});
    auto m = history(p, "MSFT", "5m", 1);
    ASSERT_TRUE(m.ok()) << m.error().description;
    EXPECT_FALSE(m.value().fromCache);
    EXPECT_EQ(requests().size(), 2u);
}

TEST_F(AlpacaProviderTest, RecentCandlesAskForEnoughDaysAndKeepTheLastCount) {
    const std::vector<double> times = sessionTimes(2024, 3, 6, 150);
    script({{200, page(times)}});
    auto p = provider();
    std::promise<CandleResult<std::vector<Candlestick>>> promise;
    // This call passes no status handler, and its completion does not come through the main
    // thread, which is blocked in get() below.
    p.fetchRecentCandles("AAPL", "5m", 100, [&](CandleResult<std::vector<Candlestick>> r) {
        promise.set_value(std::move(r));
    });
    auto r = promise.get_future().get();
    ASSERT_TRUE(r.ok()) << r.error().description;
    EXPECT_EQ(timesOf(r.value()), std::vector<double>(times.end() - 100, times.end()));
    const auto reqs = requests();
    ASSERT_EQ(reqs.size(), 1u);
    // 100 bars of 5 minutes are 500 minutes, about 1.28 sessions of 390 minutes; times 2.5 that is
    // about 3.2 days. The floor of 5 days is larger and sets the start.
    const double end = now0 - 960;
    EXPECT_EQ(reqs[0].params.at("end"), alpacaRequestTime(end));
    EXPECT_EQ(reqs[0].params.at("start"),
              alpacaRequestTime(end - 5 * 86'400.0));  // 5·100/390·2.5 < 5 days

    // A full page is ready here too, so an empty result comes from the count of 0 and not from a
    // lack of bars; it is a success, not a "no bars" error.
    script({{200, page(times)}});
    std::promise<CandleResult<std::vector<Candlestick>>> none;
    p.fetchRecentCandles("AAPL", "1h", 0, [&](CandleResult<std::vector<Candlestick>> r2) {
        none.set_value(std::move(r2));
    });
    auto empty = none.get_future().get();
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().empty());
}

namespace {

// Compares doubles with ==, which works because 50 and 100 are whole numbers that a double holds
// exactly, also after a trip through JSON text.
bool anyPriced(const std::vector<Candlestick>& candles, double price) {
    return std::any_of(candles.begin(), candles.end(), [&](const Candlestick& c) {
        return c.open == price || c.high == price || c.low == price || c.close == price;
    });
}

bool listed(const std::string& windowName) {
    const auto names = sampleCandleWindows();
    return std::find(names.begin(), names.end(), windowName) != names.end();
}

// The shipped sample histories seeded the way a first launch does, against the loopback
// service. Sample candles are priced 50, the service's bars 100, so a mix shows at once.
class AlpacaSampleWindowTest : public AlpacaProviderTest {
protected:
    static constexpr double samplePrice = 50;
    static constexpr double realPrice = 100;

    // home is a member and so is built before SetUp runs. The reset keeps a sample list from an
    // earlier test out of this one.
    void SetUp() override {
        AlpacaProviderTest::SetUp();
        quillex::platform::DefaultsStore::resetStandardForTesting();
    }
    // The base class comes first here: it waits for queued cache saves, and a save can take a
    // window off the sample list, so the store has to last until then.
    void TearDown() override {
        AlpacaProviderTest::TearDown();
        quillex::platform::DefaultsStore::resetStandardForTesting();
    }

    // Packs the window as gzipped JSON into a temporary folder and imports it from there, which
    // both copies it into the cache and puts its name on the sample list. Exactly one file is
    // expected to be imported, so a refused file fails here and not later in the test.
    void seedSample(const std::string& symbol, const std::string& tf, int months,
                    const std::vector<double>& times) {
        quillex::testing::TempDir shipped;
        std::string json;
        ASSERT_TRUE(
            encodeCachedWindow(json, symbol, tf, months, now0, candlesAt(times, samplePrice)));
        ASSERT_TRUE(quillex::platform::writeFileAtomically(
            shipped.path() / (cacheFileName(symbol, tf, months) + ".gz"), gzip(json)));
        ASSERT_EQ(importShippedCandleFiles(shipped.path(), cache), 1);
        ASSERT_TRUE(listed(cacheFileName(symbol, tf, months)));
        cache.waitForQueuedWork();
    }

    // Statuses still queued from earlier requests (of this test or an earlier one) land
    // first, then are forgotten.
    void clearStatuses() {
        QCoreApplication::processEvents();
        statuses.clear();
    }

    quillex::testing::ScopedXdgHome home;  // the user defaults that hold the sample list
};

}  // namespace

TEST_F(AlpacaSampleWindowTest, WithKeysASampleIsReplacedByRealHistoryWithoutKeysItIsServed) {
    const std::vector<double> fresh = sessionTimes(2024, 3, 6, 150);  // within 36 hours of now
    const std::vector<double> stale = sessionTimes(2024, 3, 1, 150);
    // The last of these bars is 11:39 on 5 March, 30 hours 21 minutes before now, so the window
    // saved from them is fresh and the second request at the end of the loop is a cache hit.
    const std::vector<double> real = sessionTimes(2024, 3, 5, 130);
    struct Case {
        const char* name;
        const char* symbol;
        const std::vector<double>& sample;
        bool keys;
        const char* lastStatus;  // without keys: how the sample is served
    };
    const Case cases[] = {
        {"fresh sample, keys", "SA", fresh, true, nullptr},
        {"stale sample, keys", "SB", stale, true, nullptr},
        {"fresh sample, no keys", "SC", fresh, false, "Cache hit · 150 candles"},
        {"stale sample, no keys", "SD", stale, false, "Cached history · add Alpaca key to update"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seedSample(c.symbol, "5m", 1, c.sample);
        const std::string window = cacheFileName(c.symbol, "5m", 1);
        setKeys(c.keys ? AlpacaKeyPair{"key-id-1", "secret-1"} : AlpacaKeyPair{});
        {
            std::lock_guard lock(mutex);
            served.clear();
        }
        clearStatuses();
        if (c.keys) script({{200, page(real, "", realPrice)}});
        auto p = provider();
        auto r = history(p, c.symbol, "5m", 1);
        ASSERT_TRUE(r.ok()) << r.error().description;
        cache.waitForQueuedWork();

        // Without keys the sample is served whatever its age, and serving it does not take it off
        // the list, so it still counts as a sample afterwards.
        if (!c.keys) {
            EXPECT_TRUE(r.value().fromCache);
            EXPECT_EQ(timesOf(r.value().candles), c.sample);
            EXPECT_TRUE(requests().empty());
            EXPECT_EQ(statuses.back().text, c.lastStatus);
            EXPECT_TRUE(listed(window)) << "still a sample";
            continue;
        }
        // A full download over the whole month, not a gap fill after the sample's last bar.
        const auto reqs = requests();
        // The start is one calendar month before 17:44 on 6 March. A gap fill would have started
        // one second after the sample's last bar.
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].params.at("start"), "2024-02-06T22:44:00Z");
        EXPECT_FALSE(r.value().fromCache);
        EXPECT_FALSE(r.value().gapFilled);
        EXPECT_EQ(timesOf(r.value().candles), real);
        EXPECT_FALSE(anyPriced(r.value().candles, samplePrice))
            << "no sample candle in real history";
        EXPECT_EQ(statuses[1].text,
                  "Downloading 1M of " + std::string(c.symbol) + " 5m from Alpaca…");

        // The real window replaced the sample on disk and left the list; the next run is a
        // plain cache hit on real bars.
        const auto saved = cache.readCachedWindow(c.symbol, "5m", 1);
        ASSERT_TRUE(saved);
        EXPECT_EQ(timesOf(*saved), real);
        EXPECT_FALSE(anyPriced(*saved, samplePrice));
        EXPECT_FALSE(listed(window));
        auto again = history(p, c.symbol, "5m", 1);
        ASSERT_TRUE(again.ok());
        EXPECT_TRUE(again.value().fromCache);
        EXPECT_EQ(timesOf(again.value().candles), real);
        EXPECT_EQ(requests().size(), 1u);
    }
}

TEST_F(AlpacaSampleWindowTest, ALongerSampleStaysBesideTheRealWindowWhichGapFillsAsBefore) {
    // A 24-month sample that could serve a 1-month request by trimming.
    const std::vector<double> sample = sessionTimes(2024, 3, 1, 150);
    seedSample("AAPL", "5m", 24, sample);
    const std::string sampleWindow = cacheFileName("AAPL", "5m", 24);
    const auto sampleBytes = quillex::platform::readWholeFile(dir.path() / sampleWindow);

    // With keys the 1-month request downloads in full and saves its own window; the real bars
    // do not go into the longer sample.
    const std::vector<double> real = sessionTimes(2024, 3, 5, 130);
    script({{200, page(real, "", realPrice)}});
    auto p = provider();
    auto full = history(p, "AAPL", "5m", 1);
    ASSERT_TRUE(full.ok()) << full.error().description;
    cache.waitForQueuedWork();
    EXPECT_FALSE(full.value().fromCache);
    EXPECT_EQ(timesOf(full.value().candles), real);
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].params.at("start"), "2024-02-06T22:44:00Z");
    EXPECT_EQ(quillex::platform::readWholeFile(dir.path() / sampleWindow), sampleBytes);
    EXPECT_TRUE(listed(sampleWindow));
    EXPECT_FALSE(listed(cacheFileName("AAPL", "5m", 1)));

    // Three days on, the real window is stale and is gap-filled as before, into itself.
    clock.setNow(quillex::platform::WallTime(
        std::chrono::seconds(static_cast<long long>(ny(2024, 3, 9, 12, 0)))));
    // 20 bars alone would be too short a series; merged with the 130 real ones they make 150, and
    // the request is a gap fill.
    const std::vector<double> newer = sessionTimes(2024, 3, 8, 20);
    script({{200, page(newer, "", realPrice)}});
    auto gap = history(p, "AAPL", "5m", 1);
    ASSERT_TRUE(gap.ok()) << gap.error().description;
    cache.waitForQueuedWork();
    EXPECT_TRUE(gap.value().gapFilled);
    ASSERT_EQ(requests().size(), 2u);
    // The gap is counted from the real window's last bar on 5 March. Counting from the sample's
    // last bar, 1 March, would show here as an earlier start.
    EXPECT_EQ(requests()[1].params.at("start"), alpacaRequestTime(real.back() + 1));
    std::vector<double> merged = real;
    merged.insert(merged.end(), newer.begin(), newer.end());
    EXPECT_EQ(timesOf(gap.value().candles), merged);
    EXPECT_FALSE(anyPriced(gap.value().candles, samplePrice));
    ASSERT_TRUE(cache.readCachedWindow("AAPL", "5m", 1));
    EXPECT_EQ(timesOf(*cache.readCachedWindow("AAPL", "5m", 1)), merged);
    EXPECT_EQ(quillex::platform::readWholeFile(dir.path() / sampleWindow), sampleBytes);

    // Without keys the 24-month sample is still there to serve.
    setKeys({});
    auto offline = history(p, "AAPL", "5m", 24);
    ASSERT_TRUE(offline.ok());
    EXPECT_TRUE(offline.value().fromCache);
    EXPECT_EQ(timesOf(offline.value().candles), sample);
    EXPECT_EQ(requests().size(), 2u);
}

namespace {

// A run's history requests: installed for the scope, as Run All does.
struct InstalledRun {
    // run is built by its member initialiser before this body runs. The destructor removes it even
    // when an ASSERT leaves the test early, so a run that has gone offline does not reach the next
    // test.
    InstalledRun() { setCurrentHistoryDownloadRun(run); }
    ~InstalledRun() { setCurrentHistoryDownloadRun(nullptr); }
    std::shared_ptr<HistoryDownloadRun> run = std::make_shared<HistoryDownloadRun>();
};

// A port with no listener: connections to it are refused.
std::string refusingBaseUrl() {
    // The server takes a free port in its constructor and gives it up at the end of the inner
    // scope, before the address is returned.
    int port = 0;
    {
        LoopbackServer gone;
        port = gone.port();
    }
    return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace

// What the requests meet reaches the service health the dashboard's badge shows: a connection
// that cannot be made says "unreachable" with its reason, a refused key says so with its
// status, and the next served request clears either.
TEST_F(AlpacaProviderTest, TellsTheServiceHealthWhatTheRequestsMeet) {
    using State = MarketDataServiceHealth::State;
    struct Case {
        const char* name;
        std::optional<HttpTransportError> transport;  // else the server answers `status`
        int status;
        State state;
        std::string title;
    };
    const Case cases[] = {
        {"refused", HttpTransportError::cannotConnect, 0, State::unreachable, "Alpaca unreachable"},
        {"DNS failure", HttpTransportError::cannotFindHost, 0, State::unreachable,
         "Alpaca unreachable"},
        {"no connection in time", HttpTransportError::connectTimedOut, 0, State::unreachable,
         "Alpaca unreachable"},
        {"no route", HttpTransportError::notConnectedToInternet, 0, State::unreachable,
         "Alpaca unreachable"},
        {"401", std::nullopt, 401, State::keyRefused, "Alpaca key refused"},
        {"403", std::nullopt, 403, State::keyRefused, "Alpaca key refused"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        health.reset();
        // A new symbol per case, HA, HB and so on: the second request of a case fills the cache,
        // which would answer the next case without a request.
        const std::string symbol = "H" + std::string(1, static_cast<char>('A' + n++));
        std::shared_ptr<quillex::platform::HttpClient> client = loopbackClient();
        // The queue holds one failure, which is enough because a connection failure is not
        // retried; the same transport then passes the second request on to the server.
        if (c.transport)
            client = std::make_shared<FlakyTransport>(client,
                                                      std::deque<HttpTransportError>{*c.transport});
        else
            script({{c.status, "{\"message\": \"forbidden.\"}"}});
        auto p = provider(client);
        ASSERT_FALSE(history(p, symbol, "15m", 1).ok());
        const auto seen = health.snapshot();
        EXPECT_EQ(seen.state, c.state);
        EXPECT_EQ(MarketDataServiceHealth::problemTitle(seen), c.title);
        if (c.transport) {
            EXPECT_EQ(seen.reason, transportText(*c.transport));
        } else {
            EXPECT_EQ(seen.status, c.status);
        }

        // The next request the service serves says it answers again.
        script({{200, page(sessionTimes(2024, 3, 6, 120))}});
        ASSERT_TRUE(history(p, symbol, "15m", 1).ok());
        EXPECT_EQ(health.snapshot().state, State::answering);
        EXPECT_EQ(MarketDataServiceHealth::problemTitle(health.snapshot()), std::nullopt);
    }
}

// A card's own request meets an unreachable service as a Run All does: its stale cache at
// once, saying so until the run's outcome, or without one a failure at once that says why;
// never the retry waits.
TEST_F(AlpacaProviderTest, ACardsRequestMeetsAnUnreachableServiceAtOnce) {
    seedCache("AAPL", "5m", 1, sessionTimes(2024, 3, 1, 120));  // five days old: stale
    auto p = provider(nullptr, refusingBaseUrl());

    auto cached = history(p, "AAPL", "5m", 1);
    ASSERT_TRUE(cached.ok()) << cached.error().description;
    EXPECT_TRUE(cached.value().fromCache);
    EXPECT_EQ(cached.value().candles.size(), 120u);
    EXPECT_EQ(cached.value().cacheRepairText, "Alpaca offline — using cached history");
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back().text, "Alpaca offline — using cached history");

    auto none = history(p, "MSFT", "5m", 1);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().description,
              "Offline — the market-data service could not be reached in this run (Could not "
              "connect to the server.), and there is no cached MSFT 5m history.");
    EXPECT_TRUE(sleepSeconds().empty()) << "no retry waits";
    // "Alpaca busy" is how a retry announces itself, so its absence from the statuses of both
    // requests shows that none was announced.
    for (const auto& s : statuses)
        EXPECT_EQ(s.text.find("Alpaca busy"), std::string::npos) << s.text;
    EXPECT_EQ(health.snapshot().state, MarketDataServiceHealth::State::unreachable);
}

// Within a run, a page that stalls or times out after its connection was made is that page's
// fault and takes its retries; only a connection that cannot be made takes the run offline,
// after which the run asks the network nothing more.
TEST_F(AlpacaProviderTest, AStalledPageIsRetriedARefusedConnectionTakesTheRunOffline) {
    // Installed for the whole test, so all the downloads below belong to one run and the offline
    // state set by one is seen by the next.
    InstalledRun installed;
    const std::string bars = page(sessionTimes(2024, 3, 6, 120));
    struct Case {
        const char* name;
        HttpTransportError error;
    };
    const Case retried[] = {{"stalled", HttpTransportError::stalled},
                            {"timed out after connecting", HttpTransportError::timedOut},
                            {"connection lost", HttpTransportError::connectionLost}};
    int n = 0;
    for (const Case& c : retried) {
        SCOPED_TRACE(c.name);
        script({{200, bars}});
        auto flaky = std::make_shared<FlakyTransport>(loopbackClient(),
                                                      std::deque<HttpTransportError>{c.error});
        auto p = provider(flaky);
        auto result = history(p, "S" + std::string(1, static_cast<char>('A' + n++)), "15m", 1);
        ASSERT_TRUE(result.ok()) << result.error().description;
        EXPECT_EQ(flaky->performed.load(), 2) << "the page was asked again";
        EXPECT_FALSE(installed.run->isOffline());
        EXPECT_EQ(health.snapshot().state, MarketDataServiceHealth::State::answering);
    }
    // Three downloads with one retry each. The back-off starts anew for each, so 1.5 appears three
    // times and 3 does not.
    EXPECT_EQ(sleepSeconds(), (std::vector<double>{1.5, 1.5, 1.5}));

    // A refused connection: no retry, the run is offline.
    auto refused = std::make_shared<FlakyTransport>(
        loopbackClient(), std::deque<HttpTransportError>{HttpTransportError::cannotConnect});
    auto p = provider(refused);
    auto failed = history(p, "MSFT", "15m", 1);
    ASSERT_FALSE(failed.ok());
    // One call and no retry. The count stays at 1 to the end of the test, which is how the later
    // cache hit is shown to make no call.
    EXPECT_EQ(refused->performed.load(), 1);
    EXPECT_TRUE(installed.run->isOffline());
    EXPECT_EQ(installed.run->problemText(), "market data unreachable");
    EXPECT_EQ(sleepSeconds().size(), 3u) << "no wait after the refusal";

    // The next card's stale cache is used at once, without a request.
    seedCache("AAPL", "15m", 1, sessionTimes(2024, 3, 1, 120, 15));
    const std::size_t before = requests().size();
    auto cached = history(p, "AAPL", "15m", 1);
    ASSERT_TRUE(cached.ok()) << cached.error().description;
    EXPECT_TRUE(cached.value().fromCache);
    EXPECT_EQ(refused->performed.load(), 1);
    EXPECT_EQ(requests().size(), before);
}

// Holds the first request for the stall bound on the fake clock, then fails it as stalled; the
// rest go on to the inner client.
class StallOnceTransport final : public quillex::platform::HttpClient {
public:
    // Holds the clock by reference, so the clock must outlive this transport; the test declares it
    // first.
    StallOnceTransport(std::shared_ptr<HttpClient> inner, FakeClock& clock)
        : inner_(std::move(inner)), clock_(clock) {}
    quillex::platform::HttpResult perform(const quillex::platform::HttpRequest& request) override {
        // exchange sets the flag and returns its old value in one step, so exactly one request
        // sees false and stalls, also if two arrive together.
        if (stalled_.exchange(true)) return inner_->perform(request);
        // Moving the fake clock lets the timers due in these 15 s fire while the request is still
        // pending, and this is where the "Waiting for Alpaca" texts come from.
        clock_.advance(std::chrono::seconds(15));
        quillex::platform::HttpResult r;
        r.error = HttpTransportError::stalled;
        r.errorDescription = transportText(r.error);
        return r;
    }

private:
    std::shared_ptr<HttpClient> inner_;
    FakeClock& clock_;
    std::atomic<bool> stalled_{false};
};

// While its download waits the card says so, live: a rate limit's wait counts down to the
// retry, and a page that does not answer says for how long it has been waited for, until the
// retry's own text; nothing of a wait is said once it is over.
TEST_F(AlpacaProviderTest, TheCardSaysLiveWhatItsDownloadWaitsFor) {
    const std::string bars = page(sessionTimes(2024, 3, 6, 120));
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        std::vector<std::string> retryAfters;
        bool stallsOnce;
        std::vector<std::string> waitTexts;  // the texts of waiting, in order
    };
    const std::string stallRetry =
        "Alpaca busy (" + transportText(HttpTransportError::stalled) + ") — retry 1/4…";
    // A wait is shown in whole seconds, rounded up: 1.5 s starts at "2 s" and the following 3 s at
    // "3 s". A page without an answer is first mentioned after 5 s and then each second up to the
    // 15 at which it stalls, so that case has eleven texts and then the retry's.
    const Case cases[] = {
        {"rate limited for 4 s",
         {{429, ""}, {200, bars}},
         {"4"},
         false,
         {"Alpaca rate limit — waiting 4 s", "Alpaca rate limit — waiting 3 s",
          "Alpaca rate limit — waiting 2 s", "Alpaca rate limit — waiting 1 s"}},
        {"rate limited twice, without Retry-After",
         {{429, ""}, {429, ""}, {200, bars}},
         {},
         false,
         {"Alpaca rate limit — waiting 2 s", "Alpaca rate limit — waiting 1 s",
          "Alpaca rate limit — waiting 3 s", "Alpaca rate limit — waiting 2 s",
          "Alpaca rate limit — waiting 1 s"}},
        {"a page that stalls once",
         {{200, bars}},
         {},
         true,
         {"Waiting for Alpaca · 5 s…", "Waiting for Alpaca · 6 s…", "Waiting for Alpaca · 7 s…",
          "Waiting for Alpaca · 8 s…", "Waiting for Alpaca · 9 s…", "Waiting for Alpaca · 10 s…",
          "Waiting for Alpaca · 11 s…", "Waiting for Alpaca · 12 s…", "Waiting for Alpaca · 13 s…",
          "Waiting for Alpaca · 14 s…", "Waiting for Alpaca · 15 s…", stallRetry}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(mutex);
            served.clear();
            replies.assign(c.replies.begin(), c.replies.end());
            retryAfters.assign(c.retryAfters.begin(), c.retryAfters.end());
        }
        statuses.clear();
        // The case's own clock, so timers left over from one case cannot speak in the next. It
        // lives to the end of the loop body because it is advanced once more below.
        FakeClock local;
        local.setNow(clock.now());
        quillex::platform::Clock::setShared(&local);
        std::shared_ptr<quillex::platform::HttpClient> client =
            c.stallsOnce ? std::make_shared<StallOnceTransport>(loopbackClient(), local)
                         : loopbackClient();
        auto p = provider(client);
        auto result = history(p, "LW" + std::string(1, static_cast<char>('A' + n++)), "15m", 1);
        quillex::platform::Clock::setShared(&clock);
        ASSERT_TRUE(result.ok()) << result.error().description;
        std::vector<std::string> waits;
        // rfind with position 0 asks whether the text starts with the prefix. Other statuses, such
        // as the cache check and the download count, are left out.
        for (const Status& st : statuses)
            if (st.text.rfind("Alpaca rate limit", 0) == 0 ||
                st.text.rfind("Waiting for Alpaca", 0) == 0 || st.text.rfind("Alpaca busy", 0) == 0)
                waits.push_back(st.text);
        EXPECT_EQ(waits, c.waitTexts);
        ASSERT_FALSE(statuses.empty());
        EXPECT_EQ(statuses.back().text.rfind("Downloaded 120 15m bars", 0), 0u)
            << statuses.back().text;
        // Later sleeps of the clock fire what is left of the timers: none says anything.
        const std::size_t said = statuses.size();
        local.advance(std::chrono::seconds(120));
        QCoreApplication::processEvents();
        EXPECT_EQ(statuses.size(), said);
    }
}

// Two windows in a row that fail on server errors after their retries make the run count the
// service as failing: the rest use their cache at once or fail at once saying so. A window the
// service serves in between starts the count again.
TEST_F(AlpacaProviderTest, TwoWindowsFailedOnServerErrorsMakeTheRestOfTheRunUseItsCache) {
    InstalledRun installed;
    const Reply down{500, "down"};
    const Reply busy{503, "busy"};
    // Four downloads use these 16 replies in order: five 500s for AAA, one page for BBB, five 500s
    // for CCC and five 503s for DDD. A change in the number of retries shifts the later answers.
    script({down, down, down, down, down});
    script({{200, page(sessionTimes(2024, 3, 6, 120))}});
    script({down, down, down, down, down});
    script({busy, busy, busy, busy, busy});
    auto p = provider();

    ::testing::internal::CaptureStdout();
    auto first = history(p, "AAA", "15m", 1);
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error().description, "Alpaca returned 500: down");
    // The page served for BBB sets the count of failed windows back to zero, so CCC is again the
    // first failure and keeps its plain error text.
    ASSERT_TRUE(history(p, "BBB", "15m", 1).ok());
    auto third = history(p, "CCC", "15m", 1);
    ASSERT_FALSE(third.ok());
    EXPECT_EQ(third.error().description, "Alpaca returned 500: down")
        << "one failure since the served window";
    EXPECT_FALSE(installed.run->isOffline());

    // The second failed window in a row after CCC. Its retries are still spent, and its status,
    // 503, is the one named from here on; the 500s of CCC do not appear in the text.
    auto fourth = history(p, "DDD", "15m", 1);
    ASSERT_FALSE(fourth.ok());
    EXPECT_EQ(fourth.error().description,
              "Alpaca failing (HTTP 503) — the market-data service kept failing in this run, and "
              "there is no cached DDD 15m history.");
    EXPECT_EQ(requests().size(), 16u) << "each failed window kept its four retries";
    EXPECT_EQ(installed.run->problem(), HistoryDownloadRun::Problem::failing);
    EXPECT_EQ(installed.run->problemText(), "Alpaca failing (HTTP 503)");
    EXPECT_EQ(health.snapshot().state, MarketDataServiceHealth::State::failing);
    EXPECT_EQ(MarketDataServiceHealth::problemTitle(health.snapshot()),
              "Alpaca failing (HTTP 503)");

    // The rest: a stale cache at once, saying why; no cache, a failure at once. No request.
    seedCache("EEE", "15m", 1, sessionTimes(2024, 3, 1, 120, 15));
    const std::size_t slept = sleepSeconds().size();
    auto cached = history(p, "EEE", "15m", 1);
    ASSERT_TRUE(cached.ok()) << cached.error().description;
    EXPECT_TRUE(cached.value().fromCache);
    EXPECT_EQ(cached.value().cacheRepairText, "Alpaca failing (HTTP 503) — using cached history");
    auto none = history(p, "FFF", "15m", 1);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().description,
              "Alpaca failing (HTTP 503) — the market-data service kept failing in this run, and "
              "there is no cached FFF 15m history.");
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(requests().size(), 16u);
    EXPECT_EQ(sleepSeconds().size(), slept) << "no waits";
    EXPECT_NE(console.find("📴 Alpaca failing (HTTP 503) at DDD 15m — the rest of this run uses "
                           "only cached history\n"),
              std::string::npos)
        << console;
}

// A rate limit answered with Retry-After: each retry waits at least what the server asks (up to
// a minute) and says so on the card; the number of retries does not change.
TEST_F(AlpacaProviderTest, ARateLimitRetryWaitsWhatTheServerAsks) {
    const std::string bars = page(sessionTimes(2024, 3, 6, 120));
    // An HTTP date 42 s after the fake clock's now.
    const auto at = std::chrono::system_clock::time_point(
        std::chrono::seconds(static_cast<long long>(now0) + 42));
    // The header may name a time of day as well as a number of seconds. gmtime gives UTC, which
    // the fixed text GMT in the format states.
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    char date[64];
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&t));
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        std::vector<std::string> retryAfters;
        std::vector<double> sleeps;
        std::string firstWaitText;
        bool ok;
    };
    // The wait is the larger of the back-off and what the server asks, the latter cut to 60 s.
    // Asked for 5 s each time, the waits are 5 (not 1.5), 5 (not 3), 6 and 12; asked for 1 s, the
    // back-off of 1.5, 3, 6 stands; 600 becomes 60. After the fifth 429 no wait follows.
    const Case cases[] = {
        {"Retry-After: 5",
         {{429, ""}, {200, bars}},
         {"5"},
         {5},
         "Alpaca rate limit — waiting 5 s",
         true},
        {"shorter than the back-off",
         {{429, ""}, {429, ""}, {429, ""}, {200, bars}},
         {"1", "1", "1"},
         {1.5, 3, 6},
         "Alpaca rate limit — waiting 2 s",
         true},
        {"longer than a minute",
         {{429, ""}, {200, bars}},
         {"600"},
         {60},
         "Alpaca rate limit — waiting 60 s",
         true},
        {"an HTTP date",
         {{429, ""}, {200, bars}},
         {date},
         {42},
         "Alpaca rate limit — waiting 42 s",
         true},
        {"no Retry-After",
         {{429, ""}, {200, bars}},
         {},
         {1.5},
         "Alpaca rate limit — waiting 2 s",
         true},
        {"limited five times",
         {{429, ""}, {429, ""}, {429, ""}, {429, ""}, {429, "slow down"}},
         {"5", "5", "5", "5", "5"},
         {5, 5, 6, 12},
         "Alpaca rate limit — waiting 5 s",
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(mutex);
            served.clear();
            replies.assign(c.replies.begin(), c.replies.end());
            retryAfters.assign(c.retryAfters.begin(), c.retryAfters.end());
        }
        statuses.clear();
        FakeClock local;
        local.setNow(clock.now());
        quillex::platform::Clock::setShared(&local);
        auto p = provider();
        auto result = history(p, "RL" + std::string(1, static_cast<char>('A' + n++)), "15m", 1);
        quillex::platform::Clock::setShared(&clock);
        std::vector<double> slept;
        for (auto d : local.sleeps()) slept.push_back(std::chrono::duration<double>(d).count());
        EXPECT_EQ(slept, c.sleeps);
        EXPECT_EQ(requests().size(), c.replies.size());
        EXPECT_EQ(result.ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(result.error().description, "Alpaca returned 429: slow down");
        }
        // The first text shows the length of the whole wait, before it counts down; 1.5 s reads as
        // "2 s".
        const auto waitText = std::find_if(statuses.begin(), statuses.end(), [](const Status& s) {
            return s.text.rfind("Alpaca rate limit", 0) == 0;
        });
        ASSERT_NE(waitText, statuses.end());
        EXPECT_EQ(waitText->text, c.firstWaitText);
    }
}

// The wait a rate limit asks for ends at once when the run is cancelled: no further request,
// nothing saved.
TEST_F(AlpacaProviderTest, ARateLimitWaitEndsWithTheRunsCancel) {
    quillex::platform::Clock::setShared(nullptr);  // the real clock: the wait really waits
    InstalledRun installed;
    script({{429, ""}, {200, page(sessionTimes(2024, 3, 6, 120))}});
    {
        std::lock_guard lock(mutex);
        retryAfters.assign({"60"});
    }
    auto p = provider();
    std::promise<CandleResult<CandleHistory>> promise;
    auto future = promise.get_future();
    // history is not used here because it blocks until the result is there, and the cancel has to
    // come while the download is waiting.
    p.fetchHistory(
        "AAPL", "15m", 1, [&](CandleResult<CandleHistory> r) { promise.set_value(std::move(r)); },
        recordStatus());
    // Waiting: the card says so.
    ASSERT_TRUE(quillex::testing::waitUntil(
        [&] {
            return std::any_of(statuses.begin(), statuses.end(), [](const Status& st) {
                return st.text == "Alpaca rate limit — waiting 60 s";
            });
        },
        10'000));
    const auto cancelledAt = std::chrono::steady_clock::now();
    // Cancelled after the waiting text has been seen, so it is the wait that is cut short and not
    // a request not yet sent.
    installed.run->cancel();
    // Two limits: 5 s keeps a broken cancel from holding the test for the full minute, and the
    // next check asks for 2 s. Both are far below the 60 s the server asked for.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "still waiting 5 s after the cancel";
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, std::chrono::seconds(2));
    auto result = future.get();
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(isCancelledRequest(result.error()));
    EXPECT_EQ(requests().size(), 1u);
    // Both queues are emptied first, so a save still on its way would be found by the check below.
    AlpacaCandleProvider::workQueue().sync([] {});
    cache.waitForQueuedWork();
    EXPECT_FALSE(cache.readCachedWindow("AAPL", "15m", 1));
}
