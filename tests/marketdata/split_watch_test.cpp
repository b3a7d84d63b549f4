// The split watch against a loopback corporate-actions server and a fake clock: request plan,
// paging, failures, coalescing, freshness, the cache file, announcements, the re-check timer
// and the replay factor under concurrent refreshes.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "marketdata/MarketDataServiceHealth.h"
#include "marketdata/SplitWatch.h"
#include "platform/AtomicFile.h"
#include "platform/DefaultsStore.h"
#include "platform/NewYorkTime.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/fakes/FakeClock.h"

using namespace quillex::marketdata;
using namespace std::chrono_literals;
using nlohmann::json;
using quillex::platform::FakeClock;
using quillex::platform::NewYorkTime;
using quillex::platform::WallTime;

namespace {

// What one request carried. A parameter that is absent and one that is empty both read as an empty
// string, so `hasPageToken` is kept apart to tell a first page from a follow-up.
struct SeenRequest {
    std::string target;  // path and raw query
    std::string symbols, start, end, pageToken, keyId, secret;
    bool hasPageToken = false;
};

// Answers with `respond` (default: an empty page) and records every request.
class CorporateActionsServer {
public:
    using Responder =
        std::function<void(const SeenRequest&, std::size_t index, httplib::Response&)>;
    // The handler is registered before the server starts, so no request can arrive without one. It
    // runs on the server's threads while the test reads the records from its own.
    CorporateActionsServer() {
        server_.server().Get(
            "/v1/corporate-actions", [this](const httplib::Request& req, httplib::Response& res) {
                SeenRequest seen;
                // The raw target is kept next to the decoded parameters, because decoding hides
                // how commas and spaces were escaped and one test checks exactly that.
                seen.target = req.target;
                seen.symbols = req.get_param_value("symbols");
                seen.start = req.get_param_value("start");
                seen.end = req.get_param_value("end");
                seen.hasPageToken = req.has_param("page_token");
                seen.pageToken = req.get_param_value("page_token");
                seen.keyId = req.get_header_value("APCA-API-KEY-ID");
                seen.secret = req.get_header_value("APCA-API-SECRET-KEY");
                std::size_t index;
                Responder respond;
                {
                    // The index is taken and the responder copied under the lock, but the
                    // responder is called after the lock is released. It can then call back into
                    // this class without deadlock, and a replacement set meanwhile applies from
                    // the next request on.
                    std::lock_guard lock(mutex_);
                    index = requests_.size();
                    requests_.push_back(seen);
                    respond = respond_;
                }
                if (respond)
                    respond(seen, index, res);
                else
                    res.set_content(R"({"corporate_actions":{},"next_page_token":null})",
                                    "application/json");
            });
        server_.start();
    }
    // An empty Responder brings back the default answer, a page with no splits and no further
    // token.
    void setResponder(Responder r) {
        std::lock_guard lock(mutex_);
        respond_ = std::move(r);
    }
    // Returns a copy made under the lock, so a test can walk it while requests still come in.
    std::vector<SeenRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t count() const { return requests().size(); }
    std::string baseUrl() const { return server_.baseUrl(); }

private:
    quillex::testing::LoopbackServer server_;
    mutable std::mutex mutex_;
    std::vector<SeenRequest> requests_;
    Responder respond_;
};

// One split as the service sends it. Rates 1 and 4 are a 4-for-1 split, and 10 and 1 a 1-for-10
// reverse split.
json splitJson(const std::string& symbol, const std::string& exDate, double oldRate,
               double newRate) {
    return {{"symbol", symbol},
            {"ex_date", exDate},
            {"old_rate", oldRate},
            {"new_rate", newRate},
            {"id", "x"}};
}

// Builds a response body. An empty token becomes JSON null, which marks the last page.
std::string page(const json& forward, const json& reverse, const std::string& token) {
    json doc = {{"corporate_actions", {{"forward_splits", forward}, {"reverse_splits", reverse}}}};
    doc["next_page_token"] = token.empty() ? json(nullptr) : json(token);
    return doc.dump();
}

// The day is counted in New York, so the text matches the calendar the watch itself uses, even
// late in the evening.
std::string dayTextAfter(WallTime now, int days) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return splitDayTextOfDay(NewYorkTime::dayNumber(s) + days);
}

// Whether the request's window holds the day.
bool covers(const SeenRequest& r, const std::string& day) {
    // Comparing text is enough because year, month and day have fixed widths. Both ends count as
    // inside, and since the request windows do not overlap, a day is covered by at most one of
    // them.
    return r.start <= day && day <= r.end;
}

