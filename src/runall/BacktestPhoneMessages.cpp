/*
 * Turns finished, failed and cancelled backtests into plain multi-line texts and hands them to a
 * message sink. Builders put a title together with optional lines and leave out figures that do
 * not exist, such as a return without a basis or a peak of zero. The senders taking a sink check
 * its flavour first; the shorter overloads supply the shared sink and the current return rules and
 * then call them.
 */
#include "runall/BacktestPhoneMessages.h"

#include <QString>

#include "alerts/PhoneAlertsStore.h"
#include "capital/BacktestSummary.h"
#include "platform/NumberText.h"
#include "session/SessionActivitySummary.h"
#include "settings/Formatters.h"
#include "settings/TradingSettingsStore.h"

namespace quillex::runall {
namespace {
using platform::fixedText;
using platform::integerText;
using settings::formatDollarsCents;
using settings::formatWholeDollars;

// " · $1,000.00 · 4.0%" when a return exists, else " · $1,000.00".
std::string titleFigures(const ReturnRuleInputs& in, double pnl, double peak) {
    std::string text = " · " + formatDollarsCents(pnl);
    if (auto percent = returnOnBasis(in, pnl, peak)) text += " · " + fixedText(*percent, 1) + "%";
    return text;
}

// Lines are joined with a break in front of each, so a title without lines stays free of a
// trailing break.
std::string joinLines(const std::string& title, const std::vector<std::string>& lines) {
    std::string text = title;
    for (const auto& line : lines) text += "\n" + line;
    return text;
}

// Holds no state of its own: each call looks up the shared store, and the text is converted from
// UTF-8 to QString on the way.
class PhoneAlertsStoreSink final : public PhoneMessageSink {
public:
    void send(const std::string& text, bool isTest) override {
        alerts::PhoneAlertsStore::shared().send(QString::fromStdString(text), isTest);
    }
    alerts::AppFlavor currentFlavor() const override {
        return alerts::PhoneAlertsStore::shared().currentFlavor();
    }
};

// For texts that are cheap to build: the caller has already made the text when the flavour is
// checked.
void sendIfQuillex(PhoneMessageSink& sink, const std::string& text) {
    if (sink.currentFlavor() != alerts::AppFlavor::quillex) return;
    sink.send(text, false);
}
}  // namespace

// The two returns are independent: either may be missing and the line still reads well. The first
// is measured on the basis returnBasisLabel names, the second on the compounded cap.
std::string netPnLLine(const ReturnRuleInputs& in, double pnl, double peak) {
    std::string line = "Net P/L " + formatDollarsCents(pnl);
    if (auto percent = returnOnBasis(in, pnl, peak))
        line += " · " + fixedText(*percent, 1) + "% " + returnBasisLabel(in);
    const auto compounded = returnOnCompoundedCap(in, pnl);
    const auto label = compoundedCapLabel(in);
    // The percentage is shown only together with its label; alone it could be mistaken for a
    // second return on the first basis.
    if (compounded && label) line += " · " + fixedText(*compounded, 1) + "% " + *label;
    return line;
}

std::string backtestDoneText(const ReturnRuleInputs& in, const capital::BacktestSummary& s) {
    // The title has the bare figures; netPnLLine below repeats them with the basis of the
    // percentage named.
    const std::string title =
        "Backtest done · " + s.symbol + titleFigures(in, s.netPnL, s.maxDeployedPeak);
    std::vector<std::string> lines;
    lines.push_back(settings::holdMonthsLabel(s.months) + " · " + integerText(s.totalTrades) +
                    " trades · " + fixedText(s.winRate, 1) + "% win");
    lines.push_back(netPnLLine(in, s.netPnL, s.maxDeployedPeak));
    // A peak of zero means there is nothing to show, so the line is left out rather than printed
    // as $0.
    if (s.maxDeployedPeak > 0)
        lines.push_back("Peak deployed ~" + formatWholeDollars(s.maxDeployedPeak));
    // Unrealized P/L is mentioned only beside a count of open positions, since it has no meaning
    // without them.
    if (s.openPositionsAtEnd > 0)
        lines.push_back(integerText(s.openPositionsAtEnd) + " still open · unrealized " +
                        formatDollarsCents(s.unrealizedPnL));
    return joinLines(title, lines);
}

std::string backtestFailedText(const std::string& symbol, const std::string& timeframe,
                               const std::string& error) {
    return "Backtest failed · " + symbol + " · " + timeframe + "\n" + error;
}

// Combines two sources: money, card counts and the error come from the figures, while closed
// trades, win rate and forgone trades come from the activity summary.
std::string runAllDoneText(const ReturnRuleInputs& in, const RunAllDoneFigures& f,
                           const session::SessionActivitySummary& activity) {
    const std::string title = "Run All backtest done" + titleFigures(in, f.netPnL, f.portfolioPeak);
    std::vector<std::string> lines;
    // With 3 of 5 cards completed this line ends in "3/5 cards"; failures are counted separately
    // below.
    lines.push_back(settings::holdMonthsLabel(f.backtestMonths) + " · " + integerText(f.completed) +
                    "/" + integerText(f.total) + " cards");
    lines.push_back(netPnLLine(in, f.netPnL, f.portfolioPeak));
    lines.push_back(integerText(activity.closedTrades) + " closed · " +
                    fixedText(activity.winRate, 1) + "% win");
    if (f.failed >= 1) {
        lines.push_back(integerText(f.failed) + " card(s) failed — candle fetch error");
        // The error text follows the failure count and is looked at only when at least one card
        // failed, so a leftover error with failed at 0 is not sent.
        if (!f.lastCardError.empty()) lines.push_back(f.lastCardError);
    }
    if (f.portfolioPeak > 0)
        lines.push_back("Peak capital ~" + formatWholeDollars(f.portfolioPeak));
    // Cap details depend on the limit being switched on, not on its amount. The compounded return
    // again needs both its value and its label.
    if (in.capitalLimitEnabled) {
        lines.push_back("Starting cap ~$" + fixedText(in.capitalLimitUSD, 0) + " · " +
                        integerText(activity.forgoneCapitalLimit) + " forgone");
        const auto label = compoundedCapLabel(in);
        const auto compounded = returnOnCompoundedCap(in, f.netPnL);
        if (label && compounded) lines.push_back(fixedText(*compounded, 1) + "% " + *label);
    }
    return joinLines(title, lines);
}

std::string runAllCancelledText(int completed, int total) {
    return "Run All cancelled\n" + integerText(completed) + "/" + integerText(total) +
           " cards finished before cancel";
}

PhoneMessageSink& phoneAlertsSink() {
    // Built on the first call and shared by later ones; the language makes this initialization
    // thread-safe, but not the store calls behind it.
    static PhoneAlertsStoreSink sink;
    return sink;
}

void sendBacktestDoneAlert(PhoneMessageSink& sink, const ReturnRuleInputs& in,
                           const capital::BacktestSummary& summary) {
    // Checked before the text is built, so another flavour does no formatting work.
    if (sink.currentFlavor() != alerts::AppFlavor::quillex) return;
    sink.send(backtestDoneText(in, summary), false);
}

void sendBacktestFailedAlert(PhoneMessageSink& sink, const std::string& symbol,
                             const std::string& timeframe, const std::string& error) {
    sendIfQuillex(sink, backtestFailedText(symbol, timeframe, error));
}

void sendRunAllDoneAlert(PhoneMessageSink& sink, const ReturnRuleInputs& in,
                         const RunAllDoneFigures& figures,
                         const session::SessionActivitySummary& activity) {
    if (sink.currentFlavor() != alerts::AppFlavor::quillex) return;
    sink.send(runAllDoneText(in, figures, activity), false);
}

void sendRunAllCancelledAlert(PhoneMessageSink& sink, int completed, int total) {
    sendIfQuillex(sink, runAllCancelledText(completed, total));
}

void sendBacktestDoneAlert(const capital::BacktestSummary& summary) {
    // The return rules are read as the alert is sent, so the percentages follow the settings of
    // that moment, not those at the start of the backtest.
    sendBacktestDoneAlert(phoneAlertsSink(), currentReturnRuleInputs(), summary);
}

void sendBacktestFailedAlert(const std::string& symbol, const std::string& timeframe,
                             const std::string& error) {
    sendBacktestFailedAlert(phoneAlertsSink(), symbol, timeframe, error);
}

void sendRunAllDoneAlert(RunAllDoneFigures figures,
                         const session::SessionActivitySummary& activity) {
    // figures was passed by value, so the overwrite stays in this copy and the caller's struct
    // keeps its own months.
    figures.backtestMonths = settings::TradingSettingsStore::shared().backtestMonths();
    sendRunAllDoneAlert(phoneAlertsSink(), currentReturnRuleInputs(), figures, activity);
}

void sendRunAllCancelledAlert(int completed, int total) {
    sendRunAllCancelledAlert(phoneAlertsSink(), completed, total);
}

}  // namespace quillex::runall
