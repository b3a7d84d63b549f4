// Run All against the real market-data provider and loopback servers: a cancel stops the
// downloads and retry waits of the cards in flight, so the run ends at once whatever the
// service does; a run that finds the service unreachable goes on from the cache without
// waiting on the network again; a split check that is never answered holds the first download
// one stall bound at most.
#include <gtest/gtest.h>

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "marketdata/AlpacaCandleProvider.h"
#include "marketdata/AlpacaWireFormat.h"
#include "marketdata/HistoricalCandleCache.h"
#include "marketdata/HistoryDownloadRun.h"
#include "marketdata/MarketDataServiceHealth.h"
#include "marketdata/SplitWatch.h"
#include "marketdata/SyntheticCandleHistory.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "runall/MissingHistoryText.h"
#include "runall/RunLogTextReport.h"
#include "support/DripRoute.h"
#include "support/LoopbackServer.h"
#include "support/RunAllRunFixture.h"
#include "support/SilentListener.h"

namespace quillex::runall::testing {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using quillex::testing::DripRoute;
using quillex::testing::LoopbackServer;
using quillex::testing::waitUntil;

constexpr const char* kBarsRoute = R"(/v2/stocks/([^/]+)/bars)";

// The provider's address: the client sends its requests to the server of the moment (a card
// keeps the provider it was first given).
constexpr const char* kServiceBase = "http://127.0.0.1:1";

// The curl client, counting the requests it is asked to make and sending them to the target.
class CountingClient final : public platform::HttpClient {
public:
    platform::HttpResult perform(const platform::HttpRequest& request) override {
        ++requests;
        platform::HttpRequest sent = request;
        {
            std::lock_guard lock(mutex_);
            sent.url.replace(0, std::string_view(kServiceBase).size(), target_);
            if (stallSeconds_) sent.stallSeconds = *stallSeconds_;
            if (timeoutSeconds_) {
                sent.timeoutSeconds = *timeoutSeconds_;
                sent.stallBytesPerSecond = 0;
            }
        }
        return inner_->perform(sent);
    }
    // Shorter bounds than the application's (15 s without bytes, 60 s in all).
    void setBounds(std::optional<double> stallSeconds, std::optional<double> timeoutSeconds) {
        std::lock_guard lock(mutex_);
        stallSeconds_ = stallSeconds;
        timeoutSeconds_ = timeoutSeconds;
    }
    void setTarget(std::string base) {
        std::lock_guard lock(mutex_);
        target_ = std::move(base);
    }
    std::atomic<int> requests{0};

private:
    std::shared_ptr<platform::HttpClient> inner_ =
        platform::makeCurlHttpClient({.allowLoopbackHttp = true});
    std::mutex mutex_;
    std::string target_;
    std::optional<double> stallSeconds_;
    std::optional<double> timeoutSeconds_;
};

class RunAllDownloads : public RunAllRunFixture {
protected:
    RunAllDownloads() {
        cache->setShippedCandlesFolder(shippedDir.path());
        marketdata::AlpacaCandleProvider::Options options;
        options.baseUrl = kServiceBase;
        options.cache = cache.get();
        auto alpaca = std::make_shared<marketdata::AlpacaCandleProvider>(
            [] {
                return marketdata::AlpacaKeyPair{"key-id", "secret"};
            },
            network, options);
        marketdata::setCandleProviderFactory(
            [alpaca](const std::string&, const std::string&) { return alpaca; });
        coordinator->setMaxParallelJobs(8);
        recording =
            QObject::connect(coordinator.get(), &BacktestRunAllCoordinator::statusMessageChanged,
                             [this] { statusTexts.push_back(coordinator->statusMessage()); });
    }
    ~RunAllDownloads() override {
        QObject::disconnect(recording);
        platform::Clock::setShared(nullptr);
        if (abandoned) return;
        server->stop();
        marketdata::AlpacaCandleProvider::workQueue().sync([] {});
        cache->waitForQueuedWork();
    }