double unixOf(WallTime t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// Fixture for the watch tests. The environment hands out pointers to the clock and the defaults
// and a callback bound to the fixture, so a watch must not outlive it; each test keeps its watch
// as a local.
class SplitWatchTest : public ::testing::Test {
protected:
    // 2024-06-12 14:00 New York: a Wednesday.
    FakeClock clock{WallTime(std::chrono::seconds(NewYorkTime::fromLocal(2024, 6, 12, 14, 0)))};
    quillex::testing::ScopedXdgHome home;
    // A defaults file of its own. Handing the same object to a second watch is how a test plays a
    // restart that remembers earlier alerts.
    quillex::platform::DefaultsStore defaults{home.root() / "defaults.json"};
    CorporateActionsServer server;
    std::optional<AlpacaKeyPair> credentials = AlpacaKeyPair{"key-id", "secret"};

    SplitWatch::Environment environment() {
        SplitWatch::Environment env;
        env.clock = &clock;
        // The test server speaks plain HTTP on the local machine, which the client has to be told
        // to accept.
        env.http = quillex::platform::makeCurlHttpClient({.allowLoopbackHttp = true});
        env.baseUrl = server.baseUrl();
        // The key pair is looked up at call time, so a test can take it away or give it back after
        // the watch has been built.
        env.credentials = [this] { return credentials; };
        env.defaults = &defaults;
        return env;
    }

    // Runs refreshSplits and pumps the main loop until its completion has run.
    void refreshAndWait(SplitWatch& watch, const std::vector<std::string>& symbols) {
        bool done = false;
        watch.refreshSplits(symbols, [&] { done = true; });
        // The completion runs on this thread's event loop, so waiting has to pump that loop;
        // blocking would stall it. The limit is 20 s, and a timeout leaves this helper but not the
        // calling test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    }
};

// Gives S000, S001 and so on. The fixed width makes text order equal to number order, so the
// expected contents of a group can be taken straight from the index.
std::vector<std::string> manySymbols(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "S%03d", i);
        out.push_back(buf);
    }
    return out;
}

}  // namespace

// From 2014-04-12 to 2024-08-11 there are 3,775 days counting both ends. Steps of 365 days give
// ten full windows, and the 125 days left over form the eleventh.
TEST(SplitRequestPlan, WindowsCoverTenYearsAndTwoMonthsInYearSteps) {
    const auto now = NewYorkTime::fromLocal(2024, 6, 12, 14, 0);
    const auto windows = corporateActionWindows(now);
    ASSERT_EQ(windows.size(), 11u);
    EXPECT_EQ(windows.front().start, "2014-04-12");  // 122 months back
    EXPECT_EQ(windows.back().end, "2024-08-11");     // 60 days ahead
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto s = *splitDayNumber(windows[i].start);
        const auto e = *splitDayNumber(windows[i].end);
        // 364 between first and last day means 365 days inclusive. The last window may be shorter,
        // so the exact length is asked only of those before it.
        EXPECT_LE(e - s, 364);
        EXPECT_GE(e, s);
        if (i + 1 < windows.size()) {
            EXPECT_EQ(e - s, 364);
            // The next window starts on the following day: a gap could lose a split, and an
            // overlap would fetch the same day twice.
            EXPECT_EQ(*splitDayNumber(windows[i + 1].start), e + 1);
        }
    }
    // The month is shorter 122 months back: the day is clamped to its end.
    EXPECT_EQ(corporateActionWindows(NewYorkTime::fromLocal(2024, 4, 30, 9, 0)).front().start,
              "2014-02-28");
    // Late evening in New York is already the next day in UTC; New York's day counts.
    EXPECT_EQ(corporateActionWindows(NewYorkTime::fromLocal(2024, 6, 12, 23, 30)).back().end,
              "2024-08-11");
}

// Unusable entries are dropped one at a time and do not spoil the page, while a body that is not a
// JSON object fails as a whole.
TEST(CorporateActionsPage, ReadsSplitsAndSkipsWhatItCannotUse) {
    const std::string body = R"({"corporate_actions":{
        "forward_splits":[{"symbol":"aapl","ex_date":"2020-08-31","old_rate":1,"new_rate":4},
                          {"symbol":"BAD","ex_date":"2020-01-01","old_rate":"1","new_rate":4},
                          {"symbol":"ZERO","ex_date":"2020-01-01","old_rate":1,"new_rate":0},
                          {"symbol":"NEG","ex_date":"2020-01-01","old_rate":-1,"new_rate":2},
                          {"ex_date":"2020-01-01","old_rate":1,"new_rate":2}, 7],
        "reverse_splits":[{"symbol":"REV","ex_date":"2023-01-05","old_rate":10.0,"new_rate":1.0}],
        "cash_dividends":[{"symbol":"X"}]},
        "next_page_token":"abc+/="})";
    const auto p = parseCorporateActionsPage(body);
    ASSERT_TRUE(p);
    // Of the seven entries, two remain. A rate given as text, a zero rate, a negative rate, an
    // entry without a symbol and a bare number are all dropped.
    ASSERT_EQ(p->splits.size(), 2u);
    EXPECT_EQ(p->splits[0], (StockSplit{"AAPL", "2020-08-31", 1, 4}));
    EXPECT_EQ(p->splits[1], (StockSplit{"REV", "2023-01-05", 10, 1}));
    // The token stays exactly as sent. Escaping `+`, `/` and `=` is a matter for the request that
    // carries it.
    EXPECT_EQ(p->nextPageToken, "abc+/=");

    struct Case {
        const char* body;
        bool parses;
        std::size_t splits;
        const char* token;
    };
    // A part that is absent or of the wrong type counts as empty, and the page still parses. The
    // three bodies that fail are an array, plain text and nothing at all.
    const Case cases[] = {
        {R"({"next_page_token":"t"})", true, 0, "t"},                       // no corporate_actions
        {R"({"corporate_actions":[],"next_page_token":""})", true, 0, ""},  // mistyped: empty page
        {R"({"corporate_actions":{"forward_splits":{}}})", true, 0, ""},    // mistyped array
        {R"([1,2])", false, 0, ""},
        {"not json", false, 0, ""},
        {"", false, 0, ""},
    };
    for (const auto& c : cases) {
        const auto r = parseCorporateActionsPage(c.body);
        ASSERT_EQ(r.has_value(), c.parses) << c.body;
        // The bodies that should fail have been checked by now, and there is no page in them to
        // look into.
        if (!r) continue;
        EXPECT_EQ(r->splits.size(), c.splits) << c.body;
        EXPECT_EQ(r->nextPageToken, c.token) << c.body;
    }
}

