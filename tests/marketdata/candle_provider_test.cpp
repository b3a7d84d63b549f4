// The candle-provider seam: the fallback provider, the hooks and status delivery.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <cmath>
#include <thread>

#include "marketdata/CandleProvider.h"
#include "marketdata/CardFetchStatusHandler.h"
#include "platform/MainThread.h"

using namespace quillex::marketdata;

namespace {

class CandleProviderTest : public ::testing::Test {
protected:
    void TearDown() override { resetCandleProviderHooksForTesting(); }
    static void drainMainQueue() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
};

}  // namespace

TEST_F(CandleProviderTest, FallbackAnswersEveryRequestBeforeReturningWithNotConfigured) {
    const std::string expected = "No candle provider is configured for this product.";
    EXPECT_EQ(describe(CandleProviderError::notConfigured), expected);

    struct Case {
        std::string symbol, timeframe;
        int number;
    };
    const Case cases[] = {{"AAPL", "5m", 12}, {"", "", 0}, {"BRK.B", "1h", -3}};
    auto provider = makeCandleProvider("AAPL", "5m");  // the default factory
    ASSERT_NE(dynamic_cast<UnavailableCandleProvider*>(provider.get()), nullptr);
    for (const auto& c : cases) {
        int historyCalls = 0, recentCalls = 0;
        provider->fetchHistory(c.symbol, c.timeframe, c.number, [&](CandleResult<CandleHistory> r) {
            ++historyCalls;
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().description, expected);
            EXPECT_EQ(r.error(), CandleRequestError::from(CandleProviderError::notConfigured));
        });
        provider->fetchRecentCandles(c.symbol, c.timeframe, c.number,
                                     [&](CandleResult<std::vector<Candlestick>> r) {
                                         ++recentCalls;
                                         EXPECT_FALSE(r.ok());
                                         EXPECT_EQ(r.error().domain, "CandleProviderError");
                                     });
        EXPECT_EQ(historyCalls, 1) << c.symbol;  // synchronously, exactly once
        EXPECT_EQ(recentCalls, 1) << c.symbol;
    }
}

TEST_F(CandleProviderTest, HooksHoldDefaultsUntilInstalled) {
    EXPECT_FALSE(tickerDisplayNameLookup()("AAPL"));
    EXPECT_FALSE(alpacaCredentialsGetter()());
    EXPECT_FALSE(candleFetchStatusHandler());

    setTickerDisplayNameLookup([](const std::string& s) -> std::optional<std::string> {
        return s == "AAPL" ? std::optional<std::string>("Apple") : std::nullopt;
    });
    setAlpacaCredentialsGetter([] {
        return std::optional<AlpacaKeyPair>(AlpacaKeyPair{"id", "secret"});
    });
    struct Fake final : CandleProvider {
        void fetchRecentCandles(const std::string&, const std::string&, int,
                                RecentCandlesCompletion) override {}
        void fetchHistory(const std::string&, const std::string&, int, HistoryCompletion) override {
        }
    };
    setCandleProviderFactory(
        [](const std::string&, const std::string&) { return std::make_shared<Fake>(); });

    EXPECT_EQ(tickerDisplayNameLookup()("AAPL"), "Apple");
    EXPECT_EQ(alpacaCredentialsGetter()(), (AlpacaKeyPair{"id", "secret"}));
    auto a = makeCandleProvider("X", "5m");
    auto b = makeCandleProvider("X", "5m");
    EXPECT_NE(dynamic_cast<Fake*>(a.get()), nullptr);
    EXPECT_NE(a, b);  // every call makes a new provider

    // An empty function never replaces a hook with nothing.
    setCandleProviderFactory(nullptr);
    EXPECT_NE(makeCandleProvider("X", "5m"), nullptr);
}

TEST_F(CandleProviderTest, StatusReachesTheHandlerInstalledWhenItRunsOnTheMainThread) {
    std::vector<std::pair<std::string, double>> received;
    std::vector<bool> onMain;
    auto handler = [&](const std::string& text, double fraction) {
        received.emplace_back(text, fraction);
        onMain.push_back(quillex::platform::isMainThread());
    };

    postCandleFetchStatus("dropped: nobody listens", 0.01);
    drainMainQueue();
    EXPECT_TRUE(received.empty());

    // Posted from a worker thread, delivered on the main thread in posting order.
    setCandleFetchStatusHandler(handler);
    std::thread worker([] {
        postCandleFetchStatus("Checking AAPL 5m cache…", 0.04);
        postCandleFetchStatus("Cache hit · 120 candles", 0.1);
    });
    worker.join();
    EXPECT_TRUE(received.empty());  // nothing runs before the main queue does
    drainMainQueue();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], (std::pair<std::string, double>("Checking AAPL 5m cache…", 0.04)));
    EXPECT_EQ(received[1], (std::pair<std::string, double>("Cache hit · 120 candles", 0.1)));
    EXPECT_EQ(onMain, (std::vector<bool>{true, true}));

    // The hook is read when the task runs: cleared in between drops the status…
    received.clear();
    postCandleFetchStatus("late", 0.05);
    setCandleFetchStatusHandler(std::nullopt);
    drainMainQueue();
    EXPECT_TRUE(received.empty());
    // …installed in between receives it.
    postCandleFetchStatus("early", 0.06);
    setCandleFetchStatusHandler(handler);
    drainMainQueue();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, "early");
}

TEST_F(CandleProviderTest, ClearingTheHandlerFromAnotherThreadIsSafe) {
    std::atomic<int> calls{0};
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop) {
            setCandleFetchStatusHandler([&](const std::string&, double) { ++calls; });
            postCandleFetchStatus("x", 0.05);
            setCandleFetchStatusHandler(std::nullopt);
        }
    });
    for (int i = 0; i < 200; ++i) QCoreApplication::processEvents();
    stop = true;
    churn.join();
    drainMainQueue();
    SUCCEED() << calls.load() << " statuses delivered";
}

TEST_F(CandleProviderTest, CardHandlerClampsTheFractionAndStopsWithTheCard) {
    auto* card = new QObject();
    std::vector<std::pair<std::string, double>> shown;
    setCandleFetchStatusHandler(cardFetchStatusHandler(
        card,
        [&](const std::string& text, double fraction) { shown.emplace_back(text, fraction); }));
    const std::pair<double, double> fractions[] = {{0.0, 0.04}, {0.04, 0.04}, {0.07, 0.07},
                                                   {0.1, 0.1},  {0.9, 0.1},   {std::nan(""), 0.04}};
    for (auto [posted, _] : fractions) postCandleFetchStatus("Downloading…", posted);
    drainMainQueue();
    ASSERT_EQ(shown.size(), std::size(fractions));
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i].second, fractions[i].second) << i;

    delete card;
    postCandleFetchStatus("after the card is gone", 0.05);
    drainMainQueue();
    EXPECT_EQ(shown.size(), std::size(fractions));
}
