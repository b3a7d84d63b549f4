/*
 * Shows the timeline of wins, losses and forgone trades, with a histogram of entries by hour below
 * it. `setPaneState` hands the controller a key and a job; the finished model comes back through
 * `apply`, which stores it, fills the charts and then decides which blocks are visible. The charts
 * are created on first use and refilled afterwards. The show-all flag belongs to the pane: the
 * button only asks for a change, and the new value arrives with the next `setPaneState`.
 */
#include "activity/TimelineTabBody.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "charts/ActivityPanelParts.h"
#include "charts/ChartPlot.h"
#include "charts/LegendDot.h"
#include "platform/MainThread.h"
#include "widgets/Buttons.h"
#include "widgets/FontRoles.h"
#include "widgets/StatusBoxes.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::activity {
namespace {

using widgets::FontRole;
using widgets::StyledLabel;
using widgets::TextStyle;
using widgets::Theme;

constexpr int kSpacing = 12;
constexpr int kLegendSpacing = 8;
constexpr int kLegendItemSpacing = 3;
constexpr int kLegendDot = 7;
constexpr int kHistogramTitlePadding = 8;

QWidget* legendItem(const QColor& color, const QString& label, QWidget* parent) {
    auto* item = new QWidget(parent);
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kLegendItemSpacing);
    row->addWidget(new charts::LegendDot(color, kLegendDot, item), 0, Qt::AlignVCenter);
    row->addWidget(new StyledLabel(label, FontRole::caption2, TextStyle::secondary, item), 0,
                   Qt::AlignVCenter);
    return item;
}

// The dots are translucent so that overlapping ones remain readable, while the legend in the
// header uses the plain orange.
QColor forgoneColor() {
    return Theme::withOpacity(Theme::orange(), TimelineTabBody::kForgoneOpacity);
}

// Pairs the two lists by position. They must be equally long, because the length is taken from
// `keys` alone; `prepareTimeline` pushes to both together.
QVector<QCPGraphData> points(const std::vector<double>& keys, const std::vector<double>& rows) {
    QVector<QCPGraphData> data(static_cast<qsizetype>(keys.size()));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        data[static_cast<qsizetype>(i)] = {keys[i], rows[i]};
    }
    return data;
}

}  // namespace