// An HTTP failure shows the status and the response text, and a transport failure passes the
// client's text through unchanged.
TEST(SplitFetchError, Descriptions) {
    EXPECT_EQ(SplitFetchError::http(429, "slow down").description(),
              "Alpaca corporate actions 429: slow down");
    EXPECT_EQ(SplitFetchError::invalidResponse().description(),
              "Could not parse Alpaca corporate actions.");
    EXPECT_EQ(SplitFetchError::transport("Could not connect").description(), "Could not connect");
}

// Traces a refresh of 120 symbols: how they are grouped, the order of the requests, the follow-up
// pages, the encoding, the pauses and the merged result.
TEST_F(SplitWatchTest, GroupsWindowsPagesAndPacing) {
    // At 50 symbols a request, 120 make groups of 50, 50 and 20.
    const auto symbols = manySymbols(120);
    // The first group's first window has three pages; S007 splits twice, once repeated.
    server.setResponder([](const SeenRequest& r, std::size_t, httplib::Response& res) {
        // Picks out the first group by its first symbol and the first window by its start date.
        // Other requests fall through to a body without a token, which ends their paging.
        if (r.symbols.rfind("S000,", 0) == 0 && r.start == "2014-04-12") {
            // The token contains a space on purpose, so that the encoding of the follow-up request
            // can be checked.
            if (!r.hasPageToken)
                return res.set_content(page(json::array({splitJson("S007", "2014-05-01", 1, 2)}),
                                            json::array(), "p 2"),
                                       "application/json");
            // Sends the same split a second time, as overlapping pages might. It must be stored
            // once.
            if (r.pageToken == "p 2")
                return res.set_content(
                    page(json::array({splitJson("S007", "2014-05-01", 1, 2)}), json::array(), "p3"),
                    "application/json");
            // The last page brings an earlier split under a lower-case symbol. It has to join the
            // same list and be sorted in front of the one already read.
            return res.set_content(
                page(json::array(), json::array({splitJson("s007", "2014-04-20", 5, 1)}), ""),
                "application/json");
        }
        res.set_content(R"({"corporate_actions":{}})", "application/json");
    });
    SplitWatch watch(environment());
    std::vector<std::string> asked = symbols;
    asked.push_back("s001");  // the same ticker in lower case
    asked.push_back("../x");  // never reaches a URL
    refreshAndWait(watch, asked);

    const auto requests = server.requests();
    const auto windows = corporateActionWindows(NewYorkTime::fromLocal(2024, 6, 12, 14, 0));
    ASSERT_EQ(windows.size(), 11u);
    // 33 first pages and two follow-ups make 35 requests. Neither the lower-case duplicate nor the
    // malformed symbol adds a group.
    ASSERT_EQ(requests.size(), 3u * 11u + 2u);  // 3 groups × 11 windows, plus 2 follow-up pages

    // Window by window, every group in turn; the extra pages follow their first page at once.
    std::size_t i = 0;
    for (const auto& w : windows) {
        for (int g = 0; g < 3; ++g) {
            const auto& r = requests[i++];
            EXPECT_EQ(r.start, w.start);
            EXPECT_EQ(r.end, w.end);
            EXPECT_FALSE(r.hasPageToken);
            EXPECT_EQ(r.keyId, "key-id");
            EXPECT_EQ(r.secret, "secret");
            std::string expected;
            // Group 2 covers indexes 100 to 119: the upper limit is min(120, 150), so the last
            // group is simply shorter.
            for (int k = g * 50; k < std::min(120, g * 50 + 50); ++k)
                expected += (expected.empty() ? "" : ",") + symbols[k];
            EXPECT_EQ(r.symbols, expected);
            // `w` is a reference into the vector, so comparing addresses identifies the first
            // window. `i` already points at request 1 here, which is page two; after the two
            // checks it is moved past both follow-ups.
            if (&w == &windows.front() && g == 0) {
                EXPECT_EQ(requests[i].pageToken, "p 2");
                EXPECT_EQ(requests[i + 1].pageToken, "p3");
                i += 2;
            }
        }
    }
    // Query items in their fixed order, properly encoded.
    EXPECT_EQ(requests[0].target.substr(0, requests[0].target.find("S000")),
              "/v1/corporate-actions?symbols=");
    // The comma between the two types is sent as %2C, and in the next check the space in the token
    // as %20, not as a plus sign.
    EXPECT_NE(
        requests[0].target.find(
            "&types=forward_split%2Creverse_split&start=2014-04-12&end=2015-04-11&limit=1000"),
        std::string::npos);
    EXPECT_NE(requests[1].target.find("&limit=1000&page_token=p%202"), std::string::npos);

    // 0.35 s after every response.
    const auto sleeps = clock.sleeps();
    // One pause for each of the 35 responses, follow-up pages and the very last one included.
    ASSERT_EQ(sleeps.size(), requests.size());
    for (const auto& s : sleeps) EXPECT_EQ(s, 350ms);

    // Duplicates collapse, lists in ex-date order, every asked symbol gets an entry.
    const auto& splits = watch.splitsBySymbol();
    // The map has one entry for each distinct valid symbol. Those without splits are present with
    // an empty list, which records that they were asked about.
    EXPECT_EQ(splits.size(), 120u);
    ASSERT_EQ(splits.at("S007").size(), 2u);
    EXPECT_EQ(splits.at("S007")[0], (StockSplit{"S007", "2014-04-20", 5, 1}));
    EXPECT_EQ(splits.at("S007")[1], (StockSplit{"S007", "2014-05-01", 1, 2}));
    EXPECT_TRUE(splits.at("S001").empty());
    // Lookup ignores case: the symbol was asked for as S119.
    EXPECT_TRUE(watch.fetchedAt("s119"));
    EXPECT_FALSE(watch.lastError());
}

