// The card bankroll of option-hold mode: funding, debits and credits with their tolerance,
// settlements, the fold state and its hand-over to the main thread, the refund of a premium
// and the rebuild that resets the card.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>
#include <thread>

#include "EngineHarness.h"
#include "support/WaitUntil.h"

namespace {

using quillex::engine::BotStarter;
using quillex::engine::TradeManager;
using quillex::engine::testing::EngineHarness;
using quillex::engine::testing::openLong;
using quillex::settings::TradingSettingsSnapshot;

// The pot of 3200 holds exactly two entries of 1600, which is what the fold cases below count on.
// Two enabled patterns give the card two managers, so tradeManagers()[0] and [1] both exist.
TradingSettingsSnapshot bankrollSettings(bool optionHold = true) {
    TradingSettingsSnapshot s;
    s.holdUntilProfit = optionHold;
    s.holdExpiryMonths = 3;
    s.perCardBankrollEnabled = true;
    s.perCardBankrollUSD = 3200;
    s.tradeNotionalUSD = 1600;
    s.scaleInStepPercent = 0;
    s.enabledPatterns = {7, 8};
    return s;
}

// An empty settings or act function is skipped, which leaves the settings above and an untouched
// card. An empty cash means that the card must report no bankroll at all, which differs from a pot
// of 0.
struct BankrollCase {
    const char* name;
    std::function<void(TradingSettingsSnapshot&)> settings;
    std::function<void(BotStarter&)> act;
    std::optional<double> cash;  // cardBankrollCashUSD afterwards
    bool folded;
};

TEST(CardBankroll, EdgeCases) {
    const BankrollCase cases[] = {
        {"option hold off: no bankroll",
         [](TradingSettingsSnapshot& s) { s.holdUntilProfit = false; },
         [](BotStarter& c) {
             EXPECT_TRUE(c.debitCardBankroll(1e9));
             c.creditCardBankroll(5);
             c.settleCardBankroll(5, 5);
             EXPECT_EQ(c.cardBankrollCash, std::nullopt);
         },
         std::nullopt, false},
        {"bankroll setting off",
         [](TradingSettingsSnapshot& s) { s.perCardBankrollEnabled = false; },
         [](BotStarter& c) { EXPECT_TRUE(c.debitCardBankroll(1e9)); }, std::nullopt, false},
        {"a new card starts funded", {}, {}, 3200.0, false},
        {"two paid entries empty the pot and fold the card",
         {},
         [](BotStarter& c) {
             EXPECT_TRUE(c.debitCardBankroll(1600));
             // The first debit leaves 3200 - 1600 = 1600, still enough for one more entry. The
             // second leaves 0, below the notional, and folds the card.
             EXPECT_FALSE(c.isCardFolded());
             EXPECT_TRUE(c.debitCardBankroll(1600));
         },
         0.0,
         true},
        {"a closing of premium 1,600 and profit 400 unfolds it",
         {},
         [](BotStarter& c) {
             c.debitCardBankroll(1600);
             c.debitCardBankroll(1600);
             c.settleCardBankroll(1600, 400);
         },
         2000.0,
         false},
        {"a debit of cash + 1e-9 is paid",
         {},
         [](BotStarter& c) { EXPECT_TRUE(c.debitCardBankroll(3200 + 1e-9)); },
         -1e-9,
         true},
        {"a debit of cash + 0.01 is refused",
         {},
         [](BotStarter& c) { EXPECT_FALSE(c.debitCardBankroll(3200.01)); },
         3200.0,
         false},
        {"cash 1,599.50 against a notional of 1,600 is folded",
         {},
         [](BotStarter& c) { c.debitCardBankroll(1600.5); },
         1599.5,
         true},
        {"cash 1,600 is not", {}, [](BotStarter& c) { c.debitCardBankroll(1600); }, 1600.0, false},
        {"an unfunded pot is funded by the next operation",
         {},
         [](BotStarter& c) {
             // Emptying the pot by hand gives an unfunded card. The getter answers with the
             // configured 3200 and leaves the field empty; the credit then funds it first and adds
             // its 100, giving 3300.
             c.cardBankrollCash.reset();
             EXPECT_EQ(c.cardBankrollCashUSD(), 3200.0);  // answered without funding
             EXPECT_EQ(c.cardBankrollCash, std::nullopt);
             c.creditCardBankroll(100);
         },
         3300.0,
         false},
        {"a rebuild with a new bankroll setting resets the pot to it",
         {},
         [](BotStarter& c) {
             c.debitCardBankroll(1600);
             auto s = c.settings();
             s.perCardBankrollUSD = 5000;
             c.rebuildEngine(std::make_shared<const TradingSettingsSnapshot>(s));
         },
         5000.0,
         false},
        {"a premium paid for an entry that opens nothing comes back",
         {},
         [](BotStarter& c) {
             const TradeManager& m = *c.tradeManagers()[0];
             // This gate also pays: when it lets the entry through it has already taken the 1600
             // from the pot. A caller that then opens nothing must hand the premium back, or the
             // card loses it.
             EXPECT_FALSE(m.isBlockedByCardBankroll(1e9, "long"));
             EXPECT_EQ(c.cardBankrollCash, 1600.0);
             m.refundCardPremium();
         },
         3200.0,
         false},
        {"a manager's settlement reaches the card and its status refresh",
         {},
         [](BotStarter& c) {
             int refreshes = 0;
             c.statusRefreshAfterSettlement = [&] { ++refreshes; };
             c.debitCardBankroll(3200);
             // The second manager settles into the same pot: 0 + 1600 - 200 = 1400. That is below
             // 1600, so the card stays folded although it got money back.
             c.tradeManagers()[1]->settleCardBankrollOnClose(1600, -200);
             EXPECT_EQ(refreshes, 1);
             // The callback holds a reference to the local counter and the card outlives this
             // function, so it is removed before returning.
             c.statusRefreshAfterSettlement = nullptr;
         },
         1400.0,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness h;
        auto s = bankrollSettings();
        if (c.settings) c.settings(s);
        const auto card = h.makeCard(s);
        if (c.act) c.act(*card);
        if (c.cash)
            EXPECT_NEAR(*card->cardBankrollCashUSD(), *c.cash, 1e-12);
        else
            EXPECT_EQ(card->cardBankrollCashUSD(), std::nullopt);
        EXPECT_EQ(card->isCardFolded(), c.folded);
    }
}

TEST(CardBankroll, PassOneWithCompoundingNeitherRefundsNorSettles) {
    EngineHarness h;
    auto s = bankrollSettings();
    s.backtestCompoundingPeriod = quillex::settings::BacktestCompoundingPeriod::monthly;
    const auto card = h.makeCard(s);
    card->debitCardBankroll(1600);
    // Raised after the debit, so the pot stands at 1600 by the ordinary path. If the two calls
    // below took effect, it would reach 3200 after the refund and 5300 after the settlement.
    quillex::engine::testing::ScopedFlag pass1(quillex::platform::pass1CaptureActive, true);
    card->tradeManagers()[0]->refundCardPremium();
    card->tradeManagers()[0]->settleCardBankrollOnClose(1600, 500);
    EXPECT_EQ(card->cardBankrollCash, 1600.0);
}

TEST(CardBankroll, FoldChangesFromAWorkerReachTheMainThreadInOrder) {
    EngineHarness h;
    const auto card = h.makeCard(bankrollSettings());
    QSignalSpy spy(card.get(), &BotStarter::isCardFoldedChanged);
    std::vector<bool> seen;
    // A functor connected without a context object runs on the emitting thread. The unlocked
    // vector therefore depends on the signal being emitted on the main thread.
    QObject::connect(card.get(), &BotStarter::isCardFoldedChanged,
                     [&] { seen.push_back(card->isCardFolded()); });
    // Cash runs 3200, 1200, 3200, 200, 199 against a notional of 1600, so the fold state changes
    // three times in four operations.
    std::thread worker([&] {
        card->debitCardBankroll(2000);   // folded
        card->creditCardBankroll(2000);  // not
        card->debitCardBankroll(3000);   // folded
        card->debitCardBankroll(1);      // still folded: no change reaches the view
    });
    worker.join();
    // The worker is done and cash is 199, but the main thread has not run its event loop since, so
    // its view still shows the starting state.
    EXPECT_FALSE(card->isCardFolded());  // nothing is written off the main thread
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return seen.size() >= 3; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(card->isCardFolded());
}

TEST(CardBankroll, RebuildFromAWorkerWaitsForTheMainThread) {
    EngineHarness h;
    const auto card = h.makeCard(bankrollSettings());
    openLong(*card->tradeManagers()[0], "k", 40, 200, 1000);
    card->setLastCardEntryAt(1000);
    auto s = bankrollSettings();
    s.enabledPatterns = {101, 102, 103};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        card->rebuildEngine(std::make_shared<const TradingSettingsSnapshot>(s));
        done = true;
    });
    // The rebuild needs this thread's event loop, so joining the worker right away would leave
    // both threads waiting for each other.
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return done.load(); }));
    worker.join();
    ASSERT_EQ(card->tradeManagers().size(), 3u);
    EXPECT_EQ(card->tradeManagers()[0]->pattern, quillex::signals::Pattern::hammer);
    EXPECT_EQ(card->lastCardEntryAt(), std::nullopt);
    EXPECT_EQ(card->openPositionCount(), 0);
    EXPECT_EQ(card->cardBankrollCash, 3200.0);
}

}  // namespace