TimelineTabBody::TimelineTabBody(QWidget* parent, platform::Clock& clock)
    : ActivityTabBody(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(new StyledLabel(QStringLiteral("When trades happened"), FontRole::headline,
                                         TextStyle::primary, header),
                         0, Qt::AlignVCenter);
    auto* legend = new QHBoxLayout;
    legend->setSpacing(kLegendSpacing);
    legend->addWidget(legendItem(Theme::green(), QStringLiteral("Win"), header));
    legend->addWidget(legendItem(Theme::red(), QStringLiteral("Loss"), header));
    legend->addWidget(legendItem(Theme::orange(), QStringLiteral("Forgone"), header));
    headerRow->addLayout(legend);
    headerRow->addStretch(1);
    toggle_ = new widgets::TintedButton(QStringLiteral("Show all symbols"), Theme::pink(), header);
    toggle_->setVisible(false);
    headerRow->addWidget(toggle_, 0, Qt::AlignVCenter);
    layout->addWidget(header);
    // The click does not touch `showAll_`. It emits the opposite of the current value and leaves
    // the change to whoever owns the pane state.
    connect(toggle_, &QPushButton::clicked, this,
            [this] { Q_EMIT timelineShowAllSymbolsRequested(!showAll_); });

    emptyLabel_ = charts::plainLabel(
        QStringLiteral("No closed or forgone trades yet \u2014 timeline fills in after exits."),
        FontRole::caption, TextStyle::secondary, this);
    layout->addWidget(emptyLabel_);
    loadingBox_ = new widgets::LoadingBox(QStringLiteral("Preparing timeline\u2026"), 140,
                                          widgets::IndicatorSize::small, this);
    layout->addWidget(loadingBox_);

    timelineBlock_ = new QWidget(this);
    auto* block = new QVBoxLayout(timelineBlock_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(kSpacing);
    truncationLabel_ =
        charts::plainLabel(QString(), FontRole::caption, TextStyle::secondary, timelineBlock_);
    samplingLabel_ =
        charts::plainLabel(QString(), FontRole::caption2, TextStyle::secondary, timelineBlock_);
    // The height for zero symbols is only a starting value; `renderTimeline` sets the real one
    // once the number of rows is known.
    timelineFrame_ = charts::chartFrame(timelineHeight(0), timelineBlock_);
    timelineFrame_->layout()->setContentsMargins(kChartLeadingPadding, 0, 0, 0);
    auto* caption = charts::plainLabel(
        QStringLiteral("Green = win \u00b7 Red = loss \u00b7 Orange = forgone (capital cap) "
                       "\u00b7 one dot per event"),
        FontRole::caption2, TextStyle::secondary, timelineBlock_);
    caption->setWordWrap(true);
    block->addWidget(truncationLabel_);
    block->addWidget(samplingLabel_);
    block->addWidget(timelineFrame_);
    block->addWidget(caption);
    layout->addWidget(timelineBlock_);

    histogramBlock_ = new QWidget(this);
    auto* histogramLayout = new QVBoxLayout(histogramBlock_);
    histogramLayout->setContentsMargins(0, kHistogramTitlePadding, 0, 0);
    histogramLayout->setSpacing(kSpacing);
    auto* histogramTitle = new StyledLabel(QStringLiteral("Entries by hour"), FontRole::subheadline,
                                           TextStyle::primary, histogramBlock_);
    histogramTitle->setFont(widgets::roleFont(FontRole::subheadline, QFont::DemiBold));
    histogramLayout->addWidget(histogramTitle);
    histogramFrame_ = charts::chartFrame(kTimelineHistogramHeight, histogramBlock_);
    histogramLayout->addWidget(histogramFrame_);
    layout->addWidget(histogramBlock_);
    layout->addStretch(1);

    // Built after the widgets, since its callbacks show, hide and fill them, and before the
    // `updateState` call below, which asks it whether it is loading.
    controller_ = new charts::PreparedPanelController<std::shared_ptr<const PreparedTimeline>>(
        this, charts::PreparedLoadingRule::whenEmpty, [this](bool) { updateState(); },
        [this](std::shared_ptr<const PreparedTimeline> prepared) { apply(std::move(prepared)); },
        clock);
    // There is no model yet, so this hides the empty text and both chart blocks until the first
    // result arrives.
    updateState();
}

// The key joins the snapshot generation and the flag, for example "7-all" or "7-top", so a change
// in either one names a different model.
void TimelineTabBody::setPaneState(const ActivityPaneState& state) {
    showAll_ = state.timelineShowAllSymbols;
    updateToggle();
    // The job captures the events, the flag and the counter's pointer, but not `this`, so it can
    // run off the main thread without touching the widget. The counter goes up only when a job
    // does run on the main thread.
    controller_->setKey(
        QString::number(state.generation) +
            (showAll_ ? QStringLiteral("-all") : QStringLiteral("-top")),
        [events = state.events, showAll = showAll_,
         onMain = onMainThread_](const charts::PreparationCancel&) {
            if (platform::isMainThread()) ++*onMain;
            return std::shared_ptr<const PreparedTimeline>(
                std::make_shared<PreparedTimeline>(prepareTimeline(events, showAll)));
        });
}

// The model must be stored first, because the three calls below all read `prepared_`. A null model
// draws nothing and hides the button and the chart blocks.
void TimelineTabBody::apply(std::shared_ptr<const PreparedTimeline> prepared) {
    prepared_ = std::move(prepared);
    ++publishCount_;
    render();
    updateToggle();
    updateState();
}

void TimelineTabBody::updateToggle() {
    // The flag is the pane's and shows at once; whether the button shows waits for the model.
    toggle_->setText(showAll_ ? QStringLiteral("Show top ") +
                                    QString::number(static_cast<qulonglong>(kTimelineTopSymbols))
                              : QStringLiteral("Show all symbols"));
    // This tests the total, not `isTruncated`, which is false once all symbols are shown. The
    // button therefore stays available for going back to the top 18. It appears from 19 symbols
    // on, the first count at which the two views differ.
    toggle_->setVisible(prepared_ && prepared_->selection.totalSymbolCount >=
                                         static_cast<std::int64_t>(kTimelineTopSymbols) + 1);
}

// A part without data is skipped and its chart keeps the old content; `updateState` then hides
// that block, so the old drawing is not seen.
void TimelineTabBody::render() {
    if (!prepared_) return;
    const PreparedTimeline& p = *prepared_;
    if (p.hasDots()) renderTimeline(p);
    if (!p.hours.empty()) renderHistogram(p);
}

// Three graphs share one plot: index 0 is wins, 1 losses and 2 forgone. The colours, sizes and
// data below rely on that same order.
void TimelineTabBody::renderTimeline(const PreparedTimeline& p) {
    const TimelineSelection& selection = p.selection;
    truncationLabel_->setVisible(selection.isTruncated);
    if (selection.isTruncated) {
        truncationLabel_->setText(
            timelineTruncationText(selection.symbols.size(), selection.totalSymbolCount));
    }
    samplingLabel_->setVisible(p.isThinned());
    if (p.isThinned()) {
        samplingLabel_->setText(
            timelineSamplingText(p.sampledClosed, p.closedTotal, p.sampledForgone, p.forgoneTotal));
    }

    // Setup that does not depend on the model happens once; later models only replace sizes, data,
    // ticks and ranges.
    if (!timeline_) {
        timeline_ = new charts::ChartPlot(timelineFrame_);
        timelineFrame_->layout()->addWidget(timeline_);
        const QColor colors[] = {Theme::green(), Theme::red(), forgoneColor()};
        for (int i = 0; i < 3; ++i) {
            graphs_[i] = timeline_->addGraph();
            graphs_[i]->setLineStyle(QCPGraph::lsNone);
            // Adaptive sampling would let the plot drop points that fall close together, and the
            // caption promises one dot per event.
            graphs_[i]->setAdaptiveSampling(false);
        }
        for (int i = 0; i < 3; ++i) {
            graphs_[i]->setScatterStyle(
                QCPScatterStyle(QCPScatterStyle::ssDisc, colors[i], colors[i], 1));
        }
        // The cast further down expects this text ticker, so the y axis must not be given another
        // type.
        timeline_->yAxis->setTicker(QSharedPointer<QCPAxisTickerText>::create());
    }
    const std::size_t rows = selection.symbols.size();
    timelineFrame_->setFixedHeight(timelineHeight(rows));
    const double sizes[] = {timelineClosedDotSize(rows), timelineClosedDotSize(rows),
                            timelineForgoneDotSize(rows)};
    // Changing a copy of the present style keeps its shape and colours. The sizes are areas, so
    // they are converted to a diameter first.
    for (int i = 0; i < 3; ++i) {
        QCPScatterStyle style = graphs_[i]->scatterStyle();
        style.setSize(charts::symbolDiameter(sizes[i]));
        graphs_[i]->setScatterStyle(style);
    }
    // False tells the plot that the points are not known to be sorted by time, so it sorts them
    // itself. The model keeps the order of the event list and promises nothing about time.
    graphs_[0]->data()->set(points(p.winTimes, p.winRows), false);
    graphs_[1]->data()->set(points(p.lossTimes, p.lossRows), false);
    graphs_[2]->data()->set(points(p.forgoneTimes, p.forgoneRows), false);

    // Categorical rows: the most active symbol on top.
    auto ticker = timeline_->yAxis->ticker().dynamicCast<QCPAxisTickerText>();
    // Without clearing, symbols from the previous model would keep their labels on rows that now
    // belong to others.
    ticker->clear();
    for (std::size_t rank = 0; rank < rows; ++rank) {
        // Uses the same flip as the rows in `prepareTimeline`. The two must change together, or
        // labels would name the wrong dots.
        ticker->addTick(static_cast<double>(rows - 1 - rank),
                        QString::fromStdString(selection.symbols[rank]));
    }
    timeline_->yAxis->grid()->setVisible(true);
    // Half a row of margin is left on either side, so three symbols span -0.5 to 2.5 and the outer
    // dots are not cut at their centres.
    timeline_->setValueRange(QCPRange(-0.5, std::max<double>(1, static_cast<double>(rows)) - 0.5));
    timeline_->setTimeAxis(p.spanDays);
    timeline_->replot(QCustomPlot::rpQueuedReplot);
}

// Needs at least one hour, as it reads the first and last entries; `render` checks that before
// calling.
void TimelineTabBody::renderHistogram(const PreparedTimeline& p) {
    if (!histogram_) {
        histogram_ = new charts::ChartPlot(histogramFrame_);
        histogramFrame_->layout()->addWidget(histogram_);
        // Counts are whole: marks at whole multiples only.
        auto counts = QSharedPointer<QCPAxisTickerFixed>::create();
        counts->setTickStep(1);
        counts->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
        histogram_->yAxis->setTicker(counts);
    }
    // A mark at every whole hour of the range; hours without openings have no bar.
    const int first = p.hours.front().hour;
    const int last = p.hours.back().hour;
    charts::BarChart chart;
    charts::BarSeries series{QStringLiteral("Entries"), Theme::purple(), {}};
    std::size_t next = 0;
    // Walks the list and the hours side by side, which works because the list is ascending.
    // Entries at 9 (three) and 11 (one) give the bars 9:00, 10:00 and 11:00 with the values 3, 0
    // and 1.
    for (int hour = first; hour <= last; ++hour) {
        chart.categories.append(hourLabel(hour));
        double count = 0;
        if (next < p.hours.size() && p.hours[next].hour == hour) {
            count = static_cast<double>(p.hours[next].count);
            ++next;
        }
        series.values.push_back(count);
    }
    chart.series.push_back(std::move(series));
    charts::BarStyle style;
    style.fill = charts::BarFill::gradient;
    histogram_->setBarChart(chart, style);
    histogram_->replot(QCustomPlot::rpQueuedReplot);
}

// While a newer model is being prepared the old one stays on show, so the loading box appears only
// when there is no result at all. The two blocks are judged separately: with openings but no
// closes or forgone trades, the empty text stands above the histogram.
void TimelineTabBody::updateState() {
    const bool hasResult = prepared_ != nullptr;
    loadingBox_->setVisible(!hasResult && controller_->isLoading());
    emptyLabel_->setVisible(hasResult && !prepared_->hasDots());
    timelineBlock_->setVisible(hasResult && prepared_->hasDots());
    histogramBlock_->setVisible(hasResult && !prepared_->hours.empty());
}

}  // namespace quillex::activity