// Two pages arrive with a split on each before the third is refused. None of that may be kept,
// since a partial list would look like a complete one.
TEST_F(SplitWatchTest, A429OnALaterPageFailsTheWholeRefresh) {
    server.setResponder([](const SeenRequest& r, std::size_t, httplib::Response& res) {
        // A request without a token is answered with p2 and the p2 request with p3, so the limit
        // is hit on the third request.
        if (r.pageToken == "p3") {
            res.status = 429;
            return res.set_content("rate limit exceeded", "text/plain");
        }
        const std::string next = !r.hasPageToken ? "p2" : "p3";
        res.set_content(
            page(json::array({splitJson("AAPL", "2020-08-31", 1, 4)}), json::array(), next),
            "application/json");
    });
    SplitWatch watch(environment());
    QSignalSpy errors(&watch, &SplitWatch::lastErrorChanged);
    refreshAndWait(watch, {"AAPL"});
    EXPECT_EQ(server.count(), 3u);  // the failure ends the fetch
    EXPECT_EQ(watch.lastError(),
              std::optional<std::string>("Alpaca corporate actions 429: rate limit exceeded"));
    EXPECT_EQ(errors.count(), 1);
    EXPECT_TRUE(watch.splitsBySymbol().empty());
    EXPECT_FALSE(watch.fetchedAt("AAPL"));
    EXPECT_FALSE(std::filesystem::exists(watch.cacheFile()));
    // 2,000 days before the clock falls in late 2018, ahead of the 2020 split. Had the two good
    // pages been kept, the factor would be 4 instead of 1.
    EXPECT_DOUBLE_EQ(watch.replaySplitFactor("AAPL", unixOf(clock.now()) - 86400.0 * 2000), 1.0);

    // Still due: the next refresh fetches again and a success clears the error.
    server.setResponder({});
    refreshAndWait(watch, {"AAPL"});
    // The failed attempt left no fetch time, so the symbol is still due and all 11 windows are
    // asked for from the start.
    EXPECT_EQ(server.count(), 3u + 11u);
    EXPECT_FALSE(watch.lastError());
    EXPECT_TRUE(watch.fetchedAt("AAPL"));
}

// Each case uses a new watch. A failed refresh writes no cache file, so MSFT is still due when the
// next case begins.
TEST_F(SplitWatchTest, OtherFailuresAndBodiesThatAreNotText) {
    struct Case {
        int status;
        std::string body;
        std::string error;
    };
    // The first body is not valid UTF-8; its text is left out of the message, which ends after the
    // colon. A 200 with an HTML page or a JSON array counts as an answer that cannot be parsed.
    const Case cases[] = {
        {500, "\xff\xfe oops", "Alpaca corporate actions 500: "},
        {200, "<html>", "Could not parse Alpaca corporate actions."},
        {200, "[]", "Could not parse Alpaca corporate actions."},
        {403, "forbidden", "Alpaca corporate actions 403: forbidden"},
    };
    for (const auto& c : cases) {
        server.setResponder([&](const SeenRequest&, std::size_t, httplib::Response& res) {
            res.status = c.status;
            res.set_content(c.body, "text/plain");
        });
        SplitWatch watch(environment());
        refreshAndWait(watch, {"MSFT"});
        EXPECT_EQ(watch.lastError(), std::optional<std::string>(c.error)) << c.body;
    }
    // A transport failure carries the client's own description.
    auto env = environment();
    env.baseUrl = "http://127.0.0.1:1";
    SplitWatch watch(env);
    refreshAndWait(watch, {"MSFT"});
    ASSERT_TRUE(watch.lastError());
    // The wording comes from the client library, so the test asks only that there is some.
    EXPECT_FALSE(watch.lastError()->empty());
}

// A split check that cannot connect says what a download would meet: the service health (the
// dashboard's badge) reads unreachable, with the client's reason. A check the service answers,
// even with an error, does not, and clears "unreachable" again.
TEST_F(SplitWatchTest, ACheckThatCannotConnectMarksTheServiceUnreachable) {
    // The health object is shared by the whole process, so it is reset before the test and again
    // at its end. Otherwise the state could pass from one test to another.
    auto& health = MarketDataServiceHealth::shared();
    health.reset();
    server.setResponder([&](const SeenRequest&, std::size_t, httplib::Response& res) {
        res.status = 500;
        res.set_content("down", "text/plain");
    });
    {
        SplitWatch watch(environment());
        refreshAndWait(watch, {"MSFT"});
        ASSERT_TRUE(watch.lastError());
    }
    // The refresh failed, yet the service counts as answering: a 500 proves that something was
    // reached.
    EXPECT_EQ(health.snapshot().state, MarketDataServiceHealth::State::answering);

    auto env = environment();
    env.baseUrl = "http://127.0.0.1:1";  // refused
    SplitWatch watch(env);
    refreshAndWait(watch, {"MSFT"});
    ASSERT_TRUE(watch.lastError());
    const auto seen = health.snapshot();
    EXPECT_EQ(seen.state, MarketDataServiceHealth::State::unreachable);
    EXPECT_EQ(seen.reason, *watch.lastError());

    // The service is back: the next check it answers clears it, served or refused alike.
    for (const int status : {500, 200}) {
        SCOPED_TRACE(status);
        // Sets the bad state by hand, so that each round shows the change on its own and does not
        // depend on the one before.
        health.noteUnreachable("Could not connect to the server.");
        server.setResponder([&](const SeenRequest&, std::size_t, httplib::Response& res) {
            res.status = status;
            res.set_content(status == 200 ? page(json::array(), json::array(), "") : "down",
                            "application/json");
        });
        SplitWatch again(environment());
        refreshAndWait(again, {"MSFT"});
        EXPECT_EQ(again.lastError().has_value(), status != 200);
        EXPECT_EQ(health.snapshot().state, MarketDataServiceHealth::State::answering);
    }
    health.reset();
}

