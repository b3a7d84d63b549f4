// The analytics client against a loopback ingestion server: the launch's profile and event,
// the standard properties, the token and address gates, failures dropped silently, one profile
// per process, and a client that never waits for a request when it goes away.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "alerts/AnalyticsClient.h"
#include "alerts/BacktestRunEvent.h"
#include "platform/MainThread.h"
#include "settings/ProductIdentity.h"
#include "support/LoopbackServer.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeClock.h"

using namespace quillex::alerts;
using quillex::platform::FakeClock;
using quillex::platform::HttpClient;
using quillex::platform::HttpRequest;
using quillex::platform::HttpResult;
using quillex::testing::LoopbackServer;
using quillex::testing::waitUntil;

namespace {

// Thirty-two lower-case hexadecimal digits, the same shape the build configuration check below
// accepts for a real token.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
constexpr const char* kDevice = "5F0C5A2E-8C1B-4A59-9E51-0C3D6A7B8E90";
// Used with regex_match, which must cover the whole string, so lower-case digits, braces or
// trailing text all fail.
const std::regex kUpperUuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

// One request as it arrived at the server, copied out of the httplib request so that a test can
// read it after the handler has returned.
struct Received {
    std::string target;  // path and query
    std::string body;
    std::string contentType;
    std::string accept;
};

// The ingestion API: answers {"status":1,"error":null}, or 400, or holds the request until
// released.
class IngestionServer {
public:
    // The mode is read again after a held request wakes, so a request that arrived under hang is
    // answered according to the mode that released it.
    enum class Mode { answer, badRequest, hang };

    IngestionServer() {
        // Runs on the server's threads. The request is recorded before any waiting, so
        // waitForRequests can see one that is still being held.
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            received_.push_back({req.target, req.body, req.get_header_value("Content-Type"),
                                 req.get_header_value("Accept")});
            changed_.notify_all();
            // Waiting gives up the mutex, which lets setMode, received and further requests in
            // meanwhile. The predicate is needed because each arriving request also notifies this
            // condition variable.
            if (mode_ == Mode::hang) changed_.wait(lock, [&] { return mode_ != Mode::hang; });
            if (mode_ == Mode::badRequest) {
                res.status = 400;
                res.set_content(R"({"status":0,"error":"token, missing or empty"})",
                                "application/json");
                return;
            }
            res.set_content(R"({"status":1,"error":null})", "application/json");
        };
        server_.server().Post("/track", handler);
        // Both endpoints share the handler and its list, so received() shows the order of profiles
        // and events relative to each other.
        server_.server().Post("/engage", handler);
        // One request per connection: stopping never waits for an idle kept-alive one.
        server_.server().set_keep_alive_max_count(1);
        server_.start();
    }
    // The destructor body runs before the members are destroyed. A handler still held in hang mode
    // is therefore released first; left waiting, it would keep the server's thread from finishing.
    ~IngestionServer() { setMode(Mode::answer); }

    std::string baseUrl() const { return server_.baseUrl(); }
    // Held handlers and waitForRequests sleep on the same condition variable with different
    // predicates, so notify_all is needed: waking a single thread could pick the wrong one.
    void setMode(Mode mode) {
        std::lock_guard lock(mutex_);
        mode_ = mode;
        changed_.notify_all();
    }
    // Returns a copy made under the lock, so a caller can index and iterate while handlers go on
    // appending.
    std::vector<Received> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Counts requests since construction, not since the call. There is no timeout: if fewer than
    // count arrive, this blocks forever.
    void waitForRequests(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return received_.size() >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Mode mode_ = Mode::answer;
    std::vector<Received> received_;
    LoopbackServer server_;  // last: stopped before the state its handler uses goes away
};

// Records every request and the thread it came on, then sends it on over libcurl (optionally
// to another address, to stand for a server that refuses connections).
class RecordingHttpClient final : public HttpClient {
public:
    // Stores the request as the client built it, before any redirect, so requests() shows the
    // address the client chose. The lock ends before the transfer; holding it through a hanging
    // request would block redirectTo and the accessors.
    HttpResult perform(const HttpRequest& request) override {
        HttpRequest sent = request;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            onMainThread_.push_back(quillex::platform::isMainThread());
            if (!redirectTo_.empty())
                sent.url = redirectTo_ + request.url.substr(request.url.find('/', 8));
        }
        return inner_->perform(sent);
    }
    // Takes effect for requests performed from now on; an empty string turns redirection off
    // again.
    void redirectTo(std::string baseUrl) {
        std::lock_guard lock(mutex_);
        redirectTo_ = std::move(baseUrl);
    }
    std::vector<HttpRequest> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<bool> onMainThread() {
        std::lock_guard lock(mutex_);
        return onMainThread_;
    }

private:
    std::shared_ptr<HttpClient> inner_ =
        quillex::platform::makeCurlHttpClient({.allowLoopbackHttp = true});
    std::mutex mutex_;
    std::vector<HttpRequest> requests_;
    // Parallel to requests_: both are appended under one lock, so equal indexes belong to the same
    // request.
    std::vector<bool> onMainThread_;
    std::string redirectTo_;
};

