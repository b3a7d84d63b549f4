/*
 * Shows an equity curve that is prepared off the main thread, on a dollar or a return-on-capital
 * scale, with benchmark lines on the latter. New input or a changed capital basis yields a new
 * key; the controller then asks for a cached curve or a captured input, and the outcome comes back
 * through publish. From there the scale is fitted to the curve, the display series is derived and
 * the benchmarks are loaded. State changes only set dirty flags and call refreshView, which
 * rebuilds the plot and chips when the chart is showing. Widgets and members are touched on the
 * main thread; pool work gets copies or shared immutable data.
 */
#include "charts/EquityCurveChartView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>
#include <mutex>
#include <utility>

#include "charts/ChartPlot.h"
#include "charts/EquityCurvePreparation.h"
#include "charts/TimeAxis.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "session/CapitalTimelineStore.h"
#include "settings/TradingSettingsStore.h"
#include "widgets/FontRoles.h"
#include "widgets/StatTile.h"
#include "widgets/StatusBoxes.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::charts {

using capital::EquityCurveYAxisMode;
using capital::PreparedEquityCurve;
using marketdata::BenchmarkIndexCurve;
using signals::EquityCurvePoint;
using widgets::FontRole;
using widgets::StyledLabel;
using widgets::TextStyle;
using widgets::Theme;

namespace {

// One shared empty list stands in for a null one, so events_ can be dereferenced without a check,
// as preparationKey does.
const session::ActivityEventList& noEvents() {
    static const session::ActivityEventList empty =
        std::make_shared<const std::vector<session::TradeActivityEvent>>();
    return empty;
}

// Drops a value on the utility pool when this is its last owner, so the main thread never
// frees a list of a million events or a curve of a million points itself.
template <typename T>
void releaseOffMain(std::shared_ptr<T> value) {
    // A count of 1 means this parameter is the sole owner, so callers have to move their pointer
    // in; a copy left behind would keep the count higher. When others still hold the value,
    // dropping the reference here frees nothing.
    if (value && value.use_count() == 1)
        platform::GlobalQueue::utility().async([spent = std::move(value)] {});
}

QColor benchmarkColor(const std::string& symbol, const QPalette& palette) {
    return symbol == "SPY" ? Theme::withOpacity(Theme::blue(), 0.85) : Theme::secondary(palette);
}

}  // namespace

// The input of one preparation, captured on the main thread after the wait.
struct EquityCurveChartView::PreparationInput {
    session::ActivityEventList events;
    // Set in live mode only; a backtest is prepared without a valuation time.
    std::optional<double> valuationTime;
    double unrealizedPnL = 0;
    std::optional<capital::EquityCapitalBasis> basis;
    // Travels with the values it was built from, so the finished curve is cached under the key of
    // its own input.
    std::string key;
};

// Handed from the main thread's step to the pool's work of the same run; a superseded work may
// read a newer input, and its result is dropped anyway. A replaced input is let go off the
// main thread.
struct EquityCurveChartView::PreparationSlot {
    // Guards the pointer alone. The input behind it is const and kept alive by whoever copied the
    // pointer, so the long computation needs no lock.
    std::mutex lock;
    std::shared_ptr<const PreparationInput> input;
};

EquityCurveChartView::EquityCurveChartView(bool compact, bool showTitle, QWidget* parent)
    : EquityCurveChartView(compact, showTitle, Environment{}, parent) {}

