/*
 * Builds the Summary tab's widgets once and from then on rewrites them from a text model. Pane
 * state and watched signals both end in refreshNow, which collects currentInputs, lets
 * summaryTabModel turn them into texts and passes the result to applyModel; signals get there
 * through requestRefresh, which folds a burst into one queued call. The forgone list takes a side
 * path: setPaneState hands the controller a job keyed by generation, and publishForgone stores the
 * result and refreshes again. applyModel compares the new model with the last one applied, so
 * model_ has to describe what the widgets show.
 */
#include "activity/SummaryTabBody.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "activity/SummaryTabParts.h"
#include "charts/ChartMarks.h"
#include "charts/ChartPlot.h"
#include "platform/MainThread.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "settings/CapitalFigures.h"
#include "settings/TradingSettingsStore.h"
#include "widgets/Divider.h"
#include "widgets/ElidedLabel.h"
#include "widgets/FontRoles.h"
#include "widgets/StatTile.h"
#include "widgets/StatusBoxes.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::activity {
namespace {

using widgets::FontRole;
using widgets::StyledLabel;
using widgets::TextStyle;
using widgets::Theme;

constexpr int kGroupSpacing = 8;
constexpr int kSideSpacing = 10;
constexpr int kTimeframeSpacing = 12;
constexpr int kTileSpacing = 12;
constexpr int kTableColumnGap = 8;
constexpr int kHeaderGap = 6;
constexpr int kRowPadding = 5;
constexpr int kForgoneLoadingHeight = 80;

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// Constructing the layout with the group installs it there, so the group owns it and callers may
// drop the pointer.
QVBoxLayout* groupLayout(QGroupBox* group, int spacing) {
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(spacing);
    return layout;
}

StyledLabel* caption(const QString& value, FontRole role, QWidget* parent) {
    auto* label = new StyledLabel(value, role, TextStyle::secondary, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// Sections are created in the order they appear from top to bottom. The coordinator, settings and
// clock are held as raw pointers; the first two are read again on each refresh, so they must
// outlive the tab.
SummaryTabBody::SummaryTabBody(Sources sources, QWidget* parent)
    : ActivityTabBody(parent), sources_(std::move(sources)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSectionSpacing);

    // Performance.
    performance_ = new QGroupBox(QStringLiteral("Performance"), this);
    QVBoxLayout* performance = groupLayout(performance_, kGroupSpacing);
    auto* header = new QHBoxLayout;
    total_ = new StyledLabel(QString(), FontRole::title, TextStyle::secondary, performance_);
    // Equal-width digits keep the total from shifting sideways as its figures change.
    total_->setFont(widgets::monospacedDigitFont(widgets::roleFont(FontRole::title, QFont::Bold)));
    auto* badge = new StyledLabel(QStringLiteral("Backtest"), FontRole::caption2,
                                  TextStyle::primary, performance_);
    badge->setFont(widgets::roleFont(FontRole::caption2, QFont::DemiBold));
    badge->setTextColor(Theme::purple());
    header->addWidget(total_, 0, Qt::AlignBottom);
    header->addStretch(1);
    header->addWidget(badge, 0, Qt::AlignBottom);
    performance->addLayout(header);
    counts_ =
        new widgets::ElidedLabel(QString(), FontRole::caption, TextStyle::secondary, performance_);
    performance->addWidget(counts_);
    for (auto& row : performanceRows_) {
        row = new SummaryMetricRowView(performance_);
        performance->addWidget(row);
    }
    layout->addWidget(performance_);

    // Tiles, stretched equally.
    auto* tileRow = new QWidget(this);
    auto* tiles = new QHBoxLayout(tileRow);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(kTileSpacing);
    for (auto& tile : tiles_) {
        // Created blank; the refresh at the end of the constructor supplies title, value and
        // colour.
        tile = new widgets::StatTile(QString(), QString(), Theme::green(),
                                     widgets::StatTileStyle::summary, tileRow);
        tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tiles->addWidget(tile, 1, Qt::AlignVCenter);
    }
    layout->addWidget(tileRow);

    // Breakdown.
    breakdown_ = new QGroupBox(QStringLiteral("Breakdown"), this);
    QVBoxLayout* breakdown = groupLayout(breakdown_, kGroupSpacing);
    for (auto& row : breakdownRows_) {
        row = new SummaryMetricRowView(breakdown_);
        breakdown->addWidget(row);
    }
    layout->addWidget(breakdown_);

    // Long vs Short.
    sides_ = new QGroupBox(QStringLiteral("Long vs Short"), this);
    // Kept as a member because applySides adds rows to it later, when the number of sides is
    // known.
    sidesLayout_ = groupLayout(sides_, kSideSpacing);
    layout->addWidget(sides_);

    // Timeframes.
    timeframes_ = new QGroupBox(QStringLiteral("Timeframes"), this);
    QVBoxLayout* timeframes = groupLayout(timeframes_, kTimeframeSpacing);
    timeframes->addWidget(caption(
        QStringLiteral("Realized P/L by candle size \u2014 useful for comparing 5m churn vs "
                       "higher-TF edge."),
        FontRole::caption, timeframes_));
    chart_ = new charts::ChartPlot(timeframes_);
    chart_->setFixedHeight(kChartHeight);
    timeframes->addWidget(chart_);
    tableHost_ = new QWidget(timeframes_);
    table_ = new QGridLayout(tableHost_);
    table_->setContentsMargins(0, 0, 0, 0);
    table_->setHorizontalSpacing(kTableColumnGap);
    table_->setVerticalSpacing(0);
    // Column 1 takes the spare width. This goes with its 0 in kTableColumnWidths, for which
    // makeTableRow sets no fixed width.
    table_->setColumnStretch(1, 1);
    // Needs table_ and tableHost_ to exist already. The header occupies grid row 0, so data rows
    // start at 1.
    header_ = makeTableRow(0, true);
    timeframes->addWidget(tableHost_);
    layout->addWidget(timeframes_);

    // Forgone entries.
    forgone_ = new QGroupBox(QStringLiteral("Forgone entries"), this);
    QVBoxLayout* forgone = groupLayout(forgone_, kGroupSpacing);
    // Bankroll refusals are listed here too; the wording stays on the capital limit.
    forgone->addWidget(
        caption(QStringLiteral("Signals blocked by portfolio capital limit \u2014 not opened."),
                FontRole::caption, forgone_));
    forgoneLoading_ =
        new widgets::LoadingBox(QStringLiteral("Preparing forgone entries\u2026"),
                                kForgoneLoadingHeight, widgets::IndicatorSize::small, forgone_);
    forgone->addWidget(forgoneLoading_);
    auto* rows = new QWidget(forgone_);
    forgoneRowsLayout_ = new QVBoxLayout(rows);
    forgoneRowsLayout_->setContentsMargins(0, 0, 0, 0);
    forgoneRowsLayout_->setSpacing(kGroupSpacing);
    forgone->addWidget(rows);
    forgoneMore_ = new StyledLabel(QString(), FontRole::caption2, TextStyle::secondary, forgone_);
    forgone->addWidget(forgoneMore_);
    layout->addWidget(forgone_);
    layout->addStretch(1);

    // setPaneState uses the controller without a null check, so it has to be in place before the
    // first state arrives.
    forgoneController_ = new charts::PreparedPanelController<ForgoneEntries>(
        this, charts::PreparedLoadingRule::whenEmpty, {},
        [this](ForgoneEntries entries) { publishForgone(std::move(entries)); },
        sources_.clock ? *sources_.clock : platform::Clock::shared());

    if (auto* c = sources_.coordinator) {
        using C = runall::BacktestRunAllCoordinator;
        // The pass flags are plain fields: the status line changes with them.
        for (auto signal :
             {&C::isRunningChanged, &C::pass1StatsChanged, &C::lastCompoundingSnapshotChanged,
              &C::statusMessageChanged, &C::pass2ProgressFractionChanged}) {
            // With this tab as the context object, Qt drops the connections when the tab is
            // destroyed. The braced list deduces a single pointer type, so a signal with a
            // different signature needs its own connect call.
            connect(c, signal, this, &SummaryTabBody::requestRefresh);
        }
    }
    if (auto* s = sources_.settings) {
        using S = settings::TradingSettingsStore;
        for (auto signal : {&S::holdUntilProfitChanged, &S::holdExpiryMonthsChanged,
                            &S::allowShortsChanged, &S::longStopLossBaseChanged,
                            &S::longTakeProfitBaseChanged, &S::shortStopLossBaseChanged,
                            &S::shortTakeProfitBaseChanged, &S::backtestCompoundingPeriodChanged}) {
            connect(s, signal, this, &SummaryTabBody::requestRefresh);
        }
    }
    // First fill, with applied_ still false: applyModel writes every section and hides the groups
    // that have nothing to list. All widgets and the controller must have been created by this
    // point.
    refreshNow();
}

SummaryTabBody::~SummaryTabBody() = default;

// Creates the five cells of one table row and, for a data row, the divider below it. A data row
// therefore uses two grid rows, gridRow and gridRow + 1, which applyTable allows for when it
// numbers them. The returned struct holds plain pointers; tableHost_ owns the widgets.
SummaryTabBody::TableRow SummaryTabBody::makeTableRow(int gridRow, bool header) {
    TableRow row;
    for (std::size_t column = 0; column < row.cells.size(); ++column) {
        auto* cell = new StyledLabel(QString(), header ? FontRole::caption2 : FontRole::subheadline,
                                     TextStyle::primary, tableHost_);
        QFont font = widgets::roleFont(header ? FontRole::caption2 : FontRole::subheadline);
        // Header cells are all semi-bold; in data rows just the timeframe and its P/L are, so
        // those two stand out.
        if (header || column <= 1) font.setWeight(QFont::DemiBold);
        if (!header && column >= 1) font = widgets::monospacedDigitFont(font);
        cell->setFont(font);
        if (header || column == 4) cell->setTextStyle(TextStyle::secondary);
        cell->setAlignment((column == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
        cell->setContentsMargins(0, header ? 0 : kRowPadding, 0, header ? kHeaderGap : kRowPadding);
        // A width of 0 marks the stretching column and must not be passed on, since a fixed width
        // of 0 would make the cell vanish.
        if (const int width = kTableColumnWidths[column]; width > 0) cell->setFixedWidth(width);
        table_->addWidget(cell, gridRow, static_cast<int>(column));
        row.cells[column] = cell;
    }
    if (header) {
        // Four titles for five cells: the last heading depends on the model, and applyTable writes
        // it.
        const std::array<const char*, 4> titles{"TF", "P/L", "Trades", "Win %"};
        for (std::size_t column = 0; column < titles.size(); ++column)
            row.cells[column]->setText(QString::fromLatin1(titles[column]));
    } else {
        row.divider = new widgets::Divider(tableHost_);
        table_->addWidget(row.divider, gridRow + 1, 0, 1, static_cast<int>(row.cells.size()));
    }
    return row;
}

// Takes over a new snapshot, starts a new forgone preparation if the generation differs, and
// refreshes at once without waiting for that list.
void SummaryTabBody::setPaneState(const ActivityPaneState& state) {
    state_ = state;
    // The preparation job dereferences events, so a missing list becomes an empty one.
    if (!state_.events) {
        state_.events = std::make_shared<const std::vector<session::TradeActivityEvent>>();
    }
    // A new generation means new events: the forgone list is prepared again; until it comes,
    // the last list stays on screen and the summary's count decides whether the box shows.
    const QString key = QString::number(state_.generation);
    // An unchanged generation keeps the current preparation or result. Events that change under
    // the same generation would therefore not reach the forgone list.
    if (forgoneController_->key() != key) {
        // Cleared before setKey so that a list published from inside that call would keep the flag
        // publishForgone sets.
        forgoneCurrent_ = false;
        // The job captures shared pointers and not the tab itself, so the events and the counter
        // stay alive for as long as the job does, even if the tab is destroyed or receives another
        // snapshot meanwhile.
        auto work = [events = state_.events,
                     onMain = onMainThread_](const charts::PreparationCancel&) {
            if (platform::isMainThread()) ++*onMain;
            return forgoneEntries(*events);
        };
        forgoneController_->setKey(key, std::move(work));
    }
    refreshNow();
}

// Stores a finished list and marks it as belonging to the current events. From here on its own
// count, not the summary's, decides whether the group shows. The list is const behind a shared
// pointer, so handing it to the inputs copies no entries.
void SummaryTabBody::publishForgone(ForgoneEntries entries) {
    forgoneList_ = std::make_shared<const ForgoneEntries>(std::move(entries));
    forgoneCurrent_ = true;
    ++forgonePublishes_;
    refreshNow();
}

// Queues one refresh however many signals arrive before it runs: three settings changed in a row
// cause one recomputation, which reads the values after the last change. Qt discards the queued
// call if the tab is destroyed first.
void SummaryTabBody::requestRefresh() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct refreshNow in the meantime has cleared the flag and shown current values,
            // which leaves this call nothing to do.
            if (refreshQueued_) refreshNow();
        },
        Qt::QueuedConnection);
}

// Reads every source afresh, so a refresh shows the state at the time it runs and not at the time
// of the signal. Without settings the break-even rate stays unset and the model falls back to 50.
SummaryTabInputs SummaryTabBody::currentInputs() const {
    SummaryTabInputs in;
    in.summary = state_.activitySummary;
    in.timeframes = state_.timeframeSummaries;
    in.sides = state_.sideSummaries;
    in.totalOpenPositions = state_.openPositions;
    if (sources_.settings) in.breakEvenWinRate = sources_.settings->breakEvenWinRate();
    in.optionHold = sources_.optionHoldActive ? sources_.optionHoldActive()
                                              : settings::isOptionHoldSimulationActive();
    if (sources_.compoundingSnapshot) in.compounding = sources_.compoundingSnapshot();
    // Flags and stats are read together and filtered here, so the model receives either stats fit
    // for display or none.
    if (const auto* c = sources_.coordinator) {
        in.pass1 = summaryPass1Stats(c->pass1Stats(), c->isRunning(), c->usingCapitalCapPass,
                                     c->capitalEnforcementPass);
    }
    // This may still be the list of an earlier generation; forgoneCurrent tells the model whether
    // its count can be relied on.
    in.forgone = forgoneList_;
    in.forgoneCurrent = forgoneCurrent_;
    return in;
}

void SummaryTabBody::refreshNow() {
    // Cleared before the work, so a request raised while the model is being applied queues another
    // refresh and is not lost.
    refreshQueued_ = false;
    applyModel(summaryTabModel(currentInputs()));
}

// Writes a model into the existing widgets. An equal model returns early, which makes refreshes
// without a visible change cheap.
void SummaryTabBody::applyModel(const SummaryTabModel& m) {
    // applied_ is tested as well because the first model could equal the default-constructed
    // model_; skipping it would leave empty groups visible.
    if (applied_ && m == model_) return;

    total_->setText(text(m.total));
    applySummaryTint(*total_, m.totalTint);
    counts_->setText(text(m.countsLine));
    for (std::size_t i = 0; i < performanceRows_.size(); ++i)
        performanceRows_[i]->setRow(m.performanceRows[i]);

    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        const SummaryStatTile& t = m.tiles[i];
        tiles_[i]->setLabel(text(t.title));
        tiles_[i]->setValue(text(t.value));
        tiles_[i]->setColor(summaryTintColor(t.tint, palette()));
        // A missing caption is written as an empty string, which removes the pass-1 text of an
        // earlier model.
        tiles_[i]->setCaption(t.caption ? text(*t.caption) : QString());
    }