std::string header(const HttpRequest& request, const std::string& name) {
    for (const auto& [n, v] : request.headers)
        if (n == name) return v;
    return "<none>";
}

// The body is a JSON array and its first element is the event. at() throws on a missing element or
// key, which fails the test instead of yielding a null value. Profile bodies have no "properties"
// and would throw here.
nlohmann::json properties(const Received& r) {
    return nlohmann::json::parse(r.body).at(0).at("properties");
}

// A client declared in a test body is destroyed before these members, which matters because its
// configuration holds a plain pointer to clock.
class AnalyticsClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The product name and account mode are process-wide settings rather than configuration
        // fields, yet both appear in the expected bodies, so they are set before a client exists.
        quillex::settings::pinProductNames("Quillex");
        quillex::settings::setAccountMode("Alpaca SIP (historical)");
    }
    void TearDown() override {
        // The account mode outlives the fixture, so it is put back for whichever tests run next in
        // this process.
        quillex::settings::setAccountMode(quillex::settings::kDefaultAccountMode);
    }

    // A configuration that passes the token and address gates. Tests change single fields of the
    // result, so that a different outcome can be traced to that field.
    AnalyticsClient::Configuration configuration(std::string baseUrl) {
        AnalyticsClient::Configuration config;
        config.token = kToken;
        config.baseUrl = std::move(baseUrl);
        config.appVersion = "1.4.2";
        config.appBuild = "57";
        config.http = recorder;
        config.clock = &clock;
        // Fixed identifiers in place of the machine's own let whole bodies be compared as text.
        config.deviceIdentifier = [] { return std::string(kDevice); };
        config.hostName = [] { return std::string("studio"); };
        config.allowLoopbackHttp = true;
        return config;
    }

    // Callers vary the profit figure, including NaN to provoke a refusal. The 12 closed trades are
    // looked for later in the serialised JSON.
    static BacktestRunEvent run(double netPnL) {
        BacktestRunEvent run;
        run.meta.kind = "run_all";
        run.meta.accountMode = "Alpaca SIP (historical)";
        run.portfolio.totalNetPnL = netPnL;
        run.portfolio.closedTrades = 12;
        return run;
    }

    // 0.9 s into a second: "time" is truncated.
    FakeClock clock{quillex::platform::WallTime(std::chrono::milliseconds(1'700'000'000'900))};
    std::shared_ptr<RecordingHttpClient> recorder = std::make_shared<RecordingHttpClient>();
    IngestionServer server;
};

}  // namespace

// Bodies are compared as text, so key order and number format count as well as values. Keys appear
// sorted by byte, which puts those starting with "$" first.
TEST_F(AnalyticsClientTest, LaunchSendsTheProfileThenTheEventWithTheirExactBodies) {
    AnalyticsClient client(configuration(server.baseUrl()));
    client.trackAppLaunched();
    // Sending happens off the main thread, so the server's list is complete only once the client
    // is idle.
    client.waitUntilIdle();

    const auto got = server.received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].target, "/engage?verbose=1");
    // The raw strings with the j delimiter are needed where the text contains "(historical)"
    // followed by a quote: that pair of characters would end a plain raw string early.
    EXPECT_EQ(got[0].body,
              std::string(R"([{"$distinct_id":")") + kDevice +
                  R"j(","$set":{"$name":"studio","account_mode":"Alpaca SIP (historical)",)j"
                  R"("app_version":"1.4.2","product":"Quillex"},"$token":")" +
                  kToken + R"("}])");
    EXPECT_EQ(got[0].contentType, "application/json");
    // The client sets no Accept header on the profile, but libcurl adds its own default, so the
    // server side can check only that it is not the JSON type. The recorder below confirms that
    // none was set.
    EXPECT_NE(got[0].accept, "application/json");

    EXPECT_EQ(got[1].target, "/track?verbose=1");
    EXPECT_EQ(got[1].contentType, "application/json");
    EXPECT_EQ(got[1].accept, "application/json");
    // The identifier differs from run to run, so its shape is checked first and the received value
    // is then spliced into the expected body.
    const std::string insertId = properties(got[1]).at("$insert_id");
    EXPECT_TRUE(std::regex_match(insertId, kUpperUuid)) << insertId;
    EXPECT_EQ(got[1].body,
              R"([{"event":"app_launched","properties":{"$insert_id":")" + insertId +
                  R"j(","account_mode":"Alpaca SIP (historical)","app_version":"1.4.2",)j"
                  R"("build":"57","distinct_id":")" +
                  kDevice +
                  R"(","mp_lib":"tarn_http","product":"Quillex",)"
                  R"("time":1700000000,"token":")" +
                  kToken + R"("}}])");

    // The recorder sees what the server cannot: the timeout, and which headers the client set
    // itself rather than libcurl.
    const auto requests = recorder->requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.timeoutSeconds, 15);
        EXPECT_EQ(header(request, "Content-Type"), "application/json");
    }
    EXPECT_EQ(header(requests[0], "Accept"), "<none>");
    EXPECT_EQ(header(requests[1], "Accept"), "application/json");
    // The main thread only fills the map and enqueues.
    for (bool onMain : recorder->onMainThread()) EXPECT_FALSE(onMain);
}