// Each empty member of the environment falls back to the shared instance or the standard loader.
// The settings, timeline and clock are held by reference and must outlive the view.
EquityCurveChartView::EquityCurveChartView(bool compact, bool showTitle, Environment environment,
                                           QWidget* parent)
    : QWidget(parent),
      compact_(compact),
      showTitle_(showTitle),
      settings_(environment.settings ? *environment.settings
                                     : settings::TradingSettingsStore::shared()),
      timeline_(environment.timeline ? *environment.timeline
                                     : session::CapitalTimelineStore::shared()),
      clock_(environment.clock ? *environment.clock : platform::Clock::shared()),
      benchmarkLoader_(environment.benchmarkLoader ? std::move(environment.benchmarkLoader)
                                                   : BenchmarkLoader(&BenchmarkIndexCurve::load)),
      events_(noEvents()),
      slot_(std::make_shared<PreparationSlot>()) {
    controller_ = new PreparedPanelController<EquityCurvePreparationOutcome>(
        this, PreparedLoadingRule::always, [this](bool loading) { setLoading(loading); },
        [this](EquityCurvePreparationOutcome outcome) { publish(std::move(outcome)); }, clock_);

    // The basis is part of the key: its sources restart the preparation when they change.
    connect(&settings_, &settings::TradingSettingsStore::capitalLimitEnabledChanged, this,
            [this] { updateKey(); });
    connect(&settings_, &settings::TradingSettingsStore::capitalLimitUSDChanged, this,
            [this] { updateKey(); });
    // The number of months appears only in the caption, not in the key, so a repaint of the texts
    // is enough.
    connect(&settings_, &settings::TradingSettingsStore::backtestMonthsChanged, this,
            [this] { refreshView(); });
    // Both peaks are watched whatever the mode is. A change of the peak that the current mode does
    // not use leaves the key as it was.
    connect(&timeline_, &session::CapitalTimelineStore::backtestPortfolioPeakChanged, this,
            [this] { updateKey(); });
    connect(&timeline_, &session::CapitalTimelineStore::livePeakDeployedChanged, this,
            [this] { updateKey(); });

    // The layout has to exist before the first refresh; refreshView returns at once while layout_
    // is null, which also covers calls that arrive earlier.
    buildLayout();
    refreshView();
}

EquityCurveChartView::~EquityCurveChartView() = default;

// Replaces all three inputs before the key is computed, so the key never mixes old and new values.
// The old list goes through releaseOffMain because this may be its last owner. The refresh at the
// end is needed even if the key stays the same, as the mode also picks the empty text and the
// caption.
void EquityCurveChartView::setInput(session::ActivityEventList events, double unrealizedPnL,
                                    session::ActivityMode mode) {
    releaseOffMain(std::exchange(events_, events ? std::move(events) : noEvents()));
    unrealizedPnL_ = unrealizedPnL;
    mode_ = mode;
    // Must be set before updateKey, which does nothing until there has been an input. This keeps
    // settings changes from starting a preparation on an unfilled view.
    hasInput_ = true;
    updateKey();
    refreshView();
}

// The measured peak of deployed capital comes from the store's backtest or live figure according
// to the mode; the limit settings are passed along with it. The result can be empty, and the curve
// is then shown in dollars.
std::optional<capital::EquityCapitalBasis> EquityCurveChartView::currentCapitalBasis() const {
    const double peak = mode_ == session::ActivityMode::backtest ? timeline_.backtestPortfolioPeak()
                                                                 : timeline_.livePeakDeployed();
    return capital::equityCapitalBasis(settings_.capitalLimitEnabled(),
                                       static_cast<double>(settings_.capitalLimitUSD()), peak);
}

// The list enters the key as its size and the id of its last event, not as its content, which
// keeps the key cheap for very long lists. Anything else that changes the prepared curve has to be
// added here too, or a cached curve for the old value would be found.
std::string EquityCurveChartView::preparationKey() const {
    const auto basis = currentCapitalBasis();
    const auto& list = *events_;
    return equityCurveKey(list.size(), list.empty() ? std::string() : list.back().id.text(),
                          unrealizedPnL_, mode_,
                          basis ? std::optional<double>(basis->basis) : std::nullopt);
}

// Hands the controller two steps: the lookup, which runs on the main thread and may use the view,
// and the computation, which runs on the pool. The computation captures the slot instead of the
// view, so it can finish even after the view is gone.
void EquityCurveChartView::updateKey() {
    if (!hasInput_) return;
    auto slot = slot_;
    controller_->setKey(
        QString::fromStdString(preparationKey()),
        [slot](const PreparationCancel&) {
            std::shared_ptr<const PreparationInput> input;
            {
                // Held just long enough to copy the pointer; the main thread takes the same lock
                // when it stores a newer input.
                std::lock_guard guard(slot->lock);
                input = slot->input;
            }
            EquityCurvePreparationOutcome outcome;
            // Taken from the input rather than from the key given to setKey, because the slot may
            // hold a newer input by now and the curve belongs to that one.
            outcome.key = input->key;
            outcome.computed = true;
            outcome.curve = prepareEquityCurve(*input->events, input->valuationTime,
                                               input->unrealizedPnL, input->basis);
            return outcome;
        },
        [this] { return lookUpOrCapture(); });
}

