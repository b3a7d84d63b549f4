/*
 * Shows how long trades were held, as tiles, a histogram, and a chart with a table per timeframe.
 * The constructor builds the lasting widgets once and then creates the controller, which startRun
 * gives a piece of work over the current events. The result comes back through publish, which
 * stores it, fills the tiles, and builds the charts and the table anew. updateState alone decides
 * which parts are visible, from the controller's loading state and the stored result. Earlier
 * figures stay on screen while a later run is loading.
 */
#include "charts/HoldDurationAnalysisView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "charts/ActivityPanelParts.h"
#include "charts/ChartPlot.h"
#include "platform/MainThread.h"
#include "settings/CapitalFigures.h"
#include "settings/Formatters.h"
#include "settings/TradingSettingsStore.h"
#include "widgets/Divider.h"
#include "widgets/FontRoles.h"
#include "widgets/StatTile.h"
#include "widgets/StatusBoxes.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::charts {
namespace {

using widgets::FontRole;
using widgets::StyledLabel;
using widgets::TextStyle;
using widgets::Theme;

constexpr qreal kBarOpacity = 0.85;
constexpr int kHeaderGap = 6;
constexpr int kRowGap = 5;

// A missing duration gets the placeholder figure, so it can't be mistaken for a hold of zero
// minutes.
QString minutesText(const std::optional<double>& minutes) {
    return minutes ? QString::fromStdString(settings::formatHoldMinutes(*minutes))
                   : Theme::missingFigure();
}

StyledLabel* blockTitle(const QString& text, QWidget* parent) {
    StyledLabel* title = plainLabel(text, FontRole::subheadline, TextStyle::primary, parent);
    title->setFont(widgets::roleFont(FontRole::subheadline, QFont::DemiBold));
    return title;
}

}  // namespace

HoldDurationAnalysisView::HoldDurationAnalysisView(session::ActivityEventList events,
                                                   session::ActivityMode mode, QWidget* parent,
                                                   platform::Clock& clock,
                                                   settings::TradingSettingsStore* settings)
    : QGroupBox(QStringLiteral("Hold duration"), parent), events_(std::move(events)), mode_(mode) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    tileRow_ = new QWidget(this);
    QHBoxLayout* row = tileRowLayout(tileRow_);
    // The order is a contract: publish writes the values by index, and tile(int) hands them out by
    // the same index.
    const std::array<std::pair<const char*, QColor>, 5> tiles{{
        {"Avg", Theme::orange()},
        {"Median", Theme::blue()},
        {"Longest", Theme::purple()},
        {"Shortest", Theme::teal()},
        {"Paired", Theme::secondary(palette())},
    }};
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        // Tiles start with the placeholder figure and get their values in publish.
        tiles_[i] = new widgets::StatTile(QString::fromLatin1(tiles[i].first),
                                          Theme::missingFigure(), tiles[i].second, tileRow_);
        row->addWidget(tiles_[i], 0, Qt::AlignVCenter);
    }
    // The stretch takes the spare width, which keeps the tiles at the left and pushes the caption
    // to the right edge.
    row->addStretch(1);
    caption_ = plainLabel(QString(), FontRole::caption, TextStyle::secondary, tileRow_);
    row->addWidget(caption_, 0, Qt::AlignVCenter);
    layout->addWidget(tileRow_);

    emptyBox_ = new widgets::EmptyBox(
        QStringLiteral("No matched holds yet \u2014 avg / median appear after opens are closed."),
        this);
    loadingBox_ = new widgets::LoadingBox(QStringLiteral("Preparing hold times\u2026"), this);
    layout->addWidget(emptyBox_);
    layout->addWidget(loadingBox_);

    histogramBlock_ = new QWidget(this);
    QVBoxLayout* histogramLayout = blockLayout(histogramBlock_);
    histogramLayout->addWidget(blockTitle(QStringLiteral("Distribution"), histogramBlock_));
    histogramSubtitle_ =
        plainLabel(QString(), FontRole::caption, TextStyle::secondary, histogramBlock_);
    histogramLayout->addWidget(histogramSubtitle_);
    // The frame stays for the life of the view, while the chart inside it is replaced with each
    // published result.
    histogramFrame_ = chartFrame(kHistogramHeight, histogramBlock_);
    histogramLayout->addWidget(histogramFrame_);
    layout->addWidget(histogramBlock_);

    timeframeBlock_ = new QWidget(this);
    QVBoxLayout* timeframeLayout = blockLayout(timeframeBlock_);
    timeframeLayout->addWidget(blockTitle(QStringLiteral("By timeframe"), timeframeBlock_));
    timeframeLayout->addWidget(plainLabel(
        QStringLiteral("Average vs median hold \u2014 compare churny TFs against slower ones."),
        FontRole::caption, TextStyle::secondary, timeframeBlock_));
    timeframeFrame_ = chartFrame(kTimeframeChartHeight, timeframeBlock_);
    timeframeLayout->addWidget(timeframeFrame_);
    tableHost_ = new QWidget(timeframeBlock_);
    timeframeLayout->addWidget(tableHost_);
    layout->addWidget(timeframeBlock_);

    footnote_ = plainLabel(QString(), FontRole::caption2, TextStyle::secondary, this);
    footnote_->setWordWrap(true);
    layout->addWidget(footnote_);
    layout->addStretch(1);

    // Created after the widgets because both callbacks end in code that uses them, and before
    // updateState and startRun because those two dereference controller_. The flag passed to the
    // first callback is ignored, as updateState asks the controller itself.
    controller_ = new PreparedPanelController<PreparedHoldDurations>(
        this, PreparedLoadingRule::whenEmpty, [this](bool) { updateState(); },
        [this](PreparedHoldDurations prepared) { publish(std::move(prepared)); }, clock);

    // The view is the context object of both connections, so Qt drops them when the view is
    // destroyed.
    if (settings) {
        // The loss label is prepared with the mode: a changed mode prepares again.
        connect(settings, &settings::TradingSettingsStore::holdUntilProfitChanged, this,
                [this] { startRun(true); });
        connect(settings, &settings::TradingSettingsStore::holdExpiryMonthsChanged, this,
                [this] { startRun(true); });
    }
    // Sets the visibility once before the first run, so the parts that have no figures yet start
    // hidden.
    updateState();
    startRun(false);
}