// The caller passes its own value for four standard properties, which must lose, and for
// "$insert_id", which must win. The unrelated "extra" passes through.
TEST_F(AnalyticsClientTest, StandardPropertiesReplaceTheCallersButKeepItsInsertId) {
    AnalyticsClient client(configuration(server.baseUrl()));
    client.trackEvent("first", {{"token", std::string("caller")},
                                {"distinct_id", std::string("caller")},
                                {"time", std::int64_t{5}},
                                {"mp_lib", std::string("caller")},
                                {"$insert_id", std::string("caller-insert-id")},
                                {"extra", true}});
    // The queue is drained before the clock moves, so the first event's time cannot depend on when
    // the queued work runs.
    client.waitUntilIdle();
    clock.advance(std::chrono::seconds(1));
    client.trackEvent("second", {});
    client.trackEvent("third", {});
    client.waitUntilIdle();

    const auto got = server.received();
    ASSERT_EQ(got.size(), 3u);
    const auto first = properties(got[0]);
    EXPECT_EQ(first.at("token"), kToken);
    EXPECT_EQ(first.at("distinct_id"), kDevice);
    EXPECT_EQ(first.at("time"), 1700000000);
    EXPECT_EQ(first.at("mp_lib"), "tarn_http");
    EXPECT_EQ(first.at("$insert_id"), "caller-insert-id");
    EXPECT_EQ(first.at("extra"), true);
    const auto second = properties(got[1]);
    const auto third = properties(got[2]);
    // The clock now stands at 1700000001.9 s; truncation gives 1700000001, where rounding would
    // give 1700000002.
    EXPECT_EQ(second.at("time"), 1700000001);
    // Both events were tracked at the same clock reading, so a generated identifier cannot come
    // from the time alone.
    EXPECT_NE(second.at("$insert_id"), third.at("$insert_id"));
}

TEST_F(AnalyticsClientTest, OneProfilePerProcessHoweverManyRunsFollow) {
    AnalyticsClient client(configuration(server.baseUrl()));
    client.trackAppLaunched();
    // The profits are 0, 10 and 20, which makes the last request, at index 4, the one with 20.0.
    for (int i = 0; i < 3; ++i) client.trackBacktestRunCompleted(run(10.0 * i));
    client.waitUntilIdle();

    std::vector<std::string> targets;
    for (const auto& r : server.received()) targets.push_back(r.target);
    EXPECT_EQ(targets,
              (std::vector<std::string>{"/engage?verbose=1", "/track?verbose=1", "/track?verbose=1",
                                        "/track?verbose=1", "/track?verbose=1"}));
    const auto got = server.received();
    EXPECT_EQ(nlohmann::json::parse(got[4].body).at(0).at("event"), "backtest_run_completed");
    // Integer properties arrive as JSON integers.
    EXPECT_NE(got[4].body.find(R"("closed_trades":12,)"), std::string::npos);
    // run() leaves this setting alone, so 3 is its default. The comma in the searched text stops a
    // match on 30 or 3.0.
    EXPECT_NE(got[4].body.find(R"("volume_recent_bars":3,)"), std::string::npos);
    EXPECT_NE(got[4].body.find(R"("total_net_pnl":20.0,)"), std::string::npos);
}

