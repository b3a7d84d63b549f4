#pragma once
// What the Run All summary line shows, decided apart from the widget: one adapter copies what
// the line reads of the coordinator into a plain RunAllSummaryInputs, and the pure
// runAllSummaryModel turns it into each slot's visibility, texts and colours. The widget only
// applies the model.
#include <QString>
#include <optional>
#include <string>

#include "marketdata/MarketDataServiceHealth.h"

namespace quillex::runall {
class BacktestRunAllCoordinator;
}

namespace quillex::app {

struct RunAllSummaryInputs {
    bool hasStarted = false;
    bool isRunning = false;
    std::string statusMessage;
    std::string currentLabel;
    int failedCount = 0;
    bool usingCapitalCapPass = false;
    bool capitalEnforcementPass = false;
    double displayedNetPnL = 0;
    std::string netPnLCaption;
    std::optional<double> returnPercent;
    std::optional<double> compoundedReturnPercent;
    double progressFraction = 0;
    std::optional<std::string> progressLine;  // without the download part
    std::string downloadProgress;             // the download part, empty when none is shown
    std::string returnBasisLabel;
    std::optional<std::string> compoundedCapLabel;
    // The market-data cause the status names, the part of the status that names it, and
    // whether it is the service found unreachable (empty texts when the status names none).
    std::string statusServiceCause;
    std::string statusServicePart;
    bool statusCauseUnreachable = false;
    // What the badge beside the line shows of the market-data service now.
    marketdata::MarketDataServiceHealth::Snapshot service;

    bool operator==(const RunAllSummaryInputs&) const = default;
};

// Main thread: one read of each member the line shows, with the service's health as the badge
// shows it.
RunAllSummaryInputs readRunAllSummaryInputs(
    const runall::BacktestRunAllCoordinator& coordinator,
    const marketdata::MarketDataServiceHealth::Snapshot& service = {});

// The colours a text takes; the widget maps them (accent is the host's colour).
enum class SummaryTone { accent, secondary, positive, negative };

enum class SummaryProgressSlot { empty, running, status };

struct RunAllSummaryModel {
    // Result slot: the hint before the first run, else the P/L and the optional return block.
    // The hint is the host's (hintText empty) unless the service has a problem, which it then
    // names as the badge does.
    bool showsHint = false;
    QString hintText;
    bool showsPnL = false;
    QString pnlText;
    SummaryTone pnlTone = SummaryTone::positive;
    QString pnlCaption;
    bool showsReturn = false;
    QString returnText;
    SummaryTone returnTone = SummaryTone::positive;
    QString returnCaption;
    // Progress slot.
    SummaryProgressSlot progress = SummaryProgressSlot::empty;
    double progressFraction = 0;  // 0…1
    QString progressLabel;
    // How far the run's downloads are ("4/160 windows · ~25 min left"), beside the bar, so
    // a cut card label never takes the estimate with it.
    QString downloadText;
    QString statusText;
    // Chart slot (shown only when the row leaves it room).
    bool offersChart = false;
    // Failure slot.
    bool showsFailures = false;
    QString failuresText;

    bool operator==(const RunAllSummaryModel&) const = default;
};

RunAllSummaryModel runAllSummaryModel(const RunAllSummaryInputs& inputs);

}  // namespace quillex::app