// After the wait, on the main thread: a cached curve answers at once; otherwise the values the
// pool works on are captured here, the basis computed once for the key and the curve.
std::optional<EquityCurvePreparationOutcome> EquityCurveChartView::lookUpOrCapture() {
    auto input = std::make_shared<PreparationInput>();
    input->basis = currentCapitalBasis();
    input->key = preparationKey();
    // A hit is marked as not computed, so publish neither counts it nor stores it again. The slot
    // stays untouched, since no pool work follows.
    if (auto hit = capital::preparedEquityCurveCacheLookup(input->key))
        return EquityCurvePreparationOutcome{std::move(hit), input->key, false};
    // Shares the list instead of copying it. A later setInput swaps the pointer in the view, and
    // this preparation keeps the list it started with.
    input->events = events_;
    input->unrealizedPnL = unrealizedPnL_;
    if (mode_ == session::ActivityMode::live) {
        // Seconds since the epoch, read after the wait. The time is not part of the key, so its
        // passing alone does not start a new preparation.
        input->valuationTime =
            std::chrono::duration<double>(clock_.now().time_since_epoch()).count();
    }
    // The replaced input is carried out of the locked block and released afterwards, so dropping
    // what may be the last reference to a long list happens outside the lock.
    std::shared_ptr<const PreparationInput> untaken;
    {
        std::lock_guard guard(slot_->lock);
        untaken = std::exchange(slot_->input, std::move(input));
    }
    releaseOffMain(std::move(untaken));
    return std::nullopt;
}

// Receives both cached and computed outcomes. Without a curve the view returns to its empty state
// in dollars; with one, the cache is filled first and the curve is then applied.
void EquityCurveChartView::publish(EquityCurvePreparationOutcome outcome) {
    if (outcome.computed) ++computedCount_;
    if (!outcome.curve) {
        releaseOffMain(std::move(prepared_));
        prepared_.reset();
        // With no points left, refreshView shows the empty box and returns before the chart is
        // rebuilt, so the dirty flag waits for the next curve.
        chartPoints_.clear();
        chartStats_.reset();
        chartDirty_ = true;
        yAxisMode_ = EquityCurveYAxisMode::dollars;  // the scale handler has nothing to do
        refreshView();
        return;
    }
    // Comes before the next line, which moves the curve out of the outcome.
    if (outcome.computed) capital::preparedEquityCurveCacheStore(outcome.key, outcome.curve);
    applyPreparedCurve(std::move(outcome.curve));
}

// Settles the scale for a new curve: return on capital when it has a basis, dollars when it has
// none. Dollars picked by hand on a curve with a basis therefore last only until the next curve is
// applied.
void EquityCurveChartView::applyPreparedCurve(std::shared_ptr<const PreparedEquityCurve> curve) {
    releaseOffMain(std::exchange(prepared_, std::move(curve)));
    const bool hasBasis = prepared_->capitalBasis.has_value();
    const bool fits = (yAxisMode_ == EquityCurveYAxisMode::dollars && !hasBasis) ||
                      (yAxisMode_ == EquityCurveYAxisMode::returnOnCapital && hasBasis);
    // setYAxisMode returns early when the mode is unchanged, so in that case the series and the
    // benchmarks have to be renewed directly. In the other case the mode change does both through
    // scaleChanged.
    if (fits) {
        applyChartSeries(yAxisMode_);
        loadBenchmark();
    } else {
        setYAxisMode(hasBasis ? EquityCurveYAxisMode::returnOnCapital
                              : EquityCurveYAxisMode::dollars);
    }
    refreshView();
}

