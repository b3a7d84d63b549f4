// The candle-provider seam: the fallback provider, the hooks and status delivery.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <thread>

#include "marketdata/CandleProvider.h"
#include "marketdata/CardFetchStatusHandler.h"
#include "platform/MainThread.h"

using namespace quillex::marketdata;

namespace {

// Hooks are process-wide state, so the fixture restores them after each test; otherwise a factory
// or getter installed by one test would answer in the next. Statuses are queued for the main
// thread, so tests that check them must drain that queue themselves.
class CandleProviderTest : public ::testing::Test {
protected:
    void TearDown() override { resetCandleProviderHooksForTesting(); }
    // Runs queued events without entering an event loop. The repeated passes also give events
    // posted during an earlier pass a turn. Call it from the main thread.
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
    // Empty names, zero and a negative number belong here because the fallback must give the same
    // error whatever it is asked, not an argument error of its own.
    const Case cases[] = {{"AAPL", "5m", 12}, {"", "", 0}, {"BRK.B", "1h", -3}};
    auto provider = makeCandleProvider("AAPL", "5m");  // the default factory
    ASSERT_NE(dynamic_cast<UnavailableCandleProvider*>(provider.get()), nullptr);
    for (const auto& c : cases) {
        int historyCalls = 0, recentCalls = 0;
        provider->fetchHistory(
            c.symbol, c.timeframe, c.number,
            [&](CandleResult<CandleHistory> r) {
                ++historyCalls;
                // ASSERT leaves only this lambda, before error() is read on a success. The counter
                // is raised first, so the count below holds either way.
                ASSERT_FALSE(r.ok());
                EXPECT_EQ(r.error().description, expected);
                EXPECT_EQ(r.error(), CandleRequestError::from(CandleProviderError::notConfigured));
            },
            {});
        provider->fetchRecentCandles(c.symbol, c.timeframe, c.number,
                                     [&](CandleResult<std::vector<Candlestick>> r) {
                                         ++recentCalls;
                                         EXPECT_FALSE(r.ok());
                                         EXPECT_EQ(r.error().domain, "CandleProviderError");
                                     });
        // The counters live for one loop pass and are captured by reference, so a callback
        // arriving later would show as 0 here.
        EXPECT_EQ(historyCalls, 1) << c.symbol;  // synchronously, exactly once
        EXPECT_EQ(recentCalls, 1) << c.symbol;
    }
}

TEST_F(CandleProviderTest, HooksHoldDefaultsUntilInstalled) {
    EXPECT_FALSE(tickerDisplayNameLookup()("AAPL"));
    EXPECT_FALSE(alpacaCredentialsGetter()());

    setTickerDisplayNameLookup([](const std::string& s) -> std::optional<std::string> {
        return s == "AAPL" ? std::optional<std::string>("Apple") : std::nullopt;
    });
    setAlpacaCredentialsGetter([] {
        return std::optional<AlpacaKeyPair>(AlpacaKeyPair{"id", "secret"});
    });
    // Its fetches never call their completion; only its type matters, to show which factory made
    // the provider.
    struct Fake final : CandleProvider {
        void fetchRecentCandles(const std::string&, const std::string&, int,
                                RecentCandlesCompletion) override {}
        void fetchHistory(const std::string&, const std::string&, int, HistoryCompletion,
                          CandleFetchStatusHandler) override {}
    };
    setCandleProviderFactory(
        [](const std::string&, const std::string&) { return std::make_shared<Fake>(); });

    EXPECT_EQ(tickerDisplayNameLookup()("AAPL"), "Apple");
    EXPECT_EQ(alpacaCredentialsGetter()(), (AlpacaKeyPair{"id", "secret"}));
    auto a = makeCandleProvider("X", "5m");
    auto b = makeCandleProvider("X", "5m");
    EXPECT_NE(dynamic_cast<Fake*>(a.get()), nullptr);
    // Both pointers are still held, so different addresses mean two objects and not one reused
    // allocation.
    EXPECT_NE(a, b);  // every call makes a new provider

    // An empty function never replaces a hook with nothing.
    setCandleProviderFactory(nullptr);
    // Passes whether the installed factory stays or the default returns; it only demands a usable
    // provider.
    EXPECT_NE(makeCandleProvider("X", "5m"), nullptr);
}

// Each request's statuses go to its own handler, on the main thread, in posting order; two
// requests posting from worker threads at once never see each other's texts.
TEST_F(CandleProviderTest, StatusReachesOnlyItsOwnHandlerOnTheMainThread) {
    // Neither container has a lock: handlers fill them during the drain on this thread, after both
    // workers have been joined.
    std::map<std::string, std::vector<std::pair<std::string, double>>> received;
    std::vector<bool> onMain;
    auto handlerFor = [&](std::string name) -> CandleFetchStatusHandler {
        // The name is copied because the parameter ends when handlerFor returns; the containers
        // outlive the drain and can be captured by reference.
        return [&, name](const std::string& text, double fraction) {
            received[name].emplace_back(text, fraction);
            onMain.push_back(quillex::platform::isMainThread());
        };
    };
    const CandleFetchStatusHandler aapl = handlerFor("AAPL"), mcd = handlerFor("MCD");

    postCandleFetchStatus({}, "dropped: nobody listens", 0.01);
    std::thread first([&] {
        for (int i = 0; i < 50; ++i) postCandleFetchStatus(aapl, "AAPL " + std::to_string(i), 0.05);
    });
    std::thread second([&] {
        for (int i = 0; i < 50; ++i) postCandleFetchStatus(mcd, "MCD " + std::to_string(i), 0.06);
    });
    // Joining before the drain guarantees that all 100 posts are queued, so the counts below don't
    // depend on thread timing.
    first.join();
    second.join();
    EXPECT_TRUE(received.empty());  // nothing runs before the main queue does
    drainMainQueue();
    ASSERT_EQ(received.size(), 2u);
    for (const auto& [name, texts] : received) {
        ASSERT_EQ(texts.size(), 50u) << name;
        for (std::size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(texts[i].first, name + " " + std::to_string(i));
    }
    // Two handlers with 50 texts each make 100; a call on another thread would lower the count of
    // true.
    EXPECT_EQ(std::count(onMain.begin(), onMain.end(), true), 100);
}

TEST_F(CandleProviderTest, CardHandlerClampsTheFractionAndStopsWithTheCard) {
    auto* card = new QObject();
    std::vector<std::pair<std::string, double>> shown;
    const CandleFetchStatusHandler handler = cardFetchStatusHandler(
        card,
        [&](const std::string& text, double fraction) { shown.emplace_back(text, fraction); });
    // Pairs of posted and shown fractions, held within 0.04 to 0.1: 0.0 rises to 0.04 and 0.9
    // drops to 0.1. NaN needs its own case, since it compares false with both bounds and would
    // slip through a plain clamp.
    const std::pair<double, double> fractions[] = {{0.0, 0.04}, {0.04, 0.04}, {0.07, 0.07},
                                                   {0.1, 0.1},  {0.9, 0.1},   {std::nan(""), 0.04}};
    for (auto [posted, _] : fractions) postCandleFetchStatus(handler, "Downloading…", posted);
    drainMainQueue();
    // Stops the test on a lost or extra status, which would misalign the pairs or index past the
    // table.
    ASSERT_EQ(shown.size(), std::size(fractions));
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i].second, fractions[i].second) << i;

    // The handler outlives its card here; a post made afterwards must not reach the callback, so
    // the count stays at six.
    delete card;
    postCandleFetchStatus(handler, "after the card is gone", 0.05);
    drainMainQueue();
    EXPECT_EQ(shown.size(), std::size(fractions));
}
