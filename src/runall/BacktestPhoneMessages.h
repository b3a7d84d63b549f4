#pragma once
// The texts sent to the linked phone at the end of a backtest: a card's result or failure, a
// Run All's summary, and a cancelled Run All. The builders are pure; the senders hand the text
// to a sink (the phone-alert store) only when this application's flavour is running, and the
// store itself sends only when alerts are on and a chat is linked.
#include <cstdint>
#include <string>

#include "alerts/AppFlavor.h"
#include "runall/ReturnOnCapital.h"

namespace quillex::capital {
struct BacktestSummary;
}
namespace quillex::session {
struct SessionActivitySummary;
}

namespace quillex::runall {

// "Net P/L $1,000.00 · 4.0% on $25k starting cap · 3.3% compounded to $30k cap".
std::string netPnLLine(const ReturnRuleInputs& in, double pnl, double peak);
std::string backtestDoneText(const ReturnRuleInputs& in, const capital::BacktestSummary& summary);
std::string backtestFailedText(const std::string& symbol, const std::string& timeframe,
                               const std::string& error);
struct RunAllDoneFigures {
    std::int64_t backtestMonths = 0;  // the setting
    int completed = 0;
    int total = 0;
    int failed = 0;
    std::string lastCardError;
    double netPnL = 0;
    double portfolioPeak = 0;
};
std::string runAllDoneText(const ReturnRuleInputs& in, const RunAllDoneFigures& figures,
                           const session::SessionActivitySummary& activity);
std::string runAllCancelledText(int completed, int total);

// Where the messages go: the phone-alert store in the application, a recorder in tests.
class PhoneMessageSink {
public:
    virtual ~PhoneMessageSink() = default;
    virtual void send(const std::string& text, bool isTest) = 0;
    virtual alerts::AppFlavor currentFlavor() const = 0;
};

// Over PhoneAlertsStore::shared() (main thread).
PhoneMessageSink& phoneAlertsSink();

// Each sends its text (not a test message) when the sink's flavour is Quillex.
void sendBacktestDoneAlert(PhoneMessageSink& sink, const ReturnRuleInputs& in,
                           const capital::BacktestSummary& summary);
void sendBacktestFailedAlert(PhoneMessageSink& sink, const std::string& symbol,
                             const std::string& timeframe, const std::string& error);
void sendRunAllDoneAlert(PhoneMessageSink& sink, const ReturnRuleInputs& in,
                         const RunAllDoneFigures& figures,
                         const session::SessionActivitySummary& activity);
void sendRunAllCancelledAlert(PhoneMessageSink& sink, int completed, int total);

// Over the shared phone-alert store, settings store and compounding state (main thread).
void sendBacktestDoneAlert(const capital::BacktestSummary& summary);
void sendBacktestFailedAlert(const std::string& symbol, const std::string& timeframe,
                             const std::string& error);
// The months are taken from the settings; figures.backtestMonths is ignored.
void sendRunAllDoneAlert(RunAllDoneFigures figures,
                         const session::SessionActivitySummary& activity);
void sendRunAllCancelledAlert(int completed, int total);

}  // namespace quillex::runall
