/*
 * Decides what the summary line says and which of its slots are shown, without touching a widget.
 * readRunAllSummaryInputs copies the coordinator's state and the service snapshot into a plain
 * struct, and runAllSummaryModel derives the texts, tones and flags from that struct alone. Equal
 * inputs therefore give equal models, which lets the line skip a repaint. The small helpers hold
 * the wording and keep the status in step with the service badge.
 */
#include "app/RunAllSummaryModel.h"

#include <algorithm>
#include <cmath>

#include "platform/NumberText.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "settings/Formatters.h"

namespace quillex::app {
namespace {

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// Takes a percentage, not a fraction: nothing is multiplied by 100 here.
QString percentText(double percent) {
    return text(platform::fixedText(percent, 1)) + QStringLiteral("%");
}

// Zero counts as positive. NaN fails the comparison and so gets the negative tone.
SummaryTone signTone(double value) {
    return value >= 0 ? SummaryTone::positive : SummaryTone::negative;
}

using Health = marketdata::MarketDataServiceHealth;

// Before the first run, a service the badge shows in trouble is named, not "each card fetches
// from Alpaca".
QString serviceHint(const Health::Snapshot& service) {
    // Without a problem the result is empty, and the line then shows its own placeholder.
    const auto problem = Health::problemTitle(service);
    if (!problem) return {};
    // Refused keys are something the user can correct, so this hint says where; other problems get
    // the cached history text.
    if (service.state == Health::State::keyRefused)
        return text(*problem) + QStringLiteral(" \u2014 check the keys in Connect Alpaca");
    return text(*problem) +
           QStringLiteral(" \u2014 Run All falls back on each card\u2019s cached history");
}

// The status names the cause the badge shows now, or names none.
bool statusAgreesWithTheBadge(const RunAllSummaryInputs& in) {
    // A status that names no cause cannot contradict the badge. An unreachable cause is compared
    // by state, so its wording need not equal the badge's title. Other causes must equal the title
    // exactly; a service that has recovered has no title and therefore disagrees.
    if (in.statusServiceCause.empty()) return true;
    if (in.statusCauseUnreachable) return in.service.state == Health::State::unreachable;
    return Health::problemTitle(in.service) == in.statusServiceCause;
}

// The status without the part that names a cause the badge no longer shows (a later request
// found the service otherwise): the line beside the badge never contradicts it.
std::string statusBesideTheBadge(const RunAllSummaryInputs& in) {
    // Works on a copy, so the coordinator's message stays whole and the part comes back if the
    // badge agrees again. Only the first match is cut: "Done; offline" with the part "; offline"
    // becomes "Done". A part that is not found leaves the text as it is.
    std::string status = in.statusMessage;
    if (statusAgreesWithTheBadge(in) || in.statusServicePart.empty()) return status;
    if (const auto at = status.find(in.statusServicePart); at != std::string::npos)
        status.erase(at, in.statusServicePart.size());
    return status;
}

}  // namespace

RunAllSummaryInputs readRunAllSummaryInputs(const runall::BacktestRunAllCoordinator& coordinator,
                                            const Health::Snapshot& service) {
    RunAllSummaryInputs in;
    in.hasStarted = coordinator.hasStarted();
    in.isRunning = coordinator.isRunning();
    in.statusMessage = coordinator.statusMessage();
    in.currentLabel = coordinator.currentLabel();
    in.failedCount = coordinator.failedCount();
    in.usingCapitalCapPass = coordinator.usingCapitalCapPass;
    in.capitalEnforcementPass = coordinator.capitalEnforcementPass;
    in.displayedNetPnL = coordinator.displayedNetPnL();
    in.netPnLCaption = coordinator.netPnLCaption();
    in.returnPercent = coordinator.returnPercent();
    in.compoundedReturnPercent = coordinator.compoundedReturnPercent();
    in.progressFraction = coordinator.progressFraction();
    // The download text is asked for apart because it has its own field and label; inside the line
    // it would be shown twice.
    in.progressLine =
        coordinator.progressLine(runall::BacktestRunAllCoordinator::DownloadPart::apart);
    in.downloadProgress = coordinator.shownDownloadProgress();
    in.returnBasisLabel = coordinator.returnBasisLabel();
    in.compoundedCapLabel = coordinator.compoundedCapLabel();
    const auto& cause = coordinator.statusServiceCause();
    in.statusServiceCause = cause.cause;
    in.statusServicePart = cause.part;
    in.statusCauseUnreachable = cause.unreachable;
    in.service = service;
    return in;
}

// Makes three separate choices: hint or figures, progress or status, and the failure count. What a
// branch does not set keeps the model's default.
RunAllSummaryModel runAllSummaryModel(const RunAllSummaryInputs& in) {
    RunAllSummaryModel model;
    if (!in.hasStarted) {
        model.showsHint = true;
        model.hintText = serviceHint(in.service);
    } else {
        model.showsPnL = true;
        model.pnlText = text(settings::formatSignedDollars(in.displayedNetPnL));
        model.pnlTone = signTone(in.displayedNetPnL);
        model.pnlCaption = text(in.netPnLCaption);
        // The return can be missing while the P/L is there; its block then stays out instead of
        // showing a made-up zero.
        if (in.returnPercent) {
            model.showsReturn = true;
            model.returnText = percentText(*in.returnPercent);
            model.returnTone = signTone(*in.returnPercent);
            model.returnCaption = text(in.returnBasisLabel);
            // The compounded figure needs both its value and its label, and joins the caption of
            // the plain return instead of taking a slot.
            if (in.compoundedReturnPercent && in.compoundedCapLabel) {
                model.returnCaption += QStringLiteral(" \u00B7 ") +
                                       percentText(*in.compoundedReturnPercent) +
                                       QStringLiteral(" ") + text(*in.compoundedCapLabel);
            }
        }
        model.offersChart = true;
    }

    if (in.isRunning) {
        model.progress = SummaryProgressSlot::running;
        // Checked before the clamp, which would pass NaN through to the bar's rounding.
        const double fraction = std::isfinite(in.progressFraction) ? in.progressFraction : 0;
        model.progressFraction = std::clamp(fraction, 0.0, 1.0);
        // Both flags are needed for the fixed pass title; with only one set, the current label is
        // used.
        QString label = in.usingCapitalCapPass && in.capitalEnforcementPass
                            ? QStringLiteral("Pass 2/2")
                            : text(in.currentLabel);
        // Before the first card there is no card label: the line starts with the progress.
        if (in.progressLine && !in.progressLine->empty()) {
            if (!label.isEmpty()) label += QStringLiteral(" \u00B7 ");
            label += text(*in.progressLine);
        }
        model.progressLabel = label;
        model.downloadText = text(in.downloadProgress);
    } else if (in.hasStarted && !in.statusMessage.empty()) {
        model.progress = SummaryProgressSlot::status;
        model.statusText = text(statusBesideTheBadge(in));
    }

    // Independent of the choices above, so failures also show while the run goes on.
    if (in.failedCount >= 1) {
        model.showsFailures = true;
        model.failuresText =
            text(platform::integerText(in.failedCount)) + QStringLiteral(" failed");
    }
    return model;
}

}  // namespace quillex::app