// Derives the plotted points and the matching figures from the prepared curve, without preparing
// it again. Calls need prepared_ to be set. Points and figures have to change together, because
// the header and the stat cells format the figures by the current scale.
void EquityCurveChartView::applyChartSeries(EquityCurveYAxisMode mode) {
    chartPoints_ =
        capital::returnOnCapitalPoints(prepared_->displayPoints, mode, prepared_->capitalBasis);
    // Without return figures the dollar ones are used, even on the return scale.
    if (mode == EquityCurveYAxisMode::dollars || !prepared_->returnStats) {
        chartStats_ = prepared_->stats;
    } else {
        chartStats_ = prepared_->returnStats;
    }
    chartDirty_ = true;
}

// Entry point for the picker and for applyPreparedCurve. The mode is stored first, because
// scaleChanged and the refresh read it from the member.
void EquityCurveChartView::setYAxisMode(EquityCurveYAxisMode mode) {
    if (mode == yAxisMode_) return;
    yAxisMode_ = mode;
    scaleChanged();
    refreshView();
}

void EquityCurveChartView::scaleChanged() {
    // Without a curve there is no series to convert; the stored mode is then used for the texts
    // alone.
    if (!prepared_) return;
    applyChartSeries(yAxisMode_);
    if (yAxisMode_ == EquityCurveYAxisMode::dollars) {
        clearBenchmark();
    } else {
        loadBenchmark();
    }
}

// Returns without setting the flags when nothing was loaded, which spares a new plot and new chips
// on each call in dollars.
void EquityCurveChartView::clearBenchmark() {
    if (benchmarkSeries_.empty() && benchmarkComparisons_.empty() &&
        alignedBenchmarkPoints_.empty())
        return;
    benchmarkSeries_.clear();
    benchmarkComparisons_.clear();
    alignedBenchmarkPoints_.clear();
    chartDirty_ = true;
    chipsDirty_ = true;
}

// Benchmarks are compared as returns, so this needs the return scale, a basis, return figures and
// at least one point; if one of them is missing, old benchmark lines are removed. The load goes
// from the pool to the main thread, back to the pool for the alignment and to the main thread
// again for the result.
void EquityCurveChartView::loadBenchmark() {
    if (yAxisMode_ == EquityCurveYAxisMode::dollars || !prepared_ || !prepared_->capitalBasis ||
        prepared_->allPoints.empty() || !prepared_->returnStats) {
        clearBenchmark();
        return;
    }
    // The period comes from the full list of points, while the times to align to come from the
    // points that are displayed, so the benchmark lines match the drawn curve.
    const double start = prepared_->allPoints.front().timestamp;
    const double end = prepared_->allPoints.back().timestamp;
    const double strategyReturn = prepared_->returnStats->finalPnL;
    const double strategyLow = prepared_->returnStats->troughPnL;
    // Each load takes the next number. If load 5 starts while load 4 is under way, the result of 4
    // no longer matches and is dropped at its next check on the main thread.
    const std::uint64_t token = ++benchmarkLoadToken_;
    std::vector<double> times;
    times.reserve(prepared_->displayPoints.size());
    for (const EquityCurvePoint& point : prepared_->displayPoints) times.push_back(point.timestamp);

    using Loaded = std::shared_ptr<const BenchmarkIndexCurve::LoadResult>;
    using Aligned = std::shared_ptr<const std::map<std::string, std::vector<EquityCurvePoint>>>;
    // Becomes null when the view is destroyed. It is passed through the pool but dereferenced only
    // in the steps on the main thread, where the view lives.
    QPointer<EquityCurveChartView> self(this);
    // The loader is copied into the task and the figures are passed by value, so the slow load
    // reads nothing from the view.
    platform::GlobalQueue::utility().async([self, token, loader = benchmarkLoader_, start, end,
                                            strategyReturn, strategyLow,
                                            times = std::move(times)]() mutable {
        Loaded loaded = std::make_shared<const BenchmarkIndexCurve::LoadResult>(
            loader(start, end, strategyReturn, strategyLow));
        // This stop on the main thread checks view and token before the alignment, so a superseded
        // load does not pay for it.
        platform::postToMain([self, token, loaded, times = std::move(times)]() mutable {
            if (!self || self->benchmarkLoadToken_ != token) return;
            platform::GlobalQueue::utility().async([self, token, loaded, times = std::move(times)] {
                auto aligned =
                    std::make_shared<std::map<std::string, std::vector<EquityCurvePoint>>>();
                for (const marketdata::BenchmarkIndexSeries& series : loaded->series)
                    (*aligned)[series.symbol] =
                        BenchmarkIndexCurve::alignedPoints(series.points, times);
                platform::postToMain([self, token, loaded, aligned = Aligned(aligned)] {
                    if (!self || self->benchmarkLoadToken_ != token) return;
                    // Series, comparisons and aligned points are replaced in one step on the main
                    // thread, so a refresh cannot see parts of two loads. The flags have to be set
                    // before refreshView reads them.
                    self->benchmarkSeries_ = loaded->series;
                    self->benchmarkComparisons_ = loaded->comparisons;
                    self->alignedBenchmarkPoints_ = *aligned;
                    self->chartDirty_ = true;
                    self->chipsDirty_ = true;
                    self->refreshView();
                });
            });
        });
    });
}