    for (std::size_t i = 0; i < breakdownRows_.size(); ++i)
        breakdownRows_[i]->setRow(m.breakdownRows[i]);

    applySides(m);
    applyChart(m);
    applyTable(m);
    applyForgone(m);
    // Stored after the sections are updated: applyChart compares the new data with the old model_,
    // and an earlier assignment would make it skip every change.
    model_ = m;
    applied_ = true;
}

void SummaryTabBody::applySides(const SummaryTabModel& m) {
    // The pool of rows grows but does not shrink. Going from two sides to one hides the second
    // row, and a later return to two shows it again without building anything.
    while (sideRows_.size() < m.sides.size()) {
        auto* row = new SummarySideRowView(sides_);
        sidesLayout_->addWidget(row);
        sideRows_.push_back(row);
    }
    for (std::size_t i = 0; i < sideRows_.size(); ++i) {
        const bool shown = i < m.sides.size();
        if (shown) sideRows_[i]->setRow(m.sides[i]);
        sideRows_[i]->setVisible(shown);
    }
    sides_->setVisible(!m.sides.empty());
}

void SummaryTabBody::applyChart(const SummaryTabModel& m) {
    // The timeframes can stay the same while other texts change, so the chart is redrawn just when
    // its own three lists differ.
    if (applied_ && m.timeframeCategories == model_.timeframeCategories &&
        m.timeframeGains == model_.timeframeGains && m.timeframeLosses == model_.timeframeLosses) {
        return;
    }
    charts::BarChart chart;
    // Each timeframe has a gain and a loss value, at least one of which is 0, so stacking puts one
    // visible bar on the category. A P/L of -40 arrives as gain 0 and loss -40 and draws a single
    // red bar.
    chart.layout = charts::BarLayout::stacked;
    chart.legend = charts::LegendPlacement::hidden;
    for (const std::string& category : m.timeframeCategories)
        chart.categories.append(text(category));
    chart.series = {
        {QStringLiteral("gain"), Theme::withOpacity(Theme::green(), kBarOpacity), m.timeframeGains},
        {QStringLiteral("loss"), Theme::withOpacity(Theme::red(), kBarOpacity), m.timeframeLosses}};
    chart_->setBarChart(chart);  // replaces the previous bars, reusing them when the shape matches
    chart_->replot();
}

