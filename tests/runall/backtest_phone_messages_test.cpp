// The phone texts byte for byte, and the flavour check of the senders.
#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>

#include "capital/BacktestSummary.h"
#include "runall/BacktestPhoneMessages.h"
#include "session/SessionActivitySummary.h"

using namespace quillex;
using namespace quillex::runall;

namespace {

class RecordingSink final : public PhoneMessageSink {
public:
    void send(const std::string& text, bool isTest) override { sent.emplace_back(text, isTest); }
    alerts::AppFlavor currentFlavor() const override { return flavor; }

    // The default is the flavour the senders accept; a test sets another to see them stay silent.
    alerts::AppFlavor flavor = alerts::AppFlavor::quillex;
    std::vector<std::pair<std::string, bool>> sent;
};

class PhoneMessages : public ::testing::Test {
protected:
    // The Qt default locale is process-wide, so it is pinned before each test to keep the
    // machine's regional settings out of the texts. It is separate from the C locale, which
    // ExactTexts switches itself.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    static capital::BacktestSummary noTrades() {
        capital::BacktestSummary s;
        s.symbol = "AAPL";
        s.granularity = "5m";
        s.months = 12;
        return s;
    }
    // The figures exercise rounding: 1234.5 / 9600.4 is 12.859 percent and shows as 12.9%, and
    // -45.678 shows as -$45.68. 18 months is no whole number of years, so it stays 18M where 12
    // becomes 1Y.
    static capital::BacktestSummary withOpenPositions() {
        capital::BacktestSummary s;
        s.symbol = "MSFT";
        s.granularity = "15m";
        s.months = 18;
        s.totalTrades = 12;
        s.winRate = 58.333;
        s.netPnL = 1234.5;
        s.maxDeployedPeak = 9600.4;
        s.openPositionsAtEnd = 2;
        s.unrealizedPnL = -45.678;
        return s;
    }
    static session::SessionActivitySummary activity() {
        session::SessionActivitySummary a;
        a.closedTrades = 80;
        a.winRate = 55;
        a.forgoneCapitalLimit = 7;
        return a;
    }

    // The four inputs choose what the percentage is measured against. With the limit off it is the
    // peak capital, even for capOffCompounding, which carries a compounding state; with it on, it
    // is the starting cap. capOnCompounded adds a second percentage against the grown cap of
    // 60000.
    const ReturnRuleInputs capOff{false, 50000, false, {}};
    const ReturnRuleInputs capOffCompounding{false, 50000, true, {3, 60000, 50000}};
    const ReturnRuleInputs capOn{true, 25000, false, {}};
    const ReturnRuleInputs capOnCompounded{true, 50000, true, {3, 60000, 50000}};
};

struct TextCase {
    const char* name;
    // A builder instead of a finished string, so that the same case can be formatted again after
    // the locale has changed.
    std::function<std::string()> build;
    std::string expected;
};