    // Every card's history comes from the service at `baseUrl`, with a key stored.
    void useService(const std::string& baseUrl) { network->setTarget(baseUrl); }
    // AAA's 5m and 15m windows, cached from three months of generated minutes.
    void cacheWindowsOfAAA() {
        const std::vector<signals::Candlestick> minutes = generatedMinutes("AAA", 11, 3);
        for (const char* tf : {"5m", "15m"})
            cache->saveCachedCandles("AAA", tf, 3,
                                     marketdata::aggregateSessionBars(minutes, std::stoi(tf)));
        cache->waitForQueuedWork();
    }

    // A run that did not end: what it still runs in the background must not meet freed
    // servers or caches after the test.
    void abandonRun() {
        abandoned = true;
        static_cast<void>(server.release());
        static_cast<void>(drip.release());
        static_cast<void>(cache.release());
    }

    quillex::testing::TempDir cacheDir;
    quillex::testing::TempDir shippedDir;
    std::unique_ptr<marketdata::HistoricalCandleCache> cache =
        std::make_unique<marketdata::HistoricalCandleCache>(cacheDir.path());
    std::shared_ptr<CountingClient> network = std::make_shared<CountingClient>();
    std::unique_ptr<LoopbackServer> server = std::make_unique<LoopbackServer>();
    std::unique_ptr<DripRoute> drip = std::make_unique<DripRoute>();
    std::vector<std::string> statusTexts;
    QMetaObject::Connection recording;
    bool abandoned = false;
};

TEST_F(RunAllDownloads, ACancelEndsTheRunWithinTwoSecondsWhateverTheServiceDoes) {
    enum class Service { refusesConnections, answers500, drips };
    struct Case {
        const char* name;
        Service service;
    };
    const Case cases[] = {{"connections refused", Service::refusesConnections},
                          {"HTTP 500 to everything", Service::answers500},
                          {"one byte a second", Service::drips}};
    const std::vector<std::string> symbols{"AAA", "BBB"};
    symbolList.replaceAll(symbols);
    runLog->encode = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server = std::make_unique<LoopbackServer>();
        drip = std::make_unique<DripRoute>();
        if (c.service == Service::answers500)
            server->server().Get(kBarsRoute, [](const httplib::Request&, httplib::Response& res) {
                res.status = 500;
                res.set_content("down", "text/plain");
            });
        if (c.service == Service::drips) drip->install(server->server(), kBarsRoute);
        server->start();
        if (c.service == Service::refusesConnections) server->stop();  // the port refuses
        useService(server->baseUrl());
        network->requests = 0;
        statusTexts.clear();

        coordinator->start(symbols, 3);
        ASSERT_TRUE(
            waitUntil([&] { return network->requests > 0 || !coordinator->isRunning(); }, 10'000))
            << "no download started";
        const auto clickedAt = SteadyClock::now();
        const bool runningAtCancel = coordinator->isRunning();
        coordinator->requestCancel();
        const std::size_t textsBefore = statusTexts.size();
        if (runningAtCancel) {
            // Taken at once, and it says so until the run ends.
            EXPECT_TRUE(coordinator->cancelRequested);
            EXPECT_EQ(coordinator->statusMessage(), BacktestRunAllCoordinator::kCancellingText);
            EXPECT_EQ(coordinator->progressLine(),
                      std::string(BacktestRunAllCoordinator::kCancellingText));
        }
        if (!waitUntil([&] { return !coordinator->isRunning(); }, 10'000)) {
            abandonRun();
            FAIL() << "the run was still going 10 s after the cancel";
        }
        const auto took = SteadyClock::now() - clickedAt;
        RecordProperty(
            std::string("cancel_to_end_ms_") + c.name,
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                            << " ms from the cancel to the end of the run";
        if (runningAtCancel) {
            // No booking overwrote the cancel's text; the run's end replaced it.
            std::size_t i = textsBefore;
            while (i < statusTexts.size() && statusTexts[i].rfind("Cancelled · ", 0) != 0) {
                EXPECT_EQ(statusTexts[i], BacktestRunAllCoordinator::kCancellingText) << i;
                ++i;
            }
            EXPECT_LT(i, statusTexts.size()) << "no text of the cancelled run's end";
            // (Refused connections may have failed cards offline before the cancel.)
            if (c.service != Service::refusesConnections) {
                EXPECT_EQ(coordinator->failedCount(), 0) << "a stopped download is no failure";
                // A card stopped while it waited for its download did not run.
                EXPECT_EQ(coordinator->statusMessage(),
                          "Cancelled · 0 complete · 4 cancelled · log saved");
                ASSERT_FALSE(runLog->payloads.empty());
                const std::string report =
                    runLogTextReport(runLog->payloads.back(), "Quillex", "/tmp");
                EXPECT_NE(report.find("Of 4 cards: 0 ran · 4 not run (cancelled)"),
                          std::string::npos)
                    << report;
                EXPECT_EQ(runLog->payloads.back().meta.completedCards, 0);
            }
        }
        // Nothing of an interrupted download is kept.
        cache->waitForQueuedWork();
        for (const auto& symbol : symbols)
            for (const char* tf : {"5m", "15m"})
                EXPECT_FALSE(cache->readCachedWindow(symbol, tf, 3)) << symbol << " " << tf;
        drip->stop();
        server->stop();
        marketdata::AlpacaCandleProvider::workQueue().sync([] {});
    }
}

TEST_F(RunAllDownloads, AnUnreachableServiceMakesTheRestOfTheRunUseItsCacheAtOnce) {
    // Waits go through a fake clock: a retry would not sleep, but it would be counted.
    platform::FakeClock wall;
    wall.setNow(platform::WallTime(std::chrono::seconds(1'712'750'400)));  // 10 April 2024
    platform::Clock::setShared(&wall);
    // AAA's windows were downloaded before the laptop went offline; BBB and CCC have none.
    cacheWindowsOfAAA();
    server->stop();  // the service's port refuses connections
    useService(server->baseUrl());
    const std::vector<std::string> symbols{"AAA", "BBB", "CCC"};
    symbolList.replaceAll(symbols);
    runLog->encode = true;

    ::testing::internal::CaptureStdout();
    coordinator->start(symbols, 3);
    const bool ended = waitForEnd(20'000);
    const std::string console = ::testing::internal::GetCapturedStdout();
    if (!ended) abandonRun();
    ASSERT_TRUE(ended) << "the offline run did not end";

    EXPECT_EQ(network->requests.load(), 1) << "only the first request goes to the network";
    EXPECT_TRUE(wall.sleeps().empty()) << "no retry waits";
    EXPECT_TRUE(coordinator->madeOffline());
    EXPECT_EQ(coordinator->failedCount(), 4);
    for (const char* tf : {"5m", "15m"}) {
        SCOPED_TRACE(tf);
        const engine::BotStarter* cached = registry->find("AAA", tf);
        ASSERT_NE(cached, nullptr);
        EXPECT_FALSE(cached->backtestLastError()) << *cached->backtestLastError();
        EXPECT_NE(console.find(std::string("📴 Offline — using cached history for AAA ") + tf),
                  std::string::npos)
            << console;
        for (const char* symbol : {"BBB", "CCC"}) {
            const engine::BotStarter* none = registry->find(symbol, tf);
            ASSERT_NE(none, nullptr);
            ASSERT_TRUE(none->backtestLastError());
            EXPECT_EQ(*none->backtestLastError(),
                      std::string("Offline — the market-data service could not be reached in "
                                  "this run (Could not connect to the server.), and there is no "
                                  "cached ") +
                          symbol + " " + tf + " history.");
        }
    }
    // The log and the pane say the run was made offline.
    ASSERT_FALSE(runLog->payloads.empty());
    EXPECT_TRUE(runLog->payloads.back().meta.madeOffline);
    const std::string report = runLogTextReport(runLog->payloads.back(), "Quillex", "/tmp");
    EXPECT_NE(report.find(kOfflineRunText), std::string::npos) << report;
    // AAA's windows were stale and replayed as they were: the log names them once.
    const auto notUpdated = report.find("Data: cached history not updated for AAA 15m (thru ");
    ASSERT_NE(notUpdated, std::string::npos) << report;
    const std::string line = report.substr(notUpdated, report.find('\n', notUpdated) - notUpdated);
    EXPECT_NE(line.find("), AAA 5m (thru "), std::string::npos) << line;
    EXPECT_NE(line.find(") — the market-data service could not be used"), std::string::npos)
        << line;
    const auto note = runDataNote(coordinator->noHistoryCount(), coordinator->completedCount(),
                                  coordinator->totalCount(), coordinator->noHistoryForWantOfKey(),
                                  coordinator->madeOffline());
    ASSERT_TRUE(note);
    EXPECT_EQ(*note, std::string(kOfflineRunText) +
                         "\n4 of 6 cards had no history — their candles could not be loaded");
}

// The run's failures name what the service did (never a broker), the service health the badge
// shows says the same, and a service that keeps failing costs two windows' retries, not every
// window's: the cards after them use their cache at once or fail at once.
TEST_F(RunAllDownloads, TheFailureCountAndTheBadgeNameWhatTheServiceDid) {
    using State = marketdata::MarketDataServiceHealth::State;
    enum class Service { refuses, refusesTheKey, answers500 };
    struct Case {
        const char* name;
        Service service;
        std::string status;  // how the run's status starts
        int failed;
        State state;
        int requests;
        std::string reportLine;  // in the run log's text report
        std::string cardError;   // what a card without history says, beginning
    };
    const Case cases[] = {
        {"connections refused", Service::refuses,
         "Done · 6/6 cards · 4 failed — market data unreachable", 4, State::unreachable, 1,
         kOfflineRunText, "Offline — the market-data service could not be reached"},
        // (AAA's gap fills are refused too, and so are the full downloads that follow them.)
        {"key refused", Service::refusesTheKey, "Done · 6/6 cards · 6 failed — Alpaca key refused",
         6, State::keyRefused, 8,
         "Alpaca key refused — the market-data service did not accept the stored key",
         "Alpaca key refused — check the keys in Connect Alpaca"},
        {"HTTP 500 to everything", Service::answers500,
         "Done · 6/6 cards · 4 failed — Alpaca failing (HTTP 500)", 4, State::failing, 10,
         "Alpaca failing (HTTP 500) — the market-data service kept failing, so the rest of the "
         "run used each card's cached history as it was, or had none",
         "Alpaca "},
    };
    platform::FakeClock wall;  // retry waits pass at once
    wall.setNow(platform::WallTime(std::chrono::seconds(1'712'750'400)));  // 10 April 2024
    platform::Clock::setShared(&wall);
    // AAA's windows are cached (and stale); BBB and CCC have none.
    cacheWindowsOfAAA();
    const std::vector<std::string> symbols{"AAA", "BBB", "CCC"};
    symbolList.replaceAll(symbols);
    runLog->encode = true;
    auto& health = marketdata::MarketDataServiceHealth::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        health.reset();
        server = std::make_unique<LoopbackServer>();
        const int answer = c.service == Service::answers500 ? 500 : 401;
        server->server().Get(kBarsRoute, [answer](const httplib::Request&, httplib::Response& res) {
            res.status = answer;
            res.set_content("{\"message\": \"no\"}", "application/json");
        });
        server->start();
        if (c.service == Service::refuses) server->stop();
        useService(server->baseUrl());
        network->requests = 0;

        ::testing::internal::CaptureStdout();
        coordinator->start(symbols, 3);
        const bool ended = waitForEnd(20'000);
        const std::string console = ::testing::internal::GetCapturedStdout();
        if (!ended) abandonRun();
        ASSERT_TRUE(ended) << "the run did not end";

        EXPECT_EQ(network->requests.load(), c.requests);
        if (c.service == Service::answers500) {
            EXPECT_NE(console.find("📴 Alpaca failing (HTTP 500) at "), std::string::npos)
                << console;
        }
        EXPECT_EQ(coordinator->failedCount(), c.failed);
        const std::string status = coordinator->statusMessage();
        EXPECT_EQ(status.rfind(c.status, 0), 0u) << status;
        EXPECT_EQ(status.find("IBKR"), std::string::npos) << status;
        // The part that names the cause is told apart, so the line beside the badge can leave
        // it out once the badge says otherwise.
        const auto& named = coordinator->statusServiceCause();
        EXPECT_EQ(c.status, c.status.substr(0, c.status.find(" — ")) + " — " + named.cause);
        EXPECT_EQ(status.find(named.part), c.status.find(" — ")) << named.part;
        EXPECT_EQ(named.unreachable, c.state == State::unreachable);
        // The header's last card and the cards without history say what to do, not the body.
        EXPECT_NE(status.find(" · last: "), std::string::npos) << status;
        EXPECT_NE(status.find(c.cardError), std::string::npos) << status;
        for (const char* symbol : {"BBB", "CCC"})
            for (const char* tf : {"5m", "15m"}) {
                const engine::BotStarter* none = registry->find(symbol, tf);
                ASSERT_NE(none, nullptr);
                ASSERT_TRUE(none->backtestLastError());
                EXPECT_EQ(none->backtestLastError()->rfind(c.cardError, 0), 0u)
                    << *none->backtestLastError();
            }
        QCoreApplication::processEvents();
        EXPECT_EQ(health.snapshot().state, c.state);
        // AAA's cards replayed their cache (a refused key tries a full download instead).
        if (c.service != Service::refusesTheKey)
            for (const char* tf : {"5m", "15m"}) {
                const engine::BotStarter* cached = registry->find("AAA", tf);
                ASSERT_NE(cached, nullptr);
                EXPECT_FALSE(cached->backtestLastError()) << *cached->backtestLastError();
            }
        ASSERT_FALSE(runLog->payloads.empty());
        const std::string report = runLogTextReport(runLog->payloads.back(), "Quillex", "/tmp");
        EXPECT_NE(report.find(c.reportLine), std::string::npos) << report;
        server->stop();
        marketdata::AlpacaCandleProvider::workQueue().sync([] {});
    }
}

// A service that takes connections and never answers (a dead backend behind a load balancer)
// costs two windows' retries, as one that answers 500 does, not every window's: the rest of
// the run uses its cache at once, and the badge, the status and the log say what was seen.
TEST_F(RunAllDownloads, AServiceThatNeverAnswersCostsTwoWindows) {
    struct Case {
        const char* name;
        std::optional<double> stallSeconds;
        std::optional<double> timeoutSeconds;
    };
    const Case cases[] = {{"stalls", 0.2, std::nullopt}, {"read time-outs", std::nullopt, 0.2}};
    platform::FakeClock wall;  // retry waits pass at once
    wall.setNow(platform::WallTime(std::chrono::seconds(1'712'750'400)));  // 10 April 2024
    platform::Clock::setShared(&wall);
    // AAA's windows are cached (and stale); BBB and CCC have none.
    cacheWindowsOfAAA();
    const std::vector<std::string> symbols{"AAA", "BBB", "CCC"};
    symbolList.replaceAll(symbols);
    runLog->encode = true;
    auto& health = marketdata::MarketDataServiceHealth::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        health.reset();
        quillex::testing::SilentListener silent;
        useService(silent.baseUrl());
        network->setBounds(c.stallSeconds, c.timeoutSeconds);
        network->requests = 0;

        ::testing::internal::CaptureStdout();
        coordinator->start(symbols, 3);
        const bool ended = waitForEnd(60'000);
        const std::string console = ::testing::internal::GetCapturedStdout();
        if (!ended) abandonRun();
        ASSERT_TRUE(ended) << "the run did not end";

        // Two windows of five tries each; the other four windows ask nothing.
        EXPECT_EQ(network->requests.load(), 10);
        EXPECT_NE(console.find("📴 Alpaca not answering ("), std::string::npos) << console;
        EXPECT_EQ(coordinator->failedCount(), 4);
        const std::string status = coordinator->statusMessage();
        EXPECT_EQ(status.rfind("Done · 6/6 cards · 4 failed — Alpaca not answering", 0), 0u)
            << status;
        QCoreApplication::processEvents();
        EXPECT_EQ(health.snapshot().state,
                  marketdata::MarketDataServiceHealth::State::notAnswering);
        EXPECT_EQ(marketdata::MarketDataServiceHealth::problemTitle(health.snapshot()),
                  "Alpaca not answering");
        for (const char* tf : {"5m", "15m"}) {
            const engine::BotStarter* cached = registry->find("AAA", tf);
            ASSERT_NE(cached, nullptr);
            EXPECT_FALSE(cached->backtestLastError()) << *cached->backtestLastError();
        }
        ASSERT_FALSE(runLog->payloads.empty());
        const std::string report = runLogTextReport(runLog->payloads.back(), "Quillex", "/tmp");
        EXPECT_NE(report.find("Alpaca not answering — the market-data service took requests and "
                              "did not answer them"),
                  std::string::npos)
            << report;
        marketdata::AlpacaCandleProvider::workQueue().sync([] {});
    }
    network->setBounds(std::nullopt, std::nullopt);
}

// A card's own run waiting out a rate limit (the server asks for a minute) ends within two
// seconds of its card's Cancel, or of a Run All started over it, which then runs.
TEST_F(RunAllDownloads, ACardRunsRateLimitWaitEndsAtItsCancelOrARunAllOverIt) {
    enum class Stop { cardCancel, runAll };
    const struct {
        const char* name;
        Stop stop;
    } cases[] = {{"the card's Cancel", Stop::cardCancel}, {"a Run All over it", Stop::runAll}};
    std::atomic<int> answered{0};
    server->server().Get(kBarsRoute, [&](const httplib::Request&, httplib::Response& res) {
        ++answered;
        res.status = 429;
        res.set_header("Retry-After", "60");
        res.set_content("{\"message\": \"too many requests\"}", "application/json");
    });
    server->start();
    useService(server->baseUrl());
    const std::vector<std::string> symbols{"AAA"};
    symbolList.replaceAll(symbols);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answered = 0;
        engine::BotStarter& card = registry->botStarterFor("AAA", "5m");
        bool ended = false;
        card.runCardBacktest(3, [&](std::optional<capital::BacktestSummary>) { ended = true; });
        ASSERT_TRUE(waitUntil(
            [&] {
                return answered > 0 && card.backtestProgress().rfind("Alpaca rate limit", 0) == 0;
            },
            10'000))
            << "the card did not start waiting: " << card.backtestProgress();
        EXPECT_TRUE(card.isCardDownloading());
        const auto stoppedAt = SteadyClock::now();
        if (c.stop == Stop::cardCancel)
            EXPECT_TRUE(card.cancelCardDownload());
        else
            coordinator->start(symbols, 3);
        // (The card's end, not its running flag: a Run All over it runs the card again.)
        if (!waitUntil([&] { return ended; }, 10'000)) {
            abandonRun();
            FAIL() << "the card was still running 10 s after the stop";
        }
        const auto took = SteadyClock::now() - stoppedAt;
        EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                            << " ms from the stop to the card's end";
        if (c.stop == Stop::cardCancel) {
            EXPECT_EQ(answered.load(), 1) << "no retry after the stop";
            EXPECT_EQ(card.backtestProgress(), "Cancelled");
            EXPECT_FALSE(card.backtestLastError());
            EXPECT_FALSE(card.isCardDownloading());
        }
        if (c.stop == Stop::runAll) {
            ASSERT_TRUE(waitUntil([&] { return coordinator->isRunning(); }, 10'000))
                << "the Run All did not start once the card had ended";
            coordinator->requestCancel();
            ASSERT_TRUE(waitForEnd(10'000)) << "the run did not end";
        }
        marketdata::AlpacaCandleProvider::workQueue().sync([] {});
    }
}

TEST_F(RunAllDownloads, CountsItsWindowsAndSaysHowFarTheDownloadsAre) {
    platform::FakeClock wall;
    // An hour after the close of 28 March 2024, the last session of AAA's cached windows.
    wall.setNow(platform::WallTime(std::chrono::seconds(1'711'659'600)));
    platform::Clock::setShared(&wall);
    // AAA's windows are cached and fresh; BBB's and CCC's come in two pages each, and CCC's
    // second pages wait until the test lets them go.
    cacheWindowsOfAAA();
    std::mutex gate;
    std::condition_variable gateChanged;
    bool cccHeld = true;
    int cccWaiting = 0;
    server->server().Get(kBarsRoute, [&](const httplib::Request& req, httplib::Response& res) {
        if (req.matches[1] == "CCC" && req.has_param("page_token")) {
            std::unique_lock lock(gate);
            ++cccWaiting;
            gateChanged.notify_all();
            gateChanged.wait_for(lock, 20s, [&] { return !cccHeld; });
        }
        const bool second = req.has_param("page_token");
        std::string body = "{\"bars\":[";
        for (int i = 0; i < 60; ++i) {
            // 1 March 2024 from 09:30 New York, five minutes apart.
            const long t = 1'709'303'400L + (second ? 60 + i : i) * 300L;
            if (i > 0) body += ",";
            body += "{\"t\":\"" + marketdata::alpacaRequestTime(static_cast<double>(t)) +
                    "\",\"o\":10,\"h\":11,\"l\":9,\"c\":10.5,\"v\":100}";
        }
        body += second ? "],\"next_page_token\":null}" : "],\"next_page_token\":\"p2\"}";
        res.set_content(body, "application/json");
    });
    server->start();
    useService(server->baseUrl());
    const std::vector<std::string> symbols{"AAA", "BBB", "CCC"};
    symbolList.replaceAll(symbols);

    coordinator->start(symbols, 3);
    const auto downloads = marketdata::currentHistoryDownloadRun();
    ASSERT_NE(downloads, nullptr);
    EXPECT_EQ(downloads->counts().windowsExpected, 6);
    // A CCC window waits at the service for its second page, AAA's came from the cache.
    const bool held = waitUntil(
        [&] {
            std::lock_guard lock(gate);
            return cccWaiting > 0 && downloads->counts().windowsWithoutDownload == 2;
        },
        20'000);
    if (!held) {
        std::lock_guard lock(gate);
        cccHeld = false;
        gateChanged.notify_all();
    }
    ASSERT_TRUE(held) << "no CCC request reached the service";
    const int downloadedSoFar = downloads->counts().windowsDownloaded;
    // The line follows the counts once a second on the run's clock.
    clock.advance(1s);
    QCoreApplication::processEvents();
    const std::string part = std::to_string(downloadedSoFar) + "/4 windows";
    EXPECT_EQ(coordinator->downloadProgressText(), part);
    const auto line = coordinator->progressLine();
    ASSERT_TRUE(line);
    // After the card count, or alone while no card is booked yet.
    EXPECT_TRUE(*line == part || line->ends_with(" · " + part)) << *line;

    {
        std::lock_guard lock(gate);
        cccHeld = false;
        gateChanged.notify_all();
    }
    ASSERT_TRUE(waitForEnd(20'000)) << "the run did not end";
    const marketdata::HistoryDownloadCounts counts = downloads->counts();
    EXPECT_EQ(counts.windowsWithoutDownload, 2);
    EXPECT_EQ(counts.windowsDownloaded, 4);
    EXPECT_EQ(counts.pages, 8u);
    EXPECT_EQ(network->requests.load(), 8);
    EXPECT_EQ(coordinator->downloadProgressText(), "") << "the part goes with the downloads";
}

}  // namespace
}  // namespace quillex::runall::testing

namespace quillex::runall::testing {
namespace {

// Behind a start-up split check that the service accepts and never answers, Run All waits for
// that check, bounded like a page, and not for a second one of its own after it: its first
// download starts within one stall bound of the start-up check.
TEST_F(RunAllDownloads, ANeverAnsweredSplitCheckHoldsTheFirstDownloadOneStallBoundAtMost) {
    constexpr double kStallSeconds = 3;       // the application's is 15
    quillex::testing::SilentListener splits;  // accepts connections, never answers
    quillex::testing::TempDir splitDir;
    platform::DefaultsStore splitDefaults{splitDir.path() / "defaults.json"};
    marketdata::SplitWatch::Environment env;
    env.clock = &clock;
    env.http = platform::makeCurlHttpClient({.allowLoopbackHttp = true});
    env.baseUrl = splits.baseUrl();
    env.credentials = [] { return marketdata::AlpacaKeyPair{"key-id", "secret"}; };
    env.defaults = &splitDefaults;
    env.cacheFolder = splitDir.path() / "SplitCache";
    env.stallSeconds = kStallSeconds;
    env.pause = [](platform::Duration) {};
    marketdata::SplitWatch watch(env);

    server->server().Get(kBarsRoute, [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"bars":[],"next_page_token":null})", "application/json");
    });
    server->start();
    useService(server->baseUrl());
    const std::vector<std::string> symbols{"AAA", "BBB"};
    symbolList.replaceAll(symbols);
    RunAllRunServices services = makeRunServices();
    services.refreshSplits = [&watch](const std::vector<std::string>& asked,
                                      std::function<void()> done) {
        watch.refreshSplits(asked, std::move(done));
    };
    services.splitCheckProblem = [&watch] { return watch.lastError(); };
    coordinator->setRunServices(services);
    runLog->encode = true;

    const auto startedAt = SteadyClock::now();
    watch.refreshSplits(symbols);  // the start-up check
    ASSERT_TRUE(watch.isFetching());
    coordinator->start(symbols, 3);
    EXPECT_TRUE(coordinator->checkingSplits());
    EXPECT_EQ(coordinator->progressLine(), "Checking splits for 2 symbols…");

    const bool downloaded = waitUntil([&] { return network->requests > 0; }, 10'000);
    const auto waited = SteadyClock::now() - startedAt;
    const std::size_t splitRequests = splits.acceptedConnections();
    coordinator->requestCancel();
    ASSERT_TRUE(waitForEnd(10'000)) << "the run did not end";
    ASSERT_TRUE(downloaded) << "no download 10 s after the start";
    // The client notices a stall at its next progress check, about a second late at most: one
    // stall bound takes about 3.5 s (a busy machine adds a little), a second one would take 7.
    EXPECT_LT(waited, std::chrono::duration<double>(2 * kStallSeconds))
        << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms";
    EXPECT_EQ(splitRequests, 1u) << "the run sent a split check of its own";
    ASSERT_TRUE(watch.lastFetchError());
    EXPECT_EQ(watch.lastFetchError()->transportError, platform::HttpTransportError::stalled);
    // The run went on without the check: its log says so.
    ASSERT_FALSE(runLog->payloads.empty());
    const std::string report = runLogTextReport(runLog->payloads.back(), "Quillex", "/tmp");
    EXPECT_NE(report.find("Split check failed (" + *watch.lastError() +
                          ") — splits announced since the last check were not applied in this "
                          "run"),
              std::string::npos)
        << report;
}

}  // namespace
}  // namespace quillex::runall::testing
