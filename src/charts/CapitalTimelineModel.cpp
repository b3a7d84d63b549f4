/*
 * Turns a plain snapshot of run, store and settings values into the texts, colours and switches of
 * the capital timeline panel. capitalTimelineModel first settles which phase holds (mapping,
 * merging, enforcement or none) and whether compounding applies, then fills the model section by
 * section from those flags, so the footer, progress block, peak group and chart section agree on
 * the phase. peakByCardRows separately turns the card list into display rows. Nothing is kept
 * between calls: equal inputs give an equal model, and the view can rebuild it at each refresh.
 */
#include "charts/CapitalTimelineModel.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "platform/NumberText.h"
#include "settings/DateTexts.h"
#include "settings/Formatters.h"
#include "widgets/Theme.h"

namespace quillex::charts {
namespace {

using settings::BacktestCompoundingPeriod;
using widgets::Theme;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Every dollar figure of the panel in the one form its headline uses ("$12,345").
QString dollars(double amount) {
    return q(settings::formatWholeDollars(amount));
}

// The off case leaves the switch for the final return, so a value outside the enumerators also
// gets a text.
QString periodName(BacktestCompoundingPeriod period) {
    switch (period) {
        case BacktestCompoundingPeriod::monthly:
            return QStringLiteral("monthly");
        case BacktestCompoundingPeriod::quarterly:
            return QStringLiteral("quarterly");
        case BacktestCompoundingPeriod::off:
            break;
    }
    return QStringLiteral("off");
}

QString monthsLabel(std::int64_t months) {
    return q(settings::holdMonthsLabel(months));
}

// The tests run from the most temporary state to the settled one, and the first match wins. With 3
// of 12 cards mapped and no peak yet the text is "Mapping 3/12 · building uncapped preview…"; once
// the peak is above 0 the same phase names it.
QString footerText(const CapitalTimelineInputs& in, bool mapping) {
    // A total of 0 prints as 1, so the line never reads "0/0" before the coordinator has counted
    // its cards.
    const int total = std::max(in.totalCount, 1);
    if (mapping && in.portfolioPeak > 0)
        return QStringLiteral("Mapping %1/%2 · uncapped peak %3 (finalizes after filter)")
            .arg(in.completedCount)
            .arg(total)
            .arg(tildeFigure(in.portfolioPeak));
    if (mapping)
        return QStringLiteral("Mapping %1/%2 · building uncapped preview\u2026")
            .arg(in.completedCount)
            .arg(total);
    // Written as a negated comparison so that a NaN peak also counts as no peak.
    if (!(in.portfolioPeak > 0))
        return QStringLiteral("Run All Backtests to estimate capital need");
    // The three-argument arg() fills its markers in one pass, so a percent sign inside the basis
    // label is not taken for a marker. The last % of the pattern is literal: 4.25 prints with one
    // decimal and a percent sign after it.
    if (in.returnPercent)
        return QStringLiteral("Backtest peak deployed: %1 · return %2: %3%")
            .arg(tildeFigure(in.portfolioPeak), q(in.returnBasisLabel),
                 q(platform::fixedText(*in.returnPercent, 1)));
    return QStringLiteral("Backtest peak (portfolio): ") + tildeFigure(in.portfolioPeak);
}

}  // namespace

QString tildeFigure(double amount) {
    return QStringLiteral("~") + q(settings::formatWholeDollars(amount));
}

QString abbreviatedDate(double unixSeconds, const QTimeZone& zone, const QLocale& locale) {
    return settings::abbreviatedDateText(unixSeconds, zone, locale);
}

CapitalTimelineModel capitalTimelineModel(const CapitalTimelineInputs& in) {
    CapitalTimelineModel m;
    // Mapping and enforcement are the two halves of a capped run, told apart by
    // capitalEnforcementPass alone. Merging leaves mapping out but may hold together with
    // enforcement, and it does not ask for isRunning: an open batch with an expected card count is
    // enough.
    const bool mapping = in.isRunning && in.usingCapitalCapPass && !in.capitalEnforcementPass;
    const bool enforcement = in.isRunning && in.usingCapitalCapPass && in.capitalEnforcementPass;
    const bool merging = !mapping && in.batchInProgress && in.expectedCardCount > 0;
    const bool peakShown = in.portfolioPeak > 0;
    const std::optional<capital::BacktestCompoundingSnapshot>& snapshot = in.compoundingSnapshot;
    // Later uses of snapshot-> rely on this flag: it is true only with a snapshot present, so test
    // it before reading the snapshot.
    const bool compounding = snapshot && snapshot->period != BacktestCompoundingPeriod::off;

    m.footer = footerText(in, mapping);
    // After a card's own run the activity pane shows that run, while the timeline still holds
    // the Run All's cards (the card's line replaced) and return: say so.
    if (!in.isRunning && !in.shownCardRun.empty() && in.cardCount > 0) {
        const QString card = q(in.shownCardRun);
        m.runNote = in.runAllShown ? QStringLiteral(
                                         "From the last Run All (%1 cards) \u2014 the later card "
                                         "run of %2 replaced only that card\u2019s timeline")
                                         .arg(in.cardCount)
                                         .arg(card)
                                   : QStringLiteral(
                                         "From this session\u2019s card runs (last: %1), not a "
                                         "Run All")
                                         .arg(card);
    }

    // Progress block.
    if (mapping && in.totalCount >= 1) {
        m.progress = CapitalProgressKind::mapping;
        // The branch needs totalCount of at least 1, which keeps the bounds of std::clamp in
        // order; an upper bound below the lower one would be undefined behaviour.
        m.progressValue = std::clamp(in.completedCount, 0, in.totalCount);
        m.progressMaximum = in.totalCount;
        m.progressTint = Theme::orange();
        const QString counts = QStringLiteral("%1/%2").arg(in.completedCount).arg(in.totalCount);
        // Mapping serves two purposes. With the cap on it is the first of two passes; with the cap
        // off it only prepares compounding, so the caption must not promise a second pass.
        if (in.capitalLimitEnabled) {
            m.progressCaption =
                QStringLiteral("Pass 1/2 · %1 cards mapped for cap planning").arg(counts);
            m.progressNote = QStringLiteral(
                "Uncapped preview fills in below as each card finishes — pass 2/2 then applies "
                "the capital cap (no second candle replay).");
        } else {
            m.progressCaption = QStringLiteral("Mapping · %1 cards for compounding").arg(counts);
            m.progressNote = QStringLiteral(
                "Uncapped preview fills in below as each card finishes — compounding then "
                "scales sizes in market-time order.");
        }
    } else if (merging) {
        m.progress = CapitalProgressKind::merging;
        // merging already guarantees expectedCardCount above 0. A card count beyond it leaves the
        // bar full: 13 cards of 12 expected give a value of 12.
        m.progressValue = std::clamp(in.cardCount, 0, in.expectedCardCount);
        m.progressMaximum = in.expectedCardCount;
        m.progressTint = Theme::purple();
        m.progressCaption = QStringLiteral("%1/%2 cards merged into portfolio timeline")
                                .arg(in.cardCount)
                                .arg(in.expectedCardCount);
        if (enforcement) m.progressCaption += QStringLiteral(" (pass 2/2)");
    }

    // Peak group.
    if (mapping)
        m.peakTitle = QStringLiteral("Peak capital (uncapped mapping preview)");
    else if (!in.capitalLimitEnabled)
        m.peakTitle = QStringLiteral("Peak capital required (%1, all cards)")
                          .arg(monthsLabel(in.settingsMonths));
    else
        m.peakTitle =
            QStringLiteral("Peak capital (%1, cap enforced)").arg(monthsLabel(in.settingsMonths));
    // Without a peak the figure is the placeholder and peakFigureColor stays unset, which the view
    // reads as the secondary text style.
    m.peakFigure = peakShown ? tildeFigure(in.portfolioPeak) : Theme::missingFigure();
    if (peakShown) m.peakFigureColor = Theme::purple();
    // The running phases come first because a peak may already be above 0 while cards still
    // arrive, and its detail must then show the count and not a finished date.
    if (mapping) {
        m.peakDetail = QStringLiteral("Merging %1/%2 cards · uncapped preview")
                           .arg(in.cardCount)
                           .arg(std::max(in.totalCount, 1));
    } else if (merging) {
        m.peakDetail = QStringLiteral("Merging %1/%2 cards · peak updates as each finishes")
                           .arg(in.cardCount)
                           .arg(in.expectedCardCount);
    } else if (peakShown) {
        // Builds for instance months, "24 cards" and the peak's date, joined by dots. The date is
        // dropped when no peak time is known, leaving two parts and no trailing separator.
        QStringList parts{monthsLabel(in.storeMonths),
                          QStringLiteral("%1 cards").arg(in.cardCount)};
        if (in.portfolioPeakAt) parts << abbreviatedDate(*in.portfolioPeakAt, in.zone, in.locale);
        m.peakDetail = parts.join(QStringLiteral(" · "));
    } else if (in.cardCount < 1) {
        m.peakDetail = QStringLiteral("No backtest data yet");
    } else {
        m.peakDetail = QStringLiteral("%1 cards · still computing\u2026").arg(in.cardCount);
    }

    // Cap or compounding context.
    if (in.capitalLimitEnabled) {
        // The flowchart follows the setting and not the run, so it stays visible between runs;
        // highlight is then left empty and no pass is marked.
        m.showsFlowchart = true;
        m.flowchartCardCount = in.flowchartCardCount;
        if (mapping)
            m.highlight = CapitalCapTwoPassFlowchartView::HighlightPass::discovery;
        else if (enforcement)
            m.highlight = CapitalCapTwoPassFlowchartView::HighlightPass::enforcement;
        if (compounding)
            m.contextCaption =
                QStringLiteral(
                    "Capital limit ON · start %1 → final %2 (%3 compounding in "
                    "pass 2) — cap and trade size grow with portfolio P/L; peak "
                    "deployed tracks the active cap")
                    .arg(tildeFigure(static_cast<double>(snapshot->initialCapitalLimitUSD)),
                         tildeFigure(static_cast<double>(snapshot->finalCapitalLimitUSD)),
                         periodName(snapshot->period));
        else
            m.contextCaption = QStringLiteral("Capital limit ON at ") +
                               tildeFigure(static_cast<double>(in.capitalLimitUSD)) +
                               QStringLiteral(
                                   " — mapping shows uncapped preview; pass 2 "
                                   "enforces the cap");
    } else if (compounding) {
        // Without a cap the sizes of single trades are what compounds, so the caption uses the
        // snapshot's trade notionals where the capped one uses its limits.
        m.contextCaption = QStringLiteral(
                               "Compounding ON · per-trade %1 → %2 (%3) — no capital "
                               "cap; all signals kept, size scales with portfolio P/L")
                               .arg(dollars(static_cast<double>(snapshot->initialTradeNotionalUSD)),
                                    dollars(static_cast<double>(snapshot->finalTradeNotionalUSD)),
                                    periodName(snapshot->period));
    }

    // Shown only when it adds something. Two cards peaking at $10,000 and $8,000 at different
    // times may need just $12,000 together; the line then gives $18,000 as the bound. If the cards
    // peaked at once the two figures are equal and the line is left out.
    if (in.portfolioPeak < in.sumOfCardPeaks && in.portfolioPeak > 0)
        m.worstCase = QStringLiteral("Worst-case if every card peaked alone: ") +
                      tildeFigure(in.sumOfCardPeaks) + QStringLiteral(" (upper bound)");
    // Set on every path: the view reads this text once, from a model made of default inputs.
    m.mergeNote = QStringLiteral(
        "Merges each symbol × timeframe backtest timeline by timestamp — estimates cash needed "
        "when all bots run together.");

    // Chart section.
    if (in.mergedEventCount < 2) {
        if (mapping)
            m.emptyMessage =
                QStringLiteral("Waiting for the first mapped card’s deployment timeline…");
        else if (in.cardCount < 1)
            m.emptyMessage =
                QStringLiteral("Use Run All Backtests in Test Mode to compute capital need.");
        else
            m.emptyMessage =
                QStringLiteral("Not enough deployment changes to chart — peak is still valid.");
    } else {
        m.chartTitle = mapping ? QStringLiteral("Portfolio deployed (uncapped mapping preview)")
                               : QStringLiteral("Portfolio deployed (%1 replay)")
                                     .arg(monthsLabel(in.settingsMonths));
        if (!mapping) m.chartSnapshot = snapshot;
    }
    // Has to follow the chart section, since it tests the emptyMessage decided there: a preview
    // caption without a chart above it would describe nothing.
    if (mapping && !m.emptyMessage)
        m.previewCaption = in.capitalLimitEnabled
                               ? QStringLiteral(
                                     "Preview only — peak and P/L above are uncapped until pass 2 "
                                     "filters under the cap.")
                               : QStringLiteral(
                                     "Preview only — trade sizes are still fixed until compounding "
                                     "runs after the last card.");
    // compounding is tested first and guards the dereference. A snapshot of a single step gives no
    // chart.
    m.showsPerTradeChart = compounding && snapshot->steps.size() > 1;
    m.showsCardList = in.hasCardTimelines;
    return m;
}

std::vector<PeakByCardRow> peakByCardRows(const session::CardTimelineList& cards,
                                          const QTimeZone& zone, const QLocale& locale) {
    std::vector<PeakByCardRow> rows;
    // A null list is a valid input and gives no rows.
    if (!cards) return rows;
    rows.reserve(cards->size());
    for (const session::CardTimelinePtr& card : *cards) {
        // Null cards are skipped, so the result can be shorter than the list; don't use a row's
        // index to look up its card.
        if (!card) continue;
        PeakByCardRow row{q(card->symbol), q(card->granularity), tildeFigure(card->maxDeployedPeak),
                          std::nullopt};
        if (card->peakAt) row.date = abbreviatedDate(*card->peakAt, zone, locale);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace quillex::charts
