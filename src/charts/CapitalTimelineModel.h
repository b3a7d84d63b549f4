#pragma once
// Everything the capital timeline panel shows, decided from plain inputs: the footer line, the
// progress block, the peak group, the cap or compounding context, the worst case, the chart
// section and the "Peak by card" rows. Pure: no store is read here (see
// readCapitalTimelineInputs in CapitalTimelineView.h for the one adapter).
#include <QColor>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capital/CompoundCapStep.h"
#include "charts/CapitalCapTwoPassFlowchartView.h"
#include "session/CardCapitalTimeline.h"
#include "settings/CompoundingOptions.h"

namespace quillex::charts {

struct CapitalTimelineInputs {
    // The Run All coordinator.
    bool isRunning = false;
    bool usingCapitalCapPass = false;
    bool capitalEnforcementPass = false;
    int completedCount = 0;
    int totalCount = 0;
    std::optional<double> returnPercent;
    std::string returnBasisLabel;
    // The card of a card's own run on show since the last Run All began ("UPRO 5m"; empty:
    // none), and whether a Run All's results are held.
    std::string shownCardRun;
    bool runAllShown = false;
    // The capital timeline store.
    double portfolioPeak = 0;
    std::optional<double> portfolioPeakAt;
    double sumOfCardPeaks = 0;
    int storeMonths = 0;
    int cardCount = 0;
    int expectedCardCount = 0;
    bool batchInProgress = false;
    std::size_t mergedEventCount = 0;
    bool hasCardTimelines = false;
    // The settings.
    bool capitalLimitEnabled = false;
    std::int64_t capitalLimitUSD = 0;
    std::int64_t settingsMonths = 0;
    // Derived by the adapter.
    std::int64_t flowchartCardCount = 0;
    std::optional<capital::BacktestCompoundingSnapshot> compoundingSnapshot;
    // Dates are shown in this zone and locale.
    QTimeZone zone = QTimeZone::systemTimeZone();
    QLocale locale;
};

enum class CapitalProgressKind { none, mapping, merging };

struct CapitalTimelineModel {
    QString footer;
    // Which runs the figures describe, when a card's own run is on show elsewhere.
    std::optional<QString> runNote;

    CapitalProgressKind progress = CapitalProgressKind::none;
    int progressValue = 0;
    int progressMaximum = 1;
    QColor progressTint;
    QString progressCaption;  // secondary
    QString progressNote;     // orange; mapping only

    QString peakTitle;
    QString peakFigure;
    std::optional<QColor> peakFigureColor;  // none: the secondary text colour
    QString peakDetail;

    bool showsFlowchart = false;
    std::int64_t flowchartCardCount = 0;
    std::optional<CapitalCapTwoPassFlowchartView::HighlightPass> highlight;
    std::optional<QString> contextCaption;  // orange

    std::optional<QString> worstCase;  // orange
    QString mergeNote;                 // secondary, always

    std::optional<QString> emptyMessage;  // set: no chart
    QString chartTitle;
    // The snapshot the deployed chart gets (none in the mapping phase).
    std::optional<capital::BacktestCompoundingSnapshot> chartSnapshot;
    std::optional<QString> previewCaption;  // under the chart, mapping only
    bool showsPerTradeChart = false;
    bool showsCardList = false;
};

CapitalTimelineModel capitalTimelineModel(const CapitalTimelineInputs& in);

// "~" + the whole-dollar text ("~$12,345").
QString tildeFigure(double amount);
// The locale's abbreviated date without time in the zone ("Mar 4, 2025").
QString abbreviatedDate(double unixSeconds, const QTimeZone& zone, const QLocale& locale);

struct PeakByCardRow {
    QString symbol;
    QString granularity;
    QString peak;                 // the tilde figure, purple
    std::optional<QString> date;  // none without a peak time
    bool operator==(const PeakByCardRow&) const = default;
};

// One row per card, in the list's order.
std::vector<PeakByCardRow> peakByCardRows(const session::CardTimelineList& cards,
                                          const QTimeZone& zone, const QLocale& locale);

}  // namespace quillex::charts