// Runs through the conditions under which no request is sent: no key pair, no symbols, and data
// that is not yet old enough.
TEST_F(SplitWatchTest, FreshnessIsStrictlyLongerThanSixHoursAndCredentialsAreNeeded) {
    SplitWatch watch(environment());
    credentials.reset();
    // The completion still runs, or the wait inside the helper would fail. Having no key pair is
    // not reported as an error.
    refreshAndWait(watch, {"AAPL"});
    EXPECT_EQ(server.count(), 0u);
    EXPECT_FALSE(watch.lastError());

    credentials = AlpacaKeyPair{"key-id", "secret"};
    refreshAndWait(watch, {});
    EXPECT_EQ(server.count(), 0u);
    // Both spellings are one symbol, so this costs 11 requests, one for each window, and not 22.
    refreshAndWait(watch, {"aapl", "AAPL"});
    ASSERT_EQ(server.count(), 11u);
    EXPECT_EQ(server.requests()[0].symbols, "AAPL");
    const auto fetched = *watch.fetchedAt("AAPL");

    // Time also moved by the pacing pauses; measure from the request time.
    clock.setNow(fetched + 21600s);
    refreshAndWait(watch, {"AAPL"});
    EXPECT_EQ(server.count(), 11u);
    clock.setNow(fetched + 21600s + 1ms);
    refreshAndWait(watch, {"AAPL"});
    EXPECT_EQ(server.count(), 22u);
}

// Calls made during a fetch do not start one of their own. They wait, and a single follow-up
// covers what the running fetch leaves due.
TEST_F(SplitWatchTest, CallsDuringAFetchWaitAndAreServedByOneFollowUp) {
    // Hold the first fetch at its first pause until the test has queued more calls.
    std::mutex gateMutex;
    std::condition_variable gateCv;
    bool open = false;
    auto env = environment();
    // The pause comes after a response, so the fetch stops with one request answered. Once opened,
    // the gate stays open and later pauses pass straight through.
    env.pause = [&](quillex::platform::Duration) {
        std::unique_lock lock(gateMutex);
        gateCv.wait(lock, [&] { return open; });
    };
    SplitWatch watch(env);
    std::vector<int> order;
    watch.refreshSplits({"AAPL"}, [&] { order.push_back(1); });
    // isFetching is true as soon as refreshSplits returns, which is what makes the calls below
    // waiting ones.
    EXPECT_TRUE(watch.isFetching());
    watch.refreshSplits({"aapl", "MSFT"}, [&] { order.push_back(2); });
    watch.refreshSplits({"AAPL"}, [&] { order.push_back(3); });
    // A call without a completion waits like the others and must not disturb the order in which
    // they are answered.
    watch.refreshSplits({"AAPL"});
    EXPECT_TRUE(order.empty());
    {
        std::lock_guard lock(gateMutex);
        // The flag is changed under the mutex that the waiting thread tests it with, so the
        // wake-up cannot fall between its test and its sleep.
        open = true;
    }
    gateCv.notify_all();
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }, 20000));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    // The follow-up asked only for what was still due: MSFT.
    const auto requests = server.requests();
    // 11 windows for AAPL and then 11 for MSFT. AAPL was asked for again three times while waiting
    // but was fresh by then.
    ASSERT_EQ(requests.size(), 22u);
    EXPECT_EQ(requests[0].symbols, "AAPL");
    EXPECT_EQ(requests[11].symbols, "MSFT");
    EXPECT_FALSE(watch.isFetching());
}

// A call made while a fetch runs waits for it; when that fetch fails, the waiting call takes
// the failure rather than a second fetch of its own (a Run All behind the start-up check would
// otherwise wait twice). The symbols stay due: the next call fetches them.
TEST_F(SplitWatchTest, CallsWaitingOnAFailedFetchTakeItsFailureAndTheNextCallFetchesAgain) {
    // Written in the pause and read by the server's handler on another thread, hence atomic.
    std::atomic<bool> fail{true};
    server.setResponder([&](const SeenRequest&, std::size_t, httplib::Response& res) {
        if (fail) {
            res.status = 503;
            return res.set_content("down", "text/plain");
        }
        res.set_content("{}", "application/json");
    });
    std::mutex gateMutex;
    std::condition_variable gateCv;
    bool open = false;
    auto env = environment();
    env.pause = [&](quillex::platform::Duration) {
        std::unique_lock lock(gateMutex);
        gateCv.wait(lock, [&] { return open; });
        // Runs after the failed response, so requests from here on would succeed. A follow-up
        // fetch would therefore show up both in the request count and in the fetch times.
        fail = false;  // only the first response fails
    };
    SplitWatch watch(env);
    bool first = false, second = false;
    watch.refreshSplits({"AAPL"}, [&] { first = true; });
    watch.refreshSplits({"AAPL", "MSFT"}, [&] { second = true; });
    {
        std::lock_guard lock(gateMutex);
        open = true;
    }
    gateCv.notify_all();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second; }, 20000));
    // The completions run in call order, so by the time the second has run the first must have run
    // too.
    EXPECT_TRUE(first);
    // A follow-up would have been sent before the waiting calls were answered.
    EXPECT_EQ(server.count(), 1u);
    EXPECT_FALSE(watch.isFetching());
    EXPECT_FALSE(watch.fetchedAt("AAPL"));
    EXPECT_EQ(watch.lastError(), "Alpaca corporate actions 503: down");
    ASSERT_TRUE(watch.lastFetchError());
    // The error is also available in structured form, so a caller can tell an HTTP failure from
    // others without reading the text. A later success clears both forms.
    EXPECT_EQ(watch.lastFetchError()->kind, SplitFetchError::Kind::http);

    refreshAndWait(watch, {"AAPL", "MSFT"});
    // One failed request plus 11 for both symbols together; two symbols fit into one group.
    EXPECT_EQ(server.count(), 1u + 11u);
    EXPECT_TRUE(watch.fetchedAt("AAPL") && watch.fetchedAt("MSFT"));
    EXPECT_FALSE(watch.lastError());
    EXPECT_FALSE(watch.lastFetchError());
}