void SummaryTabBody::applyTable(const SummaryTabModel& m) {
    header_.cells[4]->setText(text(m.winLossHeader));
    while (tableRows_.size() < m.timeframeRows.size()) {
        // Rows alternate with dividers below the header: the first data row sits in grid row 1
        // with its divider in 2, the second in 3 and 4, the third in 5 and 6.
        const int gridRow = 1 + 2 * static_cast<int>(tableRows_.size());
        tableRows_.push_back(makeTableRow(gridRow, false));
    }
    for (std::size_t i = 0; i < tableRows_.size(); ++i) {
        TableRow& row = tableRows_[i];
        const bool shown = i < m.timeframeRows.size();
        if (shown) {
            const SummaryTimeframeRow& r = m.timeframeRows[i];
            row.cells[0]->setText(text(r.granularity));
            row.cells[1]->setText(text(r.pnl));
            applySummaryTint(*row.cells[1], r.pnlTint);
            row.cells[2]->setText(text(r.trades));
            row.cells[3]->setText(text(r.winPercent));
            row.cells[4]->setText(text(r.winsLosses));
        }
        // The grid has no widget per row, so a surplus row is hidden cell by cell.
        for (StyledLabel* cell : row.cells) cell->setVisible(shown);
        // The test of shown comes first and guards the index: tableRows_ can be longer than the
        // model's list after an earlier, larger snapshot.
        row.divider->setVisible(shown && m.timeframeRows[i].dividerBelow);
    }
    timeframes_->setVisible(!m.timeframeRows.empty());
}