void EquityCurveChartView::setLoading(bool loading) {
    if (isLoading_ == loading) return;
    isLoading_ = loading;
    refreshView();
}

// Relies on buildLayout registering each button under the integer value of its mode; the click
// handler casts the id back the same way.
QAbstractButton* EquityCurveChartView::scaleButton(EquityCurveYAxisMode mode) const {
    return pickerGroup_->button(static_cast<int>(mode));
}

QColor EquityCurveChartView::toneColor(EquityTone tone) const {
    switch (tone) {
        case EquityTone::green:
            return Theme::green();
        case EquityTone::red:
            return Theme::red();
        case EquityTone::orange:
            return Theme::orange();
        case EquityTone::secondary:
            break;
    }
    // Outside the switch, so that a tone without a case of its own gets the secondary color as
    // well. It is read from the palette at the time of the call.
    return Theme::secondary(palette());
}

// ---- Layout -------------------------------------------------------------------------------

void EquityCurveChartView::buildLayout() {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(compact_ ? kCompactSpacing : kSpacing);

    header_ = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header_);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    title_ = new StyledLabel(QString(), compact_ ? FontRole::subheadline : FontRole::headline,
                             TextStyle::primary, header_);
    QFont titleFont = title_->font();
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    headerValue_ = new StyledLabel(QString(), compact_ ? FontRole::caption : FontRole::subheadline,
                                   TextStyle::secondary, header_);
    QFont valueFont = widgets::monospacedDigitFont(headerValue_->font());
    valueFont.setWeight(QFont::DemiBold);
    headerValue_->setFont(valueFont);
    headerLayout->addWidget(title_, 0, Qt::AlignBaseline);
    headerLayout->addStretch(1);
    headerLayout->addWidget(headerValue_, 0, Qt::AlignBaseline);
    layout_->addWidget(header_);

    picker_ = new QWidget(this);
    picker_->setAccessibleName(QStringLiteral("Scale"));
    auto* pickerLayout = new QHBoxLayout(picker_);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    pickerGroup_ = new QButtonGroup(picker_);
    pickerGroup_->setExclusive(true);
    for (EquityCurveYAxisMode mode : capital::kAllEquityCurveYAxisModes) {
        auto* button = new QPushButton(equityCurveYAxisModeLabel(mode), picker_);
        button->setCheckable(true);
        pickerGroup_->addButton(button, static_cast<int>(mode));
        pickerLayout->addWidget(button);
    }
    pickerLayout->addStretch(1);
    // idClicked reports clicks by the user, not setChecked, so refreshView can check a button
    // without calling back into setYAxisMode.
    connect(pickerGroup_, &QButtonGroup::idClicked, this,
            [this](int id) { setYAxisMode(static_cast<EquityCurveYAxisMode>(id)); });
    layout_->addWidget(picker_);

    // The loading box gets the same height that rebuildChart gives the plot.
    const int height = compact_ ? kCompactChartHeight : kChartHeight;
    loadingBox_ = new widgets::LoadingBox(
        QStringLiteral("Preparing equity curve\u2026"), height,
        compact_ ? widgets::IndicatorSize::small : widgets::IndicatorSize::regular, this);
    layout_->addWidget(loadingBox_);

    emptyBox_ = new widgets::EmptyBox(equityCurveEmptyText(mode_),
                                      compact_ ? kCompactEmptyPadding : kEmptyPadding, this);
    emptyBox_->captionLabel()->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    layout_->addWidget(emptyBox_);

    // Holds everything shown with a curve, so one visibility switch covers it. The plot is not
    // created here; rebuildChart puts it at index 0, above the rows added below.
    chartBlock_ = new QWidget(this);
    chartLayout_ = new QVBoxLayout(chartBlock_);
    chartLayout_->setContentsMargins(0, 0, 0, 0);
    chartLayout_->setSpacing(compact_ ? kCompactSpacing : kSpacing);

    statsRow_ = new QWidget(chartBlock_);
    auto* statsLayout = new QHBoxLayout(statsRow_);
    statsLayout->setContentsMargins(0, 0, 0, 0);
    statsLayout->setSpacing(kStatSpacing);
    // Taken by reference so that the loop fills the member array. The order is fixed by
    // refreshView: cell 0 shows the peak, 1 the drawdown and 2 the low point.
    for (auto*& cell : statCells_) {
        cell = new widgets::StatTile(QString(), QString(), Theme::green(),
                                     widgets::StatTileStyle::cell, statsRow_);
        statsLayout->addWidget(cell, 0, Qt::AlignVCenter);
    }
    unrealizedNote_ = new StyledLabel(QStringLiteral("Orange dot = incl. open positions"),
                                      FontRole::caption2, TextStyle::secondary, statsRow_);
    statsLayout->addWidget(unrealizedNote_, 0, Qt::AlignVCenter);
    statsLayout->addStretch(1);

    chipsRow_ = new QWidget(chartBlock_);
    chipsLayout_ = new QHBoxLayout(chipsRow_);
    chipsLayout_->setContentsMargins(0, 0, 0, 0);
    chipsLayout_->setSpacing(kChipSpacing);
    // The stretch stays behind the chips, which rebuildChips inserts from index 0 on, and so keeps
    // them at the leading edge.
    chipsLayout_->addStretch(1);

    caption_ = new StyledLabel(QString(), FontRole::caption2, TextStyle::secondary, chartBlock_);
    caption_->setWordWrap(true);

    chartLayout_->addWidget(statsRow_);
    chartLayout_->addWidget(chipsRow_);
    chartLayout_->addWidget(caption_);
    layout_->addWidget(chartBlock_);
    layout_->addStretch(1);
}