void HoldDurationAnalysisView::setInput(session::ActivityEventList events,
                                        session::ActivityMode mode) {
    // Both members have to be replaced before startRun, which builds the key and the work from
    // them.
    events_ = std::move(events);
    mode_ = mode;
    startRun(false);
}

// Starts a preparation of the current events. sameKey is for a change outside the key:
// activityTaskKey sees the events and the mode but not the settings, so a settings change has to
// restart the work under the existing key.
void HoldDurationAnalysisView::startRun(bool sameKey) {
    caption_->setText(mode_ == session::ActivityMode::backtest
                          ? QStringLiteral("Matched open\u2192close holds")
                          : QStringLiteral("Session holds"));
    // Settings are main-thread values: the mode is read here and handed to the worker.
    auto work = [events = events_, onMain = onMainThread_,
                 optionHold = settings::isOptionHoldSimulationActive()](const PreparationCancel&) {
        // Counts the preparations that ran on the main thread, which preparationsOnMainThread
        // reports. The counter is atomic because the work and the view can use it from different
        // threads.
        if (platform::isMainThread()) ++*onMain;
        static const std::vector<session::TradeActivityEvent> kNone;
        // A null event list is prepared like an empty one.
        return prepareHoldDurations(events ? *events : kNone, optionHold);
    };
    if (sameKey) {
        controller_->restart(std::move(work));
    } else {
        controller_->setKey(activityTaskKey(events_, mode_), std::move(work));
    }
}

QLabel* HoldDurationAnalysisView::caption() const {
    return caption_;
}
QLabel* HoldDurationAnalysisView::histogramSubtitle() const {
    return histogramSubtitle_;
}
QLabel* HoldDurationAnalysisView::footnote() const {
    return footnote_;
}

void HoldDurationAnalysisView::publish(PreparedHoldDurations prepared) {
    // Stored first, because the rebuild methods and updateState take no argument and read
    // prepared_.
    prepared_ = std::move(prepared);
    const PreparedHoldDurations& p = *prepared_;
    tiles_[0]->setValue(minutesText(p.averageMinutes));
    tiles_[1]->setValue(minutesText(p.medianMinutes));
    tiles_[2]->setValue(minutesText(p.longestMinutes));
    tiles_[3]->setValue(minutesText(p.shortestMinutes));
    tiles_[4]->setValue(Theme::count(p.sampleCount));
    // The loss label comes with the prepared result, and the histogram legend uses the same text,
    // so the two name the red bars alike. It is lowered here because it stands inside a sentence.
    histogramSubtitle_->setText(QStringLiteral("Hold length by bucket \u2014 green wins, red ") +
                                QString::fromStdString(p.lossLabel).toLower() + QLatin1Char('.'));
    footnote_->setText(
        settings::isOptionHoldSimulationActive()
            ? QStringLiteral(
                  "Histogram pairs each close to its own entry time (fixes multi-open cards). "
                  "With hold expiry, bars past your tenor are mostly EXPIRED \u2014 tiny green "
                  "1y+ slices were often a short TP win mis-attached to an older open.")
            : QStringLiteral(
                  "Histogram pairs each close to its own entry time (fixes multi-open cards)."));
    rebuildHistogram();
    rebuildTimeframes();
    updateState();
}