// Without a launch event the first run triggers the profile, and the second run adds none: three
// requests, not four.
TEST_F(AnalyticsClientTest, RunEventsAloneSendTheProfileFirst) {
    AnalyticsClient client(configuration(server.baseUrl()));
    client.trackBacktestRunCompleted(run(1));
    client.trackBacktestRunCompleted(run(2));
    client.waitUntilIdle();
    const auto got = server.received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].target, "/engage?verbose=1");
    EXPECT_EQ(properties(got[1]).at("account_mode"), "Alpaca SIP (historical)");
}

TEST_F(AnalyticsClientTest, NothingIsSentWithoutATokenOrAnHttpsAddress) {
    // Each row spoils either the token or the address and leaves the other usable, so neither gate
    // can hide behind the other.
    struct Row {
        const char* name;
        std::string token;
        std::string baseUrl;
        bool allowLoopbackHttp;
    };
    const Row rows[] = {
        {"spaces and newlines", " \n\t \r\n ", server.baseUrl(), true},
        {"empty token", "", server.baseUrl(), true},
        {"plain http elsewhere", kToken, "http://example.com", true},
        {"loopback http not allowed", kToken, server.baseUrl(), false},
        {"another scheme", kToken, "ftp://127.0.0.1", true},
        {"no address", kToken, "", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new client for each row matters because the profile is sent once per client at most.
        // The server and recorder are shared, so the checks after the loop cover all rows.
        auto config = configuration(row.baseUrl);
        config.token = row.token;
        config.allowLoopbackHttp = row.allowLoopbackHttp;
        AnalyticsClient client(std::move(config));
        client.trackAppLaunched();
        client.setPeopleProfileOnce();
        client.trackBacktestRunCompleted(run(1));
        client.trackEvent("direct", {});
        client.waitUntilIdle();
        // A token of nothing but whitespace counts as no token; the first-character test picks out
        // that row. A refused address leaves hasToken true.
        EXPECT_EQ(client.hasToken(), !row.token.empty() && row.token[0] != ' ');
    }
    EXPECT_TRUE(server.received().empty());
    // The server alone could not show a request sent to another host. An empty recorder proves
    // that the requests stopped before the transport.
    EXPECT_TRUE(recorder->requests().empty());
}

TEST_F(AnalyticsClientTest, UnknownVersionAndBuildAreSentAsQuestionMarks) {
    auto config = configuration(server.baseUrl());
    config.appVersion = "";
    config.appBuild = "";
    // An empty host name is replaced by the fallback constant, not by the question mark used for
    // version and build.
    config.hostName = [] { return std::string(); };
    AnalyticsClient client(std::move(config));
    client.trackAppLaunched();
    client.waitUntilIdle();
    const auto got = server.received();
    ASSERT_EQ(got.size(), 2u);
    const auto set = nlohmann::json::parse(got[0].body).at(0).at("$set");
    EXPECT_EQ(set.at("app_version"), "?");
    EXPECT_EQ(set.at("$name"), AnalyticsClient::kFallbackHostName);
    EXPECT_EQ(properties(got[1]).at("build"), "?");
    EXPECT_EQ(properties(got[1]).at("app_version"), "?");
}

TEST_F(AnalyticsClientTest, ANonFiniteFigureDropsOnlyThatRequest) {
    AnalyticsClient client(configuration(server.baseUrl()));
    // The profile goes out ahead of this run although the run itself is refused, and the later
    // finite run does not send it again.
    client.trackBacktestRunCompleted(run(std::numeric_limits<double>::quiet_NaN()));
    client.trackEvent("infinite", {{"x", std::numeric_limits<double>::infinity()}});
    client.trackBacktestRunCompleted(run(3));
    client.waitUntilIdle();
    const auto got = server.received();
    ASSERT_EQ(got.size(), 2u);  // the profile and the finite run
    EXPECT_EQ(got[0].target, "/engage?verbose=1");
    EXPECT_EQ(properties(got[1]).at("total_net_pnl"), 3.0);
    // nlohmann::json writes NaN and infinity as null, so a null in the body would mean that a
    // non-finite figure had slipped through.
    EXPECT_EQ(got[1].body.find("null"), std::string::npos);
}

TEST_F(AnalyticsClientTest, FailuresAreDroppedSilentlyAndLaterEventsStillGoOut) {
    enum class Failure { refused, badRequest, hang };
    for (Failure failure : {Failure::refused, Failure::badRequest, Failure::hang}) {
        SCOPED_TRACE(static_cast<int>(failure));
        // Server, recorder and client are new for each failure, so the list of events below starts
        // empty. The client is declared last and goes away before the server.
        IngestionServer ingestion;
        auto recording = std::make_shared<RecordingHttpClient>();
        auto config = configuration(ingestion.baseUrl());
        config.http = recording;
        AnalyticsClient client(std::move(config));
        std::string refusingUrl;
        {
            // This server is needed just for its address, which is kept after the object is
            // destroyed.
            LoopbackServer stopped;
            refusingUrl = stopped.baseUrl();
        }  // its port now refuses connections

        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        if (failure == Failure::refused) recording->redirectTo(refusingUrl);
        if (failure == Failure::badRequest) ingestion.setMode(IngestionServer::Mode::badRequest);
        if (failure == Failure::hang) ingestion.setMode(IngestionServer::Mode::hang);
        client.trackEvent("lost", {});
        if (failure == Failure::hang) {
            // The first event must have reached the server before another is queued behind it.
            // Waiting for idle instead would block on the held request.
            ingestion.waitForRequests(1);
            // The request is held by the server: enqueuing still returns at once.
            client.trackEvent("queued behind", {});
        } else {
            // The failure has to play out before conditions are restored, or "lost" might be sent
            // after the reset and succeed.
            client.waitUntilIdle();
        }
        recording->redirectTo("");
        // In the hang case this also releases the held request, which then gets a normal answer,
        // followed by the one queued behind it.
        ingestion.setMode(IngestionServer::Mode::answer);
        client.trackEvent("after", {});
        client.waitUntilIdle();
        const std::string out =
            ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, "");

        std::vector<std::string> events;
        // Reading "event" would throw on a profile body, so this also shows that trackEvent alone
        // sends no profile.
        for (const auto& r : ingestion.received())
            events.push_back(nlohmann::json::parse(r.body).at(0).at("event"));
        // A refused connection never reaches the server. A request answered with 400 does, and its
        // single appearance shows that it is not retried.
        const std::vector<std::string> expected =
            failure == Failure::refused ? std::vector<std::string>{"after"}
            : failure == Failure::badRequest
                ? std::vector<std::string>{"lost", "after"}
                : std::vector<std::string>{"lost", "queued behind", "after"};
        EXPECT_EQ(events, expected);
    }
}