void SummaryTabBody::applyForgone(const SummaryTabModel& m) {
    // New rows are made a batch per turn of the event loop: all fifty in one go held the main
    // thread for tens of milliseconds when a run's forgone entries first arrived.
    std::size_t made = 0;
    // With 25 entries and no rows yet, this call makes 10, the next turn 10 and the one after that
    // the last 5.
    while (forgoneRows_.size() < m.forgoneRows.size() && made < kForgoneRowsPerTurn) {
        // The parent is the inner host widget made in the constructor, reached through its layout
        // because no member points to it.
        auto* row = new SummaryForgoneRowView(forgoneRowsLayout_->parentWidget());
        forgoneRowsLayout_->addWidget(row);
        forgoneRows_.push_back(row);
        ++made;
    }
    // Covers the rows made so far; entries beyond them get their text on the turn that creates
    // their row.
    for (std::size_t i = 0; i < forgoneRows_.size(); ++i) {
        const bool shown = i < m.forgoneRows.size();
        if (shown) forgoneRows_[i]->setRow(m.forgoneRows[i]);
        forgoneRows_[i]->setVisible(shown);
    }
    forgoneLoading_->setVisible(m.forgoneLoading);
    forgoneMore_->setText(m.forgoneMoreLine ? text(*m.forgoneMoreLine) : QString());
    forgoneMore_->setVisible(m.forgoneMoreLine.has_value());
    forgone_->setVisible(m.forgoneShown);
    // The flag keeps a single timer pending. A new model that arrives in between makes a batch of
    // its own and leaves the scheduled turn to continue from there.
    if (forgoneRows_.size() < m.forgoneRows.size() && !moreForgoneRowsScheduled_) {
        moreForgoneRowsScheduled_ = true;
        QTimer::singleShot(0, this, [this] {
            // Reset before the call, so applyForgone can schedule the next batch if rows are still
            // missing.
            moreForgoneRowsScheduled_ = false;
            // Uses the stored model, because the argument of the earlier call may be gone and a
            // newer model may have replaced it.
            applyForgone(model_);
        });
    }
}

QLabel* SummaryTabBody::tableCell(std::size_t row, std::size_t column) const {
    // Row 0 is the header, so data row n is tableRows_[n - 1]. Both lookups use at(), which throws
    // for an index out of range.
    if (row == 0) return header_.cells.at(column);
    return tableRows_.at(row - 1).cells.at(column);
}

widgets::Divider* SummaryTabBody::tableDivider(std::size_t row) const {
    return row == 0 ? nullptr : tableRows_.at(row - 1).divider;
}

QLabel* SummaryTabBody::forgoneMoreLabel() const {
    return forgoneMore_;
}

}  // namespace quillex::activity