void HoldDurationAnalysisView::rebuildHistogram() {
    // Deleting the chart also takes it out of the frame's layout, so the new one doesn't end up
    // beside it. The pointer is cleared at once because the early return below would otherwise
    // leave histogram() handing out a dead widget.
    delete histogram_;
    histogram_ = nullptr;
    if (!prepared_ || prepared_->sampleCount == 0) return;
    BarChart chart;
    chart.layout = BarLayout::stacked;
    chart.legend = LegendPlacement::topTrailing;
    BarSeries wins{QStringLiteral("Wins"), Theme::withOpacity(Theme::green(), kBarOpacity), {}};
    BarSeries losses{QString::fromStdString(prepared_->lossLabel),
                     Theme::withOpacity(Theme::red(), kBarOpacity),
                     {}};
    for (const auto& bucket : prepared_->buckets) {
        // Skipped before anything is appended, so the categories and both value lists keep the
        // same length and each index means one bucket. A bucket with 3 wins and 0 losses stays and
        // adds 0 to the losses.
        if (bucket.wins + bucket.losses == 0) continue;  // empty buckets leave the axis
        chart.categories.append(QString::fromStdString(bucket.label));
        wins.values.push_back(static_cast<double>(bucket.wins));
        losses.values.push_back(static_cast<double>(bucket.losses));
    }
    chart.series = {std::move(wins), std::move(losses)};
    histogram_ = new ChartPlot(histogramFrame_);
    // Relies on chartFrame having given the frame a layout.
    histogramFrame_->layout()->addWidget(histogram_);
    histogram_->setBarChart(chart);
    histogram_->replot();
}