// Brings all widgets in line with the current state and may be called at any time, repeatedly.
// Exactly one of the loading box, the empty box and the chart block is visible afterwards. The
// expensive parts, plot and chips, are rebuilt only when their flags are set.
void EquityCurveChartView::refreshView() {
    if (!layout_) return;
    const PreparedEquityCurve* prepared = prepared_.get();

    header_->setVisible(showTitle_);
    title_->setText(equityCurveTitle(yAxisMode_, prepared));
    // Figures of the previous curve are kept during loading but hidden, so they are not read as
    // belonging to the new input.
    const bool showValue = chartStats_.has_value() && !isLoading_;
    headerValue_->setVisible(showValue);
    if (showValue) {
        headerValue_->setText(formattedChartValue(chartStats_->finalPnL, yAxisMode_));
        headerValue_->setTextColor(toneColor(headerValueTone(chartStats_->finalPnL)));
    }

    const bool hasBasis = prepared && prepared->capitalBasis.has_value();
    // The choice of scale is offered only with a basis, because without one there is no return to
    // show.
    picker_->setVisible(hasBasis && !compact_ && !isLoading_);
    if (QAbstractButton* button = scaleButton(yAxisMode_); button && !button->isChecked())
        button->setChecked(true);

    // A step line needs two points, so a single one is treated as empty.
    const bool showChart = !isLoading_ && chartPoints_.size() > 1;
    loadingBox_->setVisible(isLoading_);
    emptyBox_->setVisible(!isLoading_ && !showChart);
    emptyBox_->setCaption(equityCurveEmptyText(mode_));
    chartBlock_->setVisible(showChart);
    // The dirty flags stay set on this path, so changes made while the chart is hidden are drawn
    // when it next shows.
    if (!showChart) return;

    if (chartDirty_) rebuildChart();

    const bool showStats = !compact_ && chartStats_.has_value();
    statsRow_->setVisible(showStats);
    if (showStats) {
        const EquityStatLabels labels = equityStatLabels(yAxisMode_);
        statCells_[0]->setLabel(labels.peak);
        statCells_[0]->setValue(formattedChartValue(chartStats_->peakPnL, yAxisMode_));
        statCells_[0]->setColor(toneColor(signedFigureTone(chartStats_->peakPnL, yAxisMode_)));
        statCells_[1]->setLabel(labels.drawdown);
        statCells_[1]->setValue(formattedChartValue(chartStats_->maxDrawdown, yAxisMode_));
        statCells_[1]->setColor(toneColor(drawdownTone(chartStats_->maxDrawdown, yAxisMode_)));
        statCells_[2]->setLabel(labels.lowPoint);
        statCells_[2]->setValue(
            lowPointText(chartStats_->troughPnL, yAxisMode_,
                         prepared ? prepared->capitalBasis : std::optional<double>()));
        statCells_[2]->setColor(toneColor(signedFigureTone(chartStats_->troughPnL, yAxisMode_)));
        unrealizedNote_->setVisible(unrealizedPnL_ != 0);
    }
    const bool showChips = showStats && yAxisMode_ == EquityCurveYAxisMode::returnOnCapital &&
                           !benchmarkComparisons_.empty();
    // Done even if the row is about to be hidden, so chips of cleared comparisons are removed at
    // once.
    if (chipsDirty_) rebuildChips();
    chipsRow_->setVisible(showChips);

    caption_->setText(equityCurveCaption(yAxisMode_, prepared, !benchmarkComparisons_.empty(),
                                         mode_, settings_.backtestMonths()));
}

