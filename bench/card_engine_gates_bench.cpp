// The entry gates of a pattern engine on a signal that passes all five, with the entry
// notional (target ≤ 150 ns, no allocation), and the registry look-up of an existing card
// (target ≤ 100 ns). Allocations are counted by a global operator new.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "AllocationCounter.h"
#include "capital/BacktestPortfolioCapitalTracker.h"
#include "engine/BotStarter.h"
#include "engine/CardEngineRegistry.h"
#include "platform/ConsoleLog.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"

namespace {

using quillex::engine::BotStarter;
using quillex::engine::EngineServices;
using quillex::engine::TradeManager;
using quillex::settings::TradingSettingsSnapshot;

// Wednesday 13 March 2024, 11:00 New York (EDT).
constexpr double kSessionStart = 1'710'342'000;

// These settings switch on the limits the five gates read, with values the benchmark's state stays
// well inside. The twenty foreign positions add up to 20 × 1600 = 32,000 USD against a capital
// limit of 5,000,000, so one more entry still fits.
TradingSettingsSnapshot gateSettings() {
    TradingSettingsSnapshot s;
    s.holdUntilProfit = true;
    s.holdExpiryMonths = 3;
    s.perCardBankrollEnabled = true;
    s.perCardBankrollUSD = 250000;
    s.tradeNotionalUSD = 1600;
    s.scaleInStepPercent = 25;
    s.capitalLimitEnabled = true;
    s.capitalLimitUSD = 5'000'000;
    s.tradingHoursEnabled = true;
    // Minutes after midnight: 570 is 9:30 and 945 is 15:45. The measured times run from 11:00
    // (660) to 15:15 (915); moving either bound past them makes the benchmark report a refusal.
    s.tradingHoursStartMinutes = 570;
    s.tradingHoursEndMinutes = 945;
    s.maxOpenPositionsPerCard = 3;
    s.entrySpacing = quillex::settings::EntrySpacing::week;
    // One pattern is enough, as the benchmark takes the front manager. An empty list would stand
    // for the seventeen pro patterns, as in the look-up benchmark below.
    s.enabledPatterns = {7};
    return s;
}

// The member order matters: services stores the addresses of defaults and tracker, so both must be
// built before it and destroyed after it. A copied or moved Services would still point into the
// old object. Both benchmarks declare it ahead of the card or registry that uses it, so it
// outlives them.
struct Services {
    quillex::platform::DefaultsStore defaults{std::filesystem::path{}};
    quillex::capital::BacktestPortfolioCapitalTracker tracker;
    std::shared_ptr<EngineServices> services = [this] {
        auto s = std::make_shared<EngineServices>();
        s->defaults = &defaults;
        s->capitalTracker = &tracker;
        return s;
    }();
};

void BM_EntryGatesAndNotional(benchmark::State& state) {
    quillex::platform::markMainThread();
    Services env;
    // Twenty positions of other cards open across the session.
    for (int i = 0; i < 20; ++i)
        env.tracker.append({"sim_OTHER" + std::to_string(i) + "_5m_7_1",
                            "OTHER" + std::to_string(i) + "_5m", 1600, kSessionStart - 86400,
                            std::nullopt});
    BotStarter card("AAPL", "15m", std::make_shared<const TradingSettingsSnapshot>(gateSettings()),
                    env.services);
    TradeManager& m = *card.tradeManagers().front();
    m.resetForBacktest();
    m.backtestCardId = card.cardKey();
    // Both hooks capture the card by reference, so they hold good as long as the card stays alive
    // and in place.
    m.backtestCardOpenCount = [&card] { return card.openPositionCount(); };
    m.backtestCardDeployedTotal = [&card] { return card.deployedTotal(); };
    // The previous entry lies 30 days before the first measured time, well beyond the one-week
    // spacing, so the spacing gate has a real entry to compare with and still passes.
    card.setLastCardEntryAt(kSessionStart - 30 * 86400);
    card.cardBankrollCash = 1e15;
    if (!card.isBankrollActive()) state.SkipWithError("the bankroll is not in force");
    // Warm the New York and local calendars' tables, built on first use.
    for (int i = 0; i < 18; ++i) {
        m.passesMarketHoursGate(kSessionStart + 900.0 * i);
        m.isBlockedByEntrySpacing(kSessionStart + 900.0 * i, quillex::engine::kLongSide);
    }

    // The flag lives outside this function, so it is put back after the loop; otherwise later
    // benchmarks in the process would run with it set.
    quillex::platform::cardReplayActive = true;
    // Read after the set-up and warm-up, so that their strings and tables are not counted.
    const long long before = quillex::bench::allocationCount();
    int slot = 0;
    long passed = 0;
    for (auto _ : state) {
        const double t = kSessionStart + 900.0 * slot;  // 11:00 … 15:15, inside the window
        slot = slot == 17 ? 0 : slot + 1;
        // The chain stops at the first refusal, which would leave the remaining gates unmeasured.
        // The count of passes is therefore compared with the iterations afterwards.
        const bool ok = m.passesMarketHoursGate(t) && m.passesSplitDayGate(t) &&
                        !m.isBlockedByCapitalLimit(t, quillex::engine::kLongSide) &&
                        !m.isBlockedByEntrySpacing(t, quillex::engine::kLongSide) &&
                        !m.isBlockedByCardBankroll(t, quillex::engine::kLongSide);
        const double notional = m.entryNotionalUSD();
        benchmark::DoNotOptimize(notional);
        passed += ok;
    }
    // Taken before the counters are filled in, since adding an entry to them may itself allocate.
    const long long allocations = quillex::bench::allocationCount() - before;
    quillex::platform::cardReplayActive = false;
    if (passed != static_cast<long>(state.iterations())) state.SkipWithError("a gate refused");
    if (allocations != 0) state.SkipWithError("the gates allocated");
    state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_EntryGatesAndNotional);

void BM_BotStarterForExistingCard(benchmark::State& state) {
    quillex::platform::markMainThread();
    Services env;
    quillex::engine::CardEngineRegistry registry(
        {[] {
             auto s = gateSettings();
             s.enabledPatterns = {};  // the seventeen pro patterns
             return s;
         },
         env.services});
    const char* symbols[] = {"AAPL", "MSFT", "NVDA", "AMZN", "GOOGL", "META", "TSLA", "AMD",
                             "NFLX", "INTC", "ORCL", "CRM",  "ADBE",  "AVGO", "QCOM", "TXN",
                             "COST", "PEP",  "KO",   "JPM",  "BAC",   "XOM",  "CVX",  "WMT",
                             "DIS",  "NKE",  "MCD",  "V",    "MA",    "PYPL", "UBER", "SHOP",
                             "SQ",   "PLTR", "SNOW", "COIN", "ROKU",  "ZM",   "SPY",  "QQQ"};
    // Makes the 40 × 5 = 200 cards up front, so that the timed loop finds its 15m cards already
    // there. Creating one inside the loop would allocate and trip the check below.
    for (const char* symbol : symbols)
        for (const char* g : {"3m", "5m", "10m", "15m", "1h"}) registry.botStarterFor(symbol, g);
    const long long before = quillex::bench::allocationCount();
    std::size_t i = 0;
    for (auto _ : state) {
        BotStarter& card = registry.botStarterFor(symbols[i], "15m");
        benchmark::DoNotOptimize(&card);
        i = i + 1 == std::size(symbols) ? 0 : i + 1;
    }
    const long long allocations = quillex::bench::allocationCount() - before;
    if (allocations != 0) state.SkipWithError("the look-up allocated");
    state.counters["cards"] = static_cast<double>(registry.size());
}
BENCHMARK(BM_BotStarterForExistingCard);

}  // namespace