// Writes the cache with one watch, reads it with another, and then replaces the file with broken
// ones.
TEST_F(SplitWatchTest, CacheFileRoundTripsAndABadFileIsIgnored) {
    server.setResponder([](const SeenRequest& r, std::size_t, httplib::Response& res) {
        // The answer to this one window also carries a GE split from 2021-08-02, a date outside
        // the window. It is stored all the same, so dates are not checked against the request.
        if (covers(r, "2020-08-31"))
            return res.set_content(page(json::array({splitJson("AAPL", "2020-08-31", 1, 4)}),
                                        json::array({splitJson("GE", "2021-08-02", 8, 1)}), ""),
                                   "application/json");
        res.set_content("{}", "application/json");
    });
    std::optional<WallTime> fetched;
    {
        SplitWatch watch(environment());
        refreshAndWait(watch, {"AAPL", "GE", "MSFT"});
        fetched = watch.fetchedAt("AAPL");
    }
    SplitWatch watch(environment());
    const auto file = watch.cacheFile();
    EXPECT_EQ(file, home.root() / "data" / "Quillex" / "SplitCache" / "splits.json");
    const json doc = json::parse(*quillex::platform::readWholeFile(file));
    // The file keeps the fetch time as Unix seconds less 978,307,200, in floating point, so it is
    // compared with a small tolerance.
    EXPECT_NEAR(doc["fetchedAt"]["AAPL"].get<double>(), unixOf(*fetched) - 978307200.0, 1e-6);
    // An empty list is written for a symbol without splits, so the next run knows that it was
    // asked about.
    EXPECT_EQ(doc["splits"]["MSFT"], json::array());
    EXPECT_EQ(
        doc["splits"]["GE"][0],
        (json{{"symbol", "GE"}, {"exDate", "2021-08-02"}, {"oldRate", 8.0}, {"newRate", 1.0}}));

    // The relaunched watch knows the splits and that they are fresh.
    EXPECT_EQ(watch.splitsBySymbol().at("AAPL"),
              (std::vector<StockSplit>{{"AAPL", "2020-08-31", 1, 4}}));
    EXPECT_EQ(watch.splitsBySymbol().at("MSFT").size(), 0u);
    EXPECT_NEAR(std::chrono::duration<double>(*watch.fetchedAt("GE") - *fetched).count(), 0.0,
                1e-6);
    // A price from January 2020 lies before the 4-for-1 split of that August, so the factor is 4 /
    // 1.
    EXPECT_DOUBLE_EQ(watch.replaySplitFactor("aapl", NewYorkTime::fromLocal(2020, 1, 2, 10, 0)),
                     4.0);
    const auto before = server.count();
    refreshAndWait(watch, {"AAPL", "GE", "MSFT"});
    // The fetch times came from the file and are recent, so the new watch has no reason to send
    // anything.
    EXPECT_EQ(server.count(), before);

    // A file missing a required key is ignored whole, and so is one nested too deep to handle.
    const std::string tooDeep = R"({"fetchedAt":{"A":1},"splits":{"A":[]},"k":)" +
                                std::string(100'000, '[') + std::string(100'000, ']') + "}";
    // In turn: no fetch times, a split without its new rate, text that is not JSON, and an
    // otherwise complete document with 100,000 nested arrays. The last must be refused without
    // exhausting the stack.
    for (const std::string& bad :
         {std::string(R"({"splits":{}})"),
          std::string(
              R"({"fetchedAt":{"A":1},"splits":{"A":[{"symbol":"A","exDate":"x","oldRate":1}]}})"),
          std::string("not json"), tooDeep}) {
        ASSERT_TRUE(quillex::platform::writeFileAtomically(file, bad));
        SplitWatch reread(environment());
        EXPECT_TRUE(reread.splitsBySymbol().empty()) << bad.substr(0, 60);
        // Two of the files do give a fetch time for A. Its absence shows that the readable half of
        // a bad file is not kept, which would make A look fresh with no splits.
        EXPECT_FALSE(reread.fetchedAt("A")) << bad.substr(0, 60);
    }
}

// Announcements are remembered in the defaults, one entry per symbol and ex-date, so neither a
// second refresh nor a restart repeats them.
TEST_F(SplitWatchTest, ANearSplitIsAnnouncedOnceEver) {
    // Counted from 2024-06-12, these are 2024-06-17 and 2024-07-07. Both lie ahead, and both are
    // returned together.
    const std::string soon = dayTextAfter(clock.now(), 5);
    const std::string later = dayTextAfter(clock.now(), 25);
    server.setResponder([&](const SeenRequest& r, std::size_t, httplib::Response& res) {
        if (covers(r, soon))
            return res.set_content(
                page(json::array({splitJson("NVDA", soon, 1, 10), splitJson("NVDA", later, 1, 2)}),
                     json::array({splitJson("SMCI", soon, 10, 1)}), ""),
                "application/json");
        res.set_content("{}", "application/json");
    });
    std::string out;
    {
        SplitWatch watch(environment());
        testing::internal::CaptureStdout();
        refreshAndWait(watch, {"NVDA", "SMCI", "AAPL"});
        // One second beyond six hours makes the symbols due again, so the second refresh really
        // fetches and meets the same splits.
        clock.advance(21601s);
        refreshAndWait(watch, {"NVDA", "SMCI"});
        out = testing::internal::GetCapturedStdout();
    }
    EXPECT_NE(out.find("⚠️ Split NVDA 10-for-1 on " + soon + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("⚠️ Reverse split SMCI 1-for-10 on " + soon + "\n"), std::string::npos)
        << out;
    // Looks for the text again behind its first occurrence; a repeated announcement would be found
    // there.
    EXPECT_EQ(out.find("NVDA 10-for-1", out.find("NVDA 10-for-1") + 1), std::string::npos) << out;
    EXPECT_EQ(out.find(later), std::string::npos) << out;  // one split per symbol per call

    // After a restart the same split stays quiet; once it has passed, the next one is told.
    SplitWatch watch(environment());
    clock.advance(21601s);
    testing::internal::CaptureStdout();
    refreshAndWait(watch, {"NVDA"});
    // Nothing is printed for the later split either: while the nearer one is still ahead, it is
    // the one considered, and it has been announced already.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Eight days carry the clock past 2024-06-17, so the July split becomes the next one for NVDA.
    clock.advance(24h * 8);
    testing::internal::CaptureStdout();
    refreshAndWait(watch, {"NVDA"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "⚠️ Split NVDA 2-for-1 on " + later + "\n");
    auto alerted = *defaults.stringList(SplitWatch::kAlertedKey);
    // Sorted first, because the order in which the entries are stored is not what is being tested.
    std::sort(alerted.begin(), alerted.end());
    EXPECT_EQ(alerted, (std::vector<std::string>{"NVDA-" + soon, "NVDA-" + later, "SMCI-" + soon}));
}

// Checks the date limits of the lookups and the replay factor against a hand-written cache file,
// without any request.
TEST_F(SplitWatchTest, LookupsNearADateAndInAReverseWindow) {
    // Seed through the cache file: ex-date 2024-06-20 (a Thursday).
    const json cache = {
        {"fetchedAt", {{"XYZ", unixOf(clock.now()) - 978307200.0}}},
        {"splits",
         {{"XYZ",
           {{{"symbol", "XYZ"}, {"exDate", "2015-01-05"}, {"oldRate", 20}, {"newRate", 1}},
            {{"symbol", "XYZ"}, {"exDate", "2022-03-01"}, {"oldRate", 3}, {"newRate", 1}},
            {{"symbol", "XYZ"}, {"exDate", "2024-06-20"}, {"oldRate", 1}, {"newRate", 3}},
            {{"symbol", "XYZ"}, {"exDate", "2024-13-01"}, {"oldRate", 5}, {"newRate", 1}}}}}}};
    auto env = environment();
    // This watch serves only to learn where the cache file belongs. The one under test is built
    // after the file is written, so that it finds it.
    SplitWatch probe(env);
    std::filesystem::create_directories(probe.cacheFile().parent_path());
    ASSERT_TRUE(quillex::platform::writeFileAtomically(probe.cacheFile(), cache.dump()));
    SplitWatch watch(env);
    // The entry dated 2024-13-01 is kept although it is no real date, and the lookups below have
    // to cope with it.
    ASSERT_EQ(watch.splitsBySymbol().at("XYZ").size(), 4u);

    const auto at = [](unsigned month, unsigned day, int hour = 10) {
        return static_cast<double>(NewYorkTime::fromLocal(2024, month, day, hour, 0));
    };
    struct Case {
        double time;
        bool entry, date;
    };
    // The entry check reaches from 3 days before the ex-date to 1 day after, the date check from
    // 30 before to 2 after. Whole New York days are counted, so the hour does not matter: midnight
    // on 17 June and 23:00 on 21 June both still belong.
    const Case cases[] = {
        {at(6, 16), false, true},     // 4 days before
        {at(6, 17, 0), true, true},   // 3 days before, from midnight
        {at(6, 21, 23), true, true},  // 1 day after, late evening
        {at(6, 22), false, true},     // 2 days after
        {at(6, 23), false, false},    // 3 days after
        {at(5, 21), false, true},     // 30 days before
        {at(5, 20), false, false},    // 31 days before
    };
    for (const auto& c : cases) {
        const auto entry = watch.splitNearEntry("xyz", c.time);
        const auto date = watch.splitNearDate("XYZ", c.time);
        EXPECT_EQ(entry.has_value(), c.entry) << splitDayText(static_cast<std::int64_t>(c.time));
        EXPECT_EQ(date.has_value(), c.date) << splitDayText(static_cast<std::int64_t>(c.time));
        if (entry) {
            EXPECT_EQ(entry->exDate, "2024-06-20");
        }
    }
    // Reverse splits within the last 120 months; the unparseable one is passed over.
    const auto reverse = watch.reverseSplitsInWindow("xyz", 120);
    // 120 months back from June 2024 is June 2014, so the reverse splits of 2015 and 2022 both
    // fall inside. The forward split of 2024 is not a reverse one and is left out.
    ASSERT_EQ(reverse.size(), 2u);
    EXPECT_EQ(reverse[0].exDate, "2015-01-05");
    EXPECT_EQ(reverse[1].exDate, "2022-03-01");
    EXPECT_EQ(watch.reverseSplitsInWindow("XYZ", 12).size(), 0u);
    // 30 months reach back to December 2021, which takes in March 2022 but not 2015.
    EXPECT_EQ(watch.reverseSplitsInWindow("XYZ", 30).size(), 1u);
    // The factor still compares the odd ex-date as text: "2024-13-01" lies after every 2024 day.
    EXPECT_DOUBLE_EQ(watch.replaySplitFactor("XYZ", at(7, 1)), 0.2);
    EXPECT_DOUBLE_EQ(watch.replaySplitFactor("XYZ", at(6, 20)), 0.2);
    // The factor multiplies new over old for each split whose ex-date is later than the bar's day.
    // For 19 June that is 3 / 1 times 1 / 5 = 0.6; on 20 June the 3-for-1 no longer counts and 0.2
    // remains.
    EXPECT_DOUBLE_EQ(watch.replaySplitFactor("XYZ", at(6, 19)), 0.6);
}

// Drives the re-check timer with the fake clock and looks at which symbols each tick asks for.
TEST_F(SplitWatchTest, StartRefreshesTheWatchlistAndRechecksEverySixHours) {
    auto env = environment();
    // If the pauses moved the clock, the age of AAPL at the tick would be off. With time standing
    // still it is exactly 21,600 s, which is still fresh.
    env.pause = [](quillex::platform::Duration) {};  // keep the fake time still during fetches
    SplitWatch watch(env);
    std::vector<std::string> watchlist = {"aapl"};
    // The source is a function and not a list, so a change to the watchlist is seen at the next
    // tick without telling the watch.
    watch.setWatchlistSource([&] { return watchlist; });
    watch.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.fetchedAt("AAPL").has_value(); }, 20000));
    EXPECT_EQ(server.count(), 11u);
    watch.start();  // a second start replaces the timer instead of adding one
    QCoreApplication::processEvents();
    EXPECT_EQ(clock.pendingTimers(), 1u);

    watchlist = {"AAPL", "TSLA"};
    clock.advance(21600s);  // the tick reads the watchlist of that moment
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.fetchedAt("TSLA").has_value(); }, 20000));
    // AAPL is on the list too but sits right on the limit of six hours, so TSLA alone is
    // requested.
    EXPECT_EQ(server.requests().back().symbols, "TSLA");
    // After firing there is again exactly one pending timer, so the re-check goes on and does not
    // pile up.
    EXPECT_EQ(clock.pendingTimers(), 1u);
}