// Needs chartPoints_ and chartStats_ to be current, and draws whatever benchmark data is there.
// Benchmarks that arrive later set the flag again and lead to a second build.
void EquityCurveChartView::rebuildChart() {
    chartDirty_ = false;
    // A fresh plot per content: marks have no removal, and at most 480 points each are drawn.
    auto* plot = new ChartPlot(chartBlock_);
    plot->setFixedHeight(compact_ ? kCompactChartHeight : kChartHeight);
    const QPalette& pal = palette();
    plot->addRule({0, Theme::secondary(pal), 0.35, 1, {4, 4}, std::nullopt});
    if (yAxisMode_ == EquityCurveYAxisMode::returnOnCapital)
        plot->addRule({100, Theme::orange(), 0.45, 1, {3, 3}, std::nullopt});

    const QColor curve = toneColor(curveTone(chartStats_));
    std::vector<double> keys;
    std::vector<double> values;
    keys.reserve(chartPoints_.size());
    values.reserve(chartPoints_.size());
    for (const EquityCurvePoint& point : chartPoints_) {
        keys.push_back(point.timestamp);
        values.push_back(point.cumulativePnL);
    }
    // Line and area are given the same series, so the points are converted once.
    auto series = ChartPlot::makeSeries(keys, values);
    plot->addLine(series, {curve, 1, 2, {}, Interpolation::stepHold, {}});
    plot->addArea(series, {curve, kAreaTopOpacity, kAreaBottomOpacity, Interpolation::stepHold});

    for (const marketdata::BenchmarkIndexSeries& benchmark : benchmarkSeries_) {
        auto found = alignedBenchmarkPoints_.find(benchmark.symbol);
        // A benchmark without values at the curve's times gets no line, and its symbol is left out
        // along with it.
        if (found == alignedBenchmarkPoints_.end() || found->second.empty()) continue;
        std::vector<double> bKeys;
        std::vector<double> bValues;
        for (const EquityCurvePoint& point : found->second) {
            bKeys.push_back(point.timestamp);
            bValues.push_back(point.cumulativePnL);
        }
        const QColor color = benchmarkColor(benchmark.symbol, pal);
        plot->addLine(ChartPlot::makeSeries(bKeys, bValues),
                      {color,
                       1,
                       1.5,
                       {5, 4},
                       Interpolation::stepHold,
                       QString::fromStdString(benchmark.symbol)});
    }

    // Searches from the end and stops at the first hit, so only the latest point with open
    // positions gets a dot. With points 7 and 9 flagged, 9 is marked and 7 is not.
    for (auto it = chartPoints_.rbegin(); it != chartPoints_.rend(); ++it) {
        if (!it->includesUnrealized) continue;
        const PlotPoint point{it->timestamp, it->cumulativePnL, Theme::orange()};
        plot->addPoints(std::span(&point, 1),
                        compact_ ? kCompactUnrealizedSymbolSize : kUnrealizedSymbolSize);
        break;
    }

    if (!compact_) plot->setValueAxisTitle(equityCurveAxisTitle(yAxisMode_));
    const double spanDays = chartPoints_.empty() ? 0
                                                 : spanInDaysBetween(chartPoints_.front().timestamp,
                                                                     chartPoints_.back().timestamp);
    plot->setTimeAxis(spanDays);

    if (plot_) {
        // Puts the new plot in the old one's place, keeping the order in the block. replaceWidget
        // returns the old layout item, which the caller owns and has to delete; the widget itself
        // is not deleted with it.
        delete chartLayout_->replaceWidget(plot_, plot);  // the old plot's layout item
        plot_->deleteLater();
        // deleteLater takes effect only when the event loop runs again, so the old plot is hidden
        // now to keep it from showing over the new one.
        plot_->hide();
    } else {
        chartLayout_->insertWidget(0, plot);
    }
    plot_ = plot;
    plot_->replot();
}