void HoldDurationAnalysisView::rebuildTimeframes() {
    delete timeframeChart_;
    timeframeChart_ = nullptr;
    // A widget can have one layout, so the old grid must go before a new one is created on
    // tableHost_. Deleting a layout leaves its widgets alive, which is why the cells are deleted
    // separately.
    delete tableHost_->layout();
    // Direct children are enough, as each takes its own children with it. A recursive list would
    // also name those nested widgets and delete them twice.
    qDeleteAll(tableHost_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    table_ = nullptr;
    dividerCount_ = 0;
    if (!prepared_ || prepared_->byTimeframe.empty()) return;
    const auto& rows = prepared_->byTimeframe;

    BarChart chart;
    chart.layout = BarLayout::grouped;
    chart.legend = LegendPlacement::topTrailing;
    BarSeries average{QStringLiteral("Avg"), Theme::withOpacity(Theme::orange(), kBarOpacity), {}};
    BarSeries median{QStringLiteral("Median"), Theme::withOpacity(Theme::blue(), kBarOpacity), {}};
    for (const auto& row : rows) {
        chart.categories.append(QString::fromStdString(row.granularity));
        // A bar needs a number, so a missing average or median is plotted as 0, while the table
        // below shows the placeholder for it.
        average.values.push_back(row.averageMinutes.value_or(0));
        median.values.push_back(row.medianMinutes.value_or(0));
    }
    chart.series = {std::move(average), std::move(median)};
    timeframeChart_ = new ChartPlot(timeframeFrame_);
    timeframeFrame_->layout()->addWidget(timeframeChart_);
    timeframeChart_->setBarChart(chart);
    timeframeChart_->setValueLabels([](double minutes) {
        return QString::fromStdString(settings::formatHoldMinutes(minutes));
    });
    timeframeChart_->replot();

    table_ = new QGridLayout(tableHost_);
    table_->setContentsMargins(0, 0, 0, 0);
    table_->setHorizontalSpacing(8);
    // With no spacing from the grid, the gaps come from the margins of the cells, which puts each
    // divider midway between two rows.
    table_->setVerticalSpacing(0);
    table_->setColumnMinimumWidth(0, kNarrowColumnWidth);
    table_->setColumnMinimumWidth(4, kNarrowColumnWidth);
    // The outer columns are fixed and the three duration columns share the remaining width
    // equally.
    for (int column = 1; column <= 3; ++column) table_->setColumnStretch(column, 1);

    const QFont headerFont = widgets::roleFont(FontRole::caption2, QFont::DemiBold);
    const char* headers[] = {"TF", "Avg", "Median", "Longest", "n"};
    for (int column = 0; column < 5; ++column) {
        StyledLabel* cell = plainLabel(QString::fromLatin1(headers[column]), FontRole::caption2,
                                       TextStyle::secondary, tableHost_);
        cell->setFont(headerFont);
        cell->setAlignment((column == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
        cell->setContentsMargins(0, 0, 0, kHeaderGap);
        // The same fixed width as the cells below, so the header stays aligned with its column.
        if (column == 0 || column == 4) cell->setFixedWidth(kNarrowColumnWidth);
        table_->addWidget(cell, 0, column);
    }

    const QFont figureFont = widgets::monospacedDigitFont(widgets::roleFont(FontRole::subheadline));
    // Counted apart from the index because dividers take grid rows too: three timeframes land in
    // rows 1, 3 and 5, with dividers in rows 2 and 4. Row 0 is the header.
    int gridRow = 1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        StyledLabel* timeframe = plainLabel(QString::fromStdString(row.granularity),
                                            FontRole::subheadline, TextStyle::primary, tableHost_);
        timeframe->setFont(widgets::roleFont(FontRole::subheadline, QFont::DemiBold));
        timeframe->setFixedWidth(kNarrowColumnWidth);
        timeframe->setContentsMargins(0, kRowGap, 0, kRowGap);
        table_->addWidget(timeframe, gridRow, 0);

        // A colour matches the figure to its bar in the chart above. The longest hold has no bar,
        // so it has no colour and falls back to the secondary style.
        const std::array<std::pair<QString, std::optional<QColor>>, 3> figures{{
            {minutesText(row.averageMinutes), Theme::orange()},
            {minutesText(row.medianMinutes), Theme::blue()},
            {minutesText(row.longestMinutes), std::nullopt},
        }};
        for (int column = 1; column <= 3; ++column) {
            // Grid columns 1 to 3 map to entries 0 to 2, since column 0 holds the timeframe name.
            const auto& [text, colour] = figures[static_cast<std::size_t>(column - 1)];
            StyledLabel* cell =
                plainLabel(text, FontRole::subheadline,
                           colour ? TextStyle::primary : TextStyle::secondary, tableHost_);
            if (colour) cell->setTextColor(*colour);
            cell->setFont(figureFont);
            cell->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            cell->setContentsMargins(0, kRowGap, 0, kRowGap);
            table_->addWidget(cell, gridRow, column);
        }
        StyledLabel* count = plainLabel(Theme::count(row.sampleCount), FontRole::subheadline,
                                        TextStyle::primary, tableHost_);
        count->setFont(figureFont);
        count->setFixedWidth(kNarrowColumnWidth);
        count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        count->setContentsMargins(0, kRowGap, 0, kRowGap);
        table_->addWidget(count, gridRow, 4);
        ++gridRow;
        // A divider goes between rows and not after the last one, so n timeframes give n - 1
        // dividers.
        if (i + 1 < rows.size()) {
            table_->addWidget(new widgets::Divider(tableHost_), gridRow, 0, 1, 5);
            ++dividerCount_;
            ++gridRow;
        }
    }
}

void HoldDurationAnalysisView::updateState() {
    // The loading box is for the first run. Once a result is stored, a new run leaves the old
    // figures in place until publish replaces them.
    const bool loading = controller_->isLoading() && !prepared_;
    const bool hasFigures = prepared_.has_value();
    const bool hasHolds = hasFigures && prepared_->sampleCount > 0;
    loadingBox_->setVisible(loading);
    tileRow_->setVisible(hasFigures);
    // Shown for a result without holds, where the tiles stay visible above it, and also when
    // nothing is loading and no result exists.
    emptyBox_->setVisible(!loading && !hasHolds);
    histogramBlock_->setVisible(hasHolds);
    // hasHolds is tested first because it implies a stored result, without which prepared_ must
    // not be dereferenced.
    timeframeBlock_->setVisible(hasHolds && !prepared_->byTimeframe.empty());
    footnote_->setVisible(hasHolds);
}

}  // namespace quillex::charts