TEST_F(AnalyticsClientTest, ConsoleOutputNeverHoldsTheToken) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    {
        // The client lives in an inner scope so that whatever its destructor prints is captured
        // too.
        AnalyticsClient client(configuration(server.baseUrl()));
        client.trackAppLaunched();
        client.trackBacktestRunCompleted(run(std::numeric_limits<double>::quiet_NaN()));
        client.trackBacktestRunCompleted(run(1));
        client.waitUntilIdle();
    }
    const std::string out =
        ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find(kToken), std::string::npos);
    // Profile, launch and finite run. The count shows that the output was checked while requests
    // really were sent and one was dropped.
    EXPECT_EQ(server.received().size(), 3u);
}

TEST_F(AnalyticsClientTest, GoingAwayWaitsForNoRequestAndDropsTheQueuedOnes) {
    server.setMode(IngestionServer::Mode::hang);
    // Held by pointer so that the test chooses the moment of destruction, while a request is in
    // flight.
    auto client = std::make_unique<AnalyticsClient>(configuration(server.baseUrl()));
    client->trackEvent("in flight", {});
    client->trackEvent("queued", {});
    // Without this wait the client could go away before the first request left, and that one would
    // be dropped as well.
    server.waitForRequests(1);
    client.reset();  // returns while the server still holds the first request
    // Releasing the server lets the in-flight transfer end, after which the background work can
    // give up its reference to the recorder.
    server.setMode(IngestionServer::Mode::answer);
    // The queued work has run (and dropped its request) once the recorder is ours alone.
    ASSERT_TRUE(waitUntil([&] { return recorder.use_count() == 1; }));
    // One request on the server means that "queued" was discarded, not sent late.
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(server.received()[0].body).at(0).at("event"), "in flight");
}

TEST(AnalyticsBuildConfiguration, DefaultsToTheIngestionHostAndTheProjectVersion) {
    const auto config = AnalyticsClient::buildConfiguration();
    EXPECT_EQ(config.baseUrl, "https://api.mixpanel.com");
    // Three dotted numbers are required, so a build with an empty or unknown version fails here.
    EXPECT_TRUE(std::regex_match(config.appVersion, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
    // The token is empty unless the build configures one (32 lower-case hexadecimal digits).
    EXPECT_TRUE(std::regex_match(config.token, std::regex("([0-9a-f]{32})?")));
    EXPECT_EQ(versionTextOrUnknown(""), "?");
    EXPECT_EQ(versionTextOrUnknown("12"), "12");
}