// Replaces all chips, one per comparison, in the order of benchmarkComparisons_. With no
// comparisons the row ends up empty, and refreshView keeps it hidden.
void EquityCurveChartView::rebuildChips() {
    chipsDirty_ = false;
    for (QWidget* chip : chips_) {
        // Taken out of the layout right away, because the deferred deletion would otherwise leave
        // the old chip in the row beside its replacement.
        chipsLayout_->removeWidget(chip);
        chip->deleteLater();
    }
    chips_.clear();
    int index = 0;
    for (const marketdata::BenchmarkComparison& comparison : benchmarkComparisons_) {
        const BenchmarkChipLines lines = benchmarkChipLines(comparison);
        auto* chip = new QWidget(chipsRow_);
        // The symbol serves as the object name, so a chip can be found by its benchmark.
        chip->setObjectName(QString::fromStdString(comparison.symbol));
        auto* column = new QVBoxLayout(chip);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        column->addWidget(
            new StyledLabel(lines.title, FontRole::caption2, TextStyle::secondary, chip));
        auto* verdict = new StyledLabel(lines.verdict, FontRole::caption, TextStyle::primary, chip);
        QFont verdictFont = widgets::monospacedDigitFont(verdict->font());
        verdictFont.setWeight(QFont::DemiBold);
        verdict->setFont(verdictFont);
        verdict->setTextColor(toneColor(lines.verdictTone));
        column->addWidget(verdict);
        auto* lows = new StyledLabel(lines.lows, FontRole::caption2, TextStyle::secondary, chip);
        lows->setFont(widgets::monospacedDigitFont(lows->font()));
        column->addWidget(lows);
        auto* lowVerdict =
            new StyledLabel(lines.lowVerdict, FontRole::caption2, TextStyle::primary, chip);
        QFont lowFont = widgets::monospacedDigitFont(lowVerdict->font());
        lowFont.setWeight(QFont::DemiBold);
        lowVerdict->setFont(lowFont);
        lowVerdict->setTextColor(toneColor(lines.lowVerdictTone));
        column->addWidget(lowVerdict);
        // The rising index keeps the order of the comparisons and leaves the stretch last;
        // addWidget would put chips behind it.
        chipsLayout_->insertWidget(index++, chip, 0, Qt::AlignVCenter);
        chips_.push_back(chip);
    }
}

}  // namespace quillex::charts