TEST_F(PhoneMessages, ExactTexts) {
    RunAllDoneFigures offFigures{24, 10, 12, 0, "", 2612.34, 40000};
    // This and the next differ in the error text alone, which adds one line below the failure
    // count. An empty error must leave no blank line.
    RunAllDoneFigures failedQuiet{24, 9, 12, 3, "", 2612.34, 40000};
    RunAllDoneFigures failedLoud{24, 9, 12, 3, "NVDA 5m: HTTP 429", 2612.34, 40000};
    // Gives two percentages: 3000 / 50000 is 6.0% on the starting cap and 3000 / 60000 is 5.0% on
    // the compounded one.
    RunAllDoneFigures compounded{24, 12, 12, 0, "", 3000, 45000};
    // The builders capture the figures above and the fixture by reference, so the table must not
    // outlive this test body.
    const TextCase cases[] = {
        {"card without trades, limit off", [&] { return backtestDoneText(capOff, noTrades()); },
         "Backtest done · AAPL · $0.00\n"
         "1Y · 0 trades · 0.0% win\n"
         "Net P/L $0.00"},
        {"card without trades, limit on", [&] { return backtestDoneText(capOn, noTrades()); },
         "Backtest done · AAPL · $0.00 · 0.0%\n"
         "1Y · 0 trades · 0.0% win\n"
         "Net P/L $0.00 · 0.0% on $25k starting cap"},
        {"card with open positions", [&] { return backtestDoneText(capOff, withOpenPositions()); },
         "Backtest done · MSFT · $1,234.50 · 12.9%\n"
         "18M · 12 trades · 58.3% win\n"
         "Net P/L $1,234.50 · 12.9% on peak capital\n"
         "Peak deployed ~$9,600\n"
         "2 still open · unrealized -$45.68"},
        {"failed card", [] { return backtestFailedText("TSLA", "15m", "No candles returned"); },
         "Backtest failed · TSLA · 15m\nNo candles returned"},
        {"run all, cap off while compounding",
         [&] { return runAllDoneText(capOffCompounding, offFigures, activity()); },
         "Run All backtest done · $2,612.34 · 6.5%\n"
         "2Y · 10/12 cards\n"
         "Net P/L $2,612.34 · 6.5% on peak capital\n"
         "80 closed · 55.0% win\n"
         "Peak capital ~$40,000"},
        {"three failed, no error", [&] { return runAllDoneText(capOff, failedQuiet, activity()); },
         "Run All backtest done · $2,612.34 · 6.5%\n"
         "2Y · 9/12 cards\n"
         "Net P/L $2,612.34 · 6.5% on peak capital\n"
         "80 closed · 55.0% win\n"
         "3 card(s) failed — candle fetch error\n"
         "Peak capital ~$40,000"},
        {"three failed with error", [&] { return runAllDoneText(capOff, failedLoud, activity()); },
         "Run All backtest done · $2,612.34 · 6.5%\n"
         "2Y · 9/12 cards\n"
         "Net P/L $2,612.34 · 6.5% on peak capital\n"
         "80 closed · 55.0% win\n"
         "3 card(s) failed — candle fetch error\n"
         "NVDA 5m: HTTP 429\n"
         "Peak capital ~$40,000"},
        {"run all compounded",
         [&] { return runAllDoneText(capOnCompounded, compounded, activity()); },
         "Run All backtest done · $3,000.00 · 6.0%\n"
         "2Y · 12/12 cards\n"
         "Net P/L $3,000.00 · 6.0% on $50k starting cap · 5.0% compounded to $60k cap\n"
         "80 closed · 55.0% win\n"
         "Peak capital ~$45,000\n"
         "Starting cap ~$50000 · 7 forgone\n"
         "5.0% compounded to $60k cap"},
        {"run all, no peak and no return",
         [&] {
             // With the limit off and a peak of 0 there is nothing to divide by, so the percentage
             // and the peak line both disappear. A card without trades under capOn still shows
             // 0.0%, because the cap gives it a base.
             return runAllDoneText(capOff, RunAllDoneFigures{3, 0, 4, 0, "", -12.5, 0},
                                   session::SessionActivitySummary{});
         },
         "Run All backtest done · -$12.50\n"
         "3M · 0/4 cards\n"
         "Net P/L -$12.50\n"
         "0 closed · 0.0% win"},
        {"cancelled", [] { return runAllCancelledText(3, 12); },
         "Run All cancelled\n3/12 cards finished before cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.build(), c.expected);
    }

    // The same bytes when the C locale writes decimal commas.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // A failed switch would leave the earlier locale in place and the second pass would merely
    // repeat the first, so the test stops here.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "locale missing: scripts/setup.sh generates de_DE.UTF-8";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("de_DE: ") + c.name);
        EXPECT_EQ(c.build(), c.expected);
    }
    // saved is a string of its own because later setlocale calls may overwrite the text behind the
    // returned pointer. The loop uses EXPECT, so a wrong text does not skip this restore.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(PhoneMessages, SendersSendOnlyForThisFlavour) {
    RecordingSink sink;
    sendBacktestDoneAlert(sink, capOff, noTrades());
    sendBacktestFailedAlert(sink, "TSLA", "15m", "boom");
    sendRunAllDoneAlert(sink, capOff, RunAllDoneFigures{12, 1, 1, 0, "", 0, 0}, activity());
    sendRunAllCancelledAlert(sink, 1, 2);
    // The count has to hold before the entries are indexed. They stand in call order, one message
    // per sender.
    ASSERT_EQ(sink.sent.size(), 4u);
    EXPECT_EQ(sink.sent[0].first, backtestDoneText(capOff, noTrades()));
    EXPECT_EQ(sink.sent[1].first, "Backtest failed · TSLA · 15m\nboom");
    EXPECT_EQ(sink.sent[3].first, runAllCancelledText(1, 2));
    // Real results must go out unmarked, so the test flag is false on each message.
    for (const auto& [text, isTest] : sink.sent) EXPECT_FALSE(isTest);

    for (auto flavor :
         {alerts::AppFlavor::norvale, alerts::AppFlavor::pellmar, alerts::AppFlavor::none}) {
        // A new sink per flavour, so a message let through for one is reported for that flavour
        // and does not carry over to the next.
        RecordingSink other;
        other.flavor = flavor;
        sendBacktestDoneAlert(other, capOff, noTrades());
        sendBacktestFailedAlert(other, "TSLA", "15m", "boom");
        sendRunAllDoneAlert(other, capOff, RunAllDoneFigures{}, activity());
        sendRunAllCancelledAlert(other, 1, 2);
        EXPECT_TRUE(other.sent.empty());
    }
}

}  // namespace