// Replays read the factor on other threads while refreshes replace the table.
TEST_F(SplitWatchTest, ReplayFactorIsSafeDuringConcurrentRefreshes) {
    std::atomic<int> round{0};
    server.setResponder([&](const SeenRequest& r, std::size_t, httplib::Response& res) {
        if (covers(r, "2020-06-01")) {
            // Alternate between (2 then 3) and a 1-for-10.
            const bool even = round.load() % 2 == 0;
            // Even rounds give 2 × 3 = 6 for a date before both splits and odd rounds 1 / 10 =
            // 0.1, so each table can be told by its factor.
            const json forward = even ? json::array({splitJson("AAA", "2020-06-01", 1, 2),
                                                     splitJson("AAA", "2020-07-01", 1, 3)})
                                      : json::array();
            const json reverse =
                even ? json::array() : json::array({splitJson("AAA", "2020-06-01", 10, 1)});
            return res.set_content(page(forward, reverse, ""), "application/json");
        }
        res.set_content("{}", "application/json");
    });
    SplitWatch watch(environment());
    std::atomic<bool> stop{false};
    // The readers count errors instead of asserting, and the totals are checked once they have
    // stopped.
    std::atomic<long> reads{0}, wrong{0};
    const double before = NewYorkTime::fromLocal(2020, 5, 1, 10, 0);
    // 1 July 2020 is the ex-date of the second split and lies after the first, so no split counts
    // for it and the factor is 1 in both tables.
    const double sameDay = NewYorkTime::fromLocal(2020, 7, 1, 15, 0);
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const double f = watch.replaySplitFactor("aaa", before);
                // 1 is what a reader gets before the first refresh has finished. A 2 or a 3 would
                // mean that only one of the two forward splits was seen.
                if (f != 1.0 && f != 6.0 && f != 0.1) ++wrong;
                if (watch.replaySplitFactor("AAA", sameDay) != 1.0) ++wrong;
                ++reads;
            }
        });
    }
    for (int i = 0; i < 6; ++i) {
        // Set before the refresh starts, so the responses of this round all come from the same
        // table.
        round = i;
        refreshAndWait(watch, {"AAA"});
        EXPECT_DOUBLE_EQ(watch.replaySplitFactor("AAA", before), i % 2 == 0 ? 6.0 : 0.1);
        // Moves past the six hours, or the next refresh would find AAA fresh and send nothing, and
        // the table would stop changing.
        clock.advance(21601s);
    }
    stop = true;
    // The threads must be joined before the counters and the watch go out of scope; destroying a
    // running std::thread ends the program. A failed wait in refreshAndWait leaves only that
    // helper, so this line is still reached.
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
    // With no reads at all, the zero in `wrong` would prove nothing.
    EXPECT_GT(reads.load(), 0);
}
