/*
 * Shows one compounding snapshot in a group box, either as the growth of cap and trade size or as
 * yearly tax, depending on the mode. A new snapshot is first reduced to data_, then rebuild()
 * discards the old widgets and builds either the content or, with nothing to chart, a single
 * status label. The block builders read snapshot_ and data_ side by side, so both must come from
 * the same snapshot. Changes in the run coordinator and the settings touch the status label alone.
 * The accessors at the end find widgets by type and object name, so those names must stay in step
 * with the builders.
 */
#include "charts/CompoundTaxChartView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "charts/ChartPlot.h"
#include "charts/ChartTheme.h"
#include "charts/LegendDot.h"
#include "charts/PlSplitBar.h"
#include "platform/NumberText.h"
#include "settings/Formatters.h"
#include "settings/TradingSettingsStore.h"
#include "widgets/FontRoles.h"
#include "widgets/StatTile.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::charts {

using capital::BacktestCompoundingSnapshot;
using capital::CompoundCapStep;
using settings::BacktestCompoundingPeriod;
using settings::BacktestCompoundTaxMode;
using widgets::FontRole;
using widgets::StatTile;
using widgets::StatTileStyle;
using widgets::StyledLabel;
using widgets::TextStyle;
using widgets::Theme;

namespace {

// Years and percentages pass through here as well as dollar amounts, so a change of format shows
// in all of them.
QString plain(std::int64_t value) {
    return QString::fromStdString(platform::integerText(value));
}

// "~$3,120": an estimate in the locale's whole dollars.
QString approxDollars(double value) {
    return QStringLiteral("~") + QString::fromStdString(settings::formatWholeDollars(value));
}

// Every mode other than capital gains gets the business text, off included, so callers check for
// off first. The percentages are written out here and have to follow compoundTaxRate.
QString shortTaxMode(BacktestCompoundTaxMode mode) {
    return mode == BacktestCompoundTaxMode::capitalGains ? QStringLiteral("CG ~23%")
                                                         : QStringLiteral("biz ~46%");
}

// The same two-way choice as shortTaxMode, with the same need to rule out off beforehand.
QString longTaxMode(BacktestCompoundTaxMode mode) {
    return mode == BacktestCompoundTaxMode::capitalGains ? QStringLiteral("Capital gains ~23%")
                                                         : QStringLiteral("Business income ~46%");
}

QFont figureFont(FontRole role) {
    return widgets::monospacedDigitFont(widgets::roleFont(role, QFont::DemiBold));
}

StyledLabel* label(const QString& text, FontRole role, TextStyle style, QWidget* parent,
                   const char* name = nullptr) {
    auto* out = new StyledLabel(text, role, style, parent);
    // Set explicitly because a Qt label otherwise guesses whether its text is rich text; this way
    // a character such as < appears as typed.
    out->setTextFormat(Qt::PlainText);
    if (name != nullptr) out->setObjectName(QString::fromLatin1(name));
    return out;
}

StyledLabel* wrapped(const QString& text, FontRole role, QWidget* parent, const char* name) {
    StyledLabel* out = label(text, role, TextStyle::secondary, parent, name);
    out->setWordWrap(true);
    return out;
}

// A figure text: semibold digits of equal width, in a colour or the primary text style.
StyledLabel* figure(const QString& text, std::optional<QColor> color, QWidget* parent) {
    // No object name is given here. A caller that wants the label found later, as the net figure
    // is, sets one itself.
    StyledLabel* out = label(text, FontRole::caption, TextStyle::primary, parent);
    out->setFont(figureFont(FontRole::caption));
    if (color) out->setTextColor(*color);
    return out;
}

// Constructing the layout with the widget also installs it, so the widget must not have a layout
// yet. The top alignment keeps the rows together when the widget is taller than they need.
QVBoxLayout* column(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop);
    return layout;
}

// The 8 × 8 dot before a legend text.
RuleMark startRule(std::int64_t value) {
    // The rule stands at the amount the run started with. Without a fixed value range the plot
    // makes room for every rule, so this level stays in view even when the later amounts lie far
    // from it.
    return {static_cast<double>(value), Theme::orange(), 0.55, 1.25, {4, 4}, std::nullopt};
}

// The order matters: the snapshot is tested before it is dereferenced. The content builders rely
// on this result and use *snapshot_ without a check of their own.
bool hasContent(const OptionalCompoundingSnapshot& snapshot) {
    return snapshot && snapshot->period != BacktestCompoundingPeriod::off &&
           !snapshot->steps.empty();
}

}  // namespace

// data_ is computed from snapshot_, not from the moved-from parameter, so snapshot_ has to be
// declared before data_ in the class. A source left null falls back to the shared instance; a
// source passed in is used for as long as the view lives and must outlast it.
CompoundTaxChartView::CompoundTaxChartView(OptionalCompoundingSnapshot snapshot,
                                           CompoundTaxChartMode mode,
                                           CompoundTaxStatusSources sources, QWidget* parent)
    : QGroupBox(parent),
      snapshot_(std::move(snapshot)),
      mode_(mode),
      data_(prepareCompoundTaxChartData(snapshot_)),
      coordinator_(sources.coordinator ? *sources.coordinator
                                       : runall::BacktestRunAllCoordinator::shared()),
      settings_(sources.settings ? *sources.settings : settings::TradingSettingsStore::shared()),
      statusRefresh_([this] { refreshStatus(); }, sources.clock) {
    frame_ = new QVBoxLayout(this);
    frame_->setAlignment(Qt::AlignTop);

    using C = runall::BacktestRunAllCoordinator;
    // One handler serves all four signals, since the status line is composed anew from the current
    // state whichever of them fired. With this as the context object, the connections end with the
    // view.
    const auto changed = [this] { statusSourceChanged(); };
    connect(&coordinator_, &C::isRunningChanged, this, changed);
    connect(&coordinator_, &C::pass2ProgressFractionChanged, this, changed);
    using S = settings::TradingSettingsStore;
    connect(&settings_, &S::backtestCompoundingPeriodChanged, this, changed);
    connect(&settings_, &S::backtestCompoundTaxModeChanged, this, changed);
    // Comes last because it adds widgets to frame_.
    rebuild();
}

CompoundTaxChartView::~CompoundTaxChartView() = default;

// An equal snapshot leaves the widgets alone, which spares a full rebuild and keeps pointers
// handed out by the accessors valid. Otherwise data_ is refreshed before rebuild(), whose builders
// read it.
void CompoundTaxChartView::setSnapshot(OptionalCompoundingSnapshot snapshot) {
    if (snapshot == snapshot_) return;
    snapshot_ = std::move(snapshot);
    data_ = prepareCompoundTaxChartData(snapshot_);
    rebuild();
}

// data_ does not depend on the mode, so the widgets alone are built again.
void CompoundTaxChartView::setMode(CompoundTaxChartMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    rebuild();
}

bool CompoundTaxChartView::showsContent() const {
    return content_ != nullptr;
}

QString CompoundTaxChartView::statusText() const {
    return status_ ? status_->text() : QString();
}

// Leaves either content_ or status_ in the frame. Widgets obtained earlier through chips(),
// capChart() and the other accessors are destroyed here, so callers must fetch them again
// afterwards.
void CompoundTaxChartView::rebuild() {
    setTitle(mode_ == CompoundTaxChartMode::compound ? QStringLiteral("Compounding")
                                                     : QStringLiteral("Year-end tax"));
    // Deleting a null pointer does nothing, so it does not matter which of the two was shown. Qt
    // takes a deleted widget out of its layout and parent, which leaves the frame empty for the
    // new one.
    delete content_;
    delete status_;
    if (!hasContent(snapshot_)) {
        status_ = wrapped({}, FontRole::callout, this, "status");
        status_->setContentsMargins(0, kStatusMargin, 0, kStatusMargin);
        status_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        frame_->addWidget(status_);
        // The label was created without text; filling it directly means it does not wait for the
        // next change of a source.
        refreshStatus();
        return;
    }
    content_ = mode_ == CompoundTaxChartMode::compound ? buildCompoundContent() : buildTaxContent();
    frame_->addWidget(content_);
}

// Passes the change to statusRefresh_, which holds refreshStatus as its callback. While charts are
// shown the change is dropped, as nothing in them depends on these sources.
void CompoundTaxChartView::statusSourceChanged() {
    if (status_) statusRefresh_.request();
}

// Tests status_ itself, because it is also reached as a callback and the label may have given way
// to charts since the request.
void CompoundTaxChartView::refreshStatus() {
    if (!status_) return;
    status_->setText(
        compoundingStatusLine(mode_, RunAllCoordinatorProgress(coordinator_), settings_));
}

// Builds one of two sets of chips: cap, trade size, cash and tax mode for the compounding view, or
// the tax totals for the tax view. With tax off the second set shrinks to a single chip. The row's
// object name is what chips() looks for.
QWidget* CompoundTaxChartView::chipRow(QWidget* parent, bool taxChips) {
    const BacktestCompoundingSnapshot& s = *snapshot_;
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("chips"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kChipSpacing);
    // The tiles are direct children of the row because chips() searches no deeper than that.
    const auto add = [&](const QString& name, const QString& value, const QColor& color) {
        layout->addWidget(new StatTile(name, value, color, StatTileStyle::chip, row), 0,
                          Qt::AlignVCenter);
    };
    const QColor secondary = Theme::secondary(palette());
    const bool taxOff = s.taxMode == BacktestCompoundTaxMode::off;
    if (!taxChips) {
        const auto arrow = [](std::int64_t from, std::int64_t to) {
            return QStringLiteral("$") + plain(from) + QStringLiteral(" \u2192 $") + plain(to);
        };
        add(QStringLiteral("Cap"), arrow(s.initialCapitalLimitUSD, s.finalCapitalLimitUSD),
            Theme::cyan());
        add(QStringLiteral("Per trade"), arrow(s.initialTradeNotionalUSD, s.finalTradeNotionalUSD),
            Theme::green());
        add(QStringLiteral("Cash out"),
            approxDollars(s.totalCashWithdrawn) + QStringLiteral(" \u00B7 ") +
                plain(s.aggressionPercent) + QStringLiteral("% reinvest"),
            Theme::purple());
        if (taxOff) {
            add(QStringLiteral("Tax"), QStringLiteral("Off"), secondary);
        } else {
            add(QStringLiteral("Tax mode"), shortTaxMode(s.taxMode), Theme::orange());
        }
    } else if (taxOff) {
        add(QStringLiteral("Tax"), QStringLiteral("Off"), secondary);
    } else {
        // The profit here is worked back from the tax, so it covers the years that paid tax and no
        // others; tax of 2300 at 23% stands for a profit of 10000. The Years chip counts those
        // same years.
        const TaxTotals& totals = data_.taxTotals;
        add(QStringLiteral("Profit"), approxDollars(static_cast<double>(totals.pretaxProfit)),
            Theme::green());
        add(QStringLiteral("Tax paid"), approxDollars(static_cast<double>(totals.tax)),
            Theme::orange());
        // Left out at zero here, whereas the compounding set shows its cash chip regardless, since
        // that one also carries the reinvest percentage.
        if (s.totalCashWithdrawn > 0) {
            add(QStringLiteral("Cash out"), approxDollars(s.totalCashWithdrawn), Theme::purple());
        }
        add(QStringLiteral("Mode"), shortTaxMode(s.taxMode), secondary);
        add(QStringLiteral("Years"), plain(totals.years), Theme::cyan());
    }
    // The stretch takes the spare width, so the chips stay together at the leading edge.
    layout->addStretch(1);
    return row;
}

QWidget* CompoundTaxChartView::splitBlock(QWidget* parent) {
    const BacktestCompoundingSnapshot& s = *snapshot_;
    const PlSplit& split = data_.plSplit;
    auto* block = new QWidget(parent);
    QVBoxLayout* layout = column(block, kSectionSpacing);
    layout->addWidget(
        label(QStringLiteral("Where the P/L went"), FontRole::headline, TextStyle::primary, block));
    // When a part is negative or the net is not positive, the bar is left out and the legend below
    // still gives the three figures.
    if (split.showsBar) layout->addWidget(new PlSplitBar(split, block));

    auto* legend = new QHBoxLayout;
    legend->setSpacing(kLegendSpacing);
    for (const PlSplitSegment& segment : split.segments) {
        auto* item = new QHBoxLayout;
        item->setSpacing(kLegendDotGap);
        item->addWidget(new LegendDot(segment.tint, CompoundTaxChartView::kLegendDotSize, block), 0,
                        Qt::AlignVCenter);
        item->addWidget(
            figure(segment.label + QStringLiteral(" ") + approxDollars(segment.value), {}, block),
            0, Qt::AlignVCenter);
        legend->addLayout(item);
    }
    legend->addStretch(1);
    // The net includes the tax, so it is the sum of the three legend figures: 500, 300 and 200
    // give 1000. A net of exactly 0 counts as green.
    StyledLabel* net = figure(QStringLiteral("= net ") + approxDollars(split.net),
                              split.net >= 0 ? Theme::green() : Theme::red(), block);
    net->setObjectName(QStringLiteral("net"));
    legend->addWidget(net, 0, Qt::AlignVCenter);
    layout->addLayout(legend);

    // At 100 the first text appears and tells how to take cash out; at 60 the second one starts
    // with "60% of each period's profits".
    const QString explanation =
        s.aggressionPercent > 99
            ? QStringLiteral(
                  "100% reinvest \u2014 every period\u2019s profit went back into the cap and "
                  "$/trade. Lower Reinvest % in Settings to take some out as cash.")
            : plain(s.aggressionPercent) +
                  QStringLiteral(
                      "% of each period\u2019s profits grew the cap and $/trade; the rest was "
                      "taken out as cash and never re-risked. Losses hit the book at 100%.");
    layout->addWidget(wrapped(explanation, FontRole::caption, block, "explanation"));
    return block;
}

// Draws the cap as a line over a tinted area and, if any cash was taken out, the running cash
// total on the same axes. Needs at least the snapshot that hasContent has checked.
QWidget* CompoundTaxChartView::capChartBlock(QWidget* parent) {
    const BacktestCompoundingSnapshot& s = *snapshot_;
    auto* block = new QWidget(parent);
    QVBoxLayout* layout = column(block, kSectionSpacing);
    layout->addWidget(label(QStringLiteral("Capital cap over time"), FontRole::headline,
                            TextStyle::primary, block));
    auto* plot = new ChartPlot(block);
    plot->setObjectName(QStringLiteral("capChart"));
    plot->setFixedHeight(kCapChartHeight);
    plot->setValueAxisTitle(QStringLiteral("USD"));
    // Marks draw in the order they are added, so the starting level lies beneath the area and the
    // lines.
    plot->addRule(startRule(s.initialCapitalLimitUSD));

    const std::size_t count = s.steps.size();
    std::vector<double> keys(count);
    std::vector<double> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        keys[i] = s.steps[i].timestamp;
        values[i] = static_cast<double>(s.steps[i].capitalLimitUSD);
    }
    // Declared unsorted, so the series does not depend on the steps' timestamps ascending. The
    // area and the line share this one container.
    auto caps = ChartPlot::makeSeries(keys, values, DataOrder::unsorted);
    // The flat area first, so the line draws over it.
    plot->addArea(caps, {Theme::cyan(), 0.12, 0.12, Interpolation::stepHold});
    plot->addLine(caps, {Theme::cyan(),
                         1,
                         ChartTheme::kLineWidth,
                         {},
                         Interpolation::stepHold,
                         QStringLiteral("Cap")});
    const bool cashOut = s.totalCashWithdrawn > 0;
    if (cashOut) {
        for (std::size_t i = 0; i < count; ++i) {
            // The vector can be filled again because the caps series holds its own points by now.
            // Index i is valid because cumulativeCash has one point for each step of the same
            // snapshot, and the keys stay the same.
            values[i] = static_cast<double>(data_.cumulativeCash[i].total);
        }
        plot->addLine(ChartPlot::makeSeries(keys, values, DataOrder::unsorted),
                      {Theme::purple(),
                       1,
                       ChartTheme::kLineWidth,
                       {},
                       Interpolation::stepHold,
                       QStringLiteral("Cash out")});
    }
    plot->setTimeAxis(data_.spanDays);
    // A queued replot runs once control is back in the event loop and merges with others already
    // waiting, so the plot is not drawn while its block is still being put together.
    plot->replot(QCustomPlot::rpQueuedReplot);
    layout->addWidget(plot);
    // Follows the same flag as the purple line, so the caption does not explain a line that is not
    // drawn.
    if (cashOut) {
        layout->addWidget(wrapped(QStringLiteral("Cyan = capital cap \u00B7 Purple = cumulative "
                                                 "cash withdrawn (not re-risked)."),
                                  FontRole::caption, block, "cashCaption"));
    }
    return block;
}

// Built like the cap chart but on a plot of its own, so the much different scale of dollars per
// trade gets its own value range.
QWidget* CompoundTaxChartView::notionalChartBlock(QWidget* parent) {
    const BacktestCompoundingSnapshot& s = *snapshot_;
    auto* block = new QWidget(parent);
    QVBoxLayout* layout = column(block, kSectionSpacing);
    layout->addWidget(label(QStringLiteral("Trade notional over time"), FontRole::headline,
                            TextStyle::primary, block));
    auto* plot = new ChartPlot(block);
    plot->setObjectName(QStringLiteral("notionalChart"));
    plot->setFixedHeight(kNotionalChartHeight);
    plot->setValueAxisTitle(QStringLiteral("USD / trade"));
    // Added before the line, which therefore draws over it.
    plot->addRule(startRule(s.initialTradeNotionalUSD));
    const std::size_t count = s.steps.size();
    std::vector<double> keys(count);
    std::vector<double> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        keys[i] = s.steps[i].timestamp;
        values[i] = static_cast<double>(s.steps[i].tradeNotionalUSD);
    }
    plot->addLine(ChartPlot::makeSeries(keys, values, DataOrder::unsorted),
                  {Theme::green(),
                   1,
                   ChartTheme::kLineWidth,
                   {},
                   Interpolation::stepHold,
                   QStringLiteral("Notional")});
    // The same span as on the cap chart, so both time axes are set up alike.
    plot->setTimeAxis(data_.spanDays);
    plot->replot(QCustomPlot::rpQueuedReplot);
    layout->addWidget(plot);
    return block;
}

// Stacks the blocks from the summary down to the detail. The content is a child of the view, and
// deleting it in rebuild() takes all the blocks with it.
QWidget* CompoundTaxChartView::buildCompoundContent() {
    auto* content = new QWidget(this);
    QVBoxLayout* layout = column(content, kBlockSpacing);
    layout->addWidget(chipRow(content, false));
    layout->addWidget(splitBlock(content));
    layout->addWidget(capChartBlock(content));
    layout->addWidget(notionalChartBlock(content));
    // Yearly tax is not charted in this mode, so the hint points to where it is; with tax off
    // there would be nothing to find there.
    if (snapshot_->taxMode != BacktestCompoundTaxMode::off) {
        layout->addWidget(wrapped(QStringLiteral("Year-end tax withdrawals are on the Tax tab."),
                                  FontRole::caption, content, "taxTabHint"));
    }
    return content;
}

// Called with tax on and at least one yearly row. The chart, the caption and the lines beneath all
// draw on data_, so their figures agree.
QWidget* CompoundTaxChartView::yearlySection(QWidget* parent) {
    const BacktestCompoundingSnapshot& s = *snapshot_;
    auto* section = new QWidget(parent);
    QVBoxLayout* layout = column(section, kSectionSpacing);
    layout->addWidget(
        label(QStringLiteral("Year-end tax (") + longTaxMode(s.taxMode) + QStringLiteral(")"),
              FontRole::headline, TextStyle::primary, section, "taxTitle"));

    BarChart bars;
    bars.layout = BarLayout::grouped;
    bars.legend = LegendPlacement::topLeading;
    BarSeries profit{QStringLiteral("Profit"), Theme::withOpacity(Theme::green(), 0.7), {}};
    BarSeries tax{QStringLiteral("Tax"), Theme::orange(), {}};
    const auto& rows = data_.yearlyTaxRows;
    // Categories, both value lists and the annotations grow together: entry i of each belongs to
    // rows[i]. Skipping a row in one of them would shift the bars against their years.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const YearlyTaxRow& row = rows[i];
        bars.categories.append(plain(row.year));
        profit.values.push_back(static_cast<double>(row.yearNetPretax));
        tax.values.push_back(static_cast<double>(row.taxPaid));
        bars.annotations.push_back(
            {static_cast<int>(i),
             1,
             {{approxDollars(static_cast<double>(row.yearNetPretax)), Theme::green(), true},
              {approxDollars(static_cast<double>(row.taxPaid)), Theme::orange(), false}}});
    }
    // The series are moved from here, so their values must be complete before this point. Profit
    // comes before tax, in the same order as the annotation texts.
    bars.series = {std::move(profit), std::move(tax)};
    auto* plot = new ChartPlot(section);
    plot->setObjectName(QStringLiteral("taxChart"));
    plot->setFixedHeight(kTaxChartHeight);
    plot->setValueAxisTitle(QStringLiteral("USD"));
    plot->setBarChart(bars);
    plot->replot(QCustomPlot::rpQueuedReplot);
    layout->addWidget(plot);

    const TaxTotals& totals = data_.taxTotals;
    // All three texts go into one arg call, which replaces the markers in a single pass. Chained
    // calls would search the inserted texts again, and the tax mode contains a % sign of its own.
    layout->addWidget(wrapped(
        QStringLiteral("Green = that calendar year's pretax profit (net). Orange = tax withdrawn "
                       "(%1 of profit). Losing years omitted. Total profit \u2248 %2 \u00B7 total "
                       "tax \u2248 %3.")
            .arg(shortTaxMode(s.taxMode), approxDollars(static_cast<double>(totals.pretaxProfit)),
                 approxDollars(static_cast<double>(totals.tax))),
        FontRole::caption, section, "taxCaption"));

    for (const YearlyTaxRow& row : rows) {
        auto* line = new QWidget(section);
        line->setObjectName(QStringLiteral("yearLine"));
        auto* items = new QHBoxLayout(line);
        items->setContentsMargins(0, 0, 0, 0);
        StyledLabel* year = figure(plain(row.year), {}, line);
        // A fixed width lets the profit figures of all lines start at the same position.
        year->setFixedWidth(kYearFieldWidth);
        year->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
        items->addWidget(year, 0, Qt::AlignVCenter);
        items->addWidget(
            figure(QStringLiteral("Profit +$") + plain(row.yearNetPretax), Theme::green(), line), 0,
            Qt::AlignVCenter);
        // find() is used because operator[] would add an empty entry to data_ for a year without
        // cash. The lines follow the tax rows, so a year with cash but no tax gets no line.
        const auto cash = data_.cashWithdrawnByYear.find(row.year);
        if (cash != data_.cashWithdrawnByYear.end() && cash->second > 0) {
            items->addWidget(
                figure(QStringLiteral("cash +$") + plain(cash->second), Theme::purple(), line), 0,
                Qt::AlignVCenter);
        }
        // Pushes the tax figure to the trailing edge, whether or not the line has a cash figure.
        items->addStretch(1);
        items->addWidget(
            figure(QStringLiteral("tax \u2212$") + plain(row.taxPaid), Theme::orange(), line), 0,
            Qt::AlignVCenter);
        layout->addWidget(line);
    }
    return section;
}

// Shows the chips in each case, followed by a message or the yearly section.
QWidget* CompoundTaxChartView::buildTaxContent() {
    auto* content = new QWidget(this);
    QVBoxLayout* layout = column(content, kBlockSpacing);
    layout->addWidget(chipRow(content, true));
    // Tested before the empty rows: with tax off the rows are empty as well, and the message about
    // years not yet settled would appear instead of this one.
    if (snapshot_->taxMode == BacktestCompoundTaxMode::off) {
        layout->addWidget(wrapped(
            QStringLiteral("Yearly tax is off (pretax compounding). Turn on Capital gains ~23% or "
                           "Business income ~46% in Settings to model a non-registered account."),
            FontRole::callout, content, "taxMessage"));
    } else if (data_.yearlyTaxRows.empty()) {
        layout->addWidget(wrapped(
            QStringLiteral("No year-end tax withdrawals yet \u2014 losing years pay nothing, and "
                           "tax only settles after a calendar year closes (or at end of run)."),
            FontRole::callout, content, "taxMessage"));
    } else {
        layout->addWidget(yearlySection(content));
    }
    return content;
}

// Gives an empty list while the status label is shown.
std::vector<StatTile*> CompoundTaxChartView::chips() const {
    std::vector<StatTile*> out;
    if (!content_) return out;
    auto* row = content_->findChild<QWidget*>(QStringLiteral("chips"));
    if (row == nullptr) return out;
    const auto tiles = row->findChildren<StatTile*>(QString(), Qt::FindDirectChildrenOnly);
    out.assign(tiles.begin(), tiles.end());
    return out;
}

// Searched by type alone, as splitBlock creates at most one bar. Null in the tax mode, and in the
// compounding mode when the split has no bar to show.
PlSplitBar* CompoundTaxChartView::splitBar() const {
    return content_ ? content_->findChild<PlSplitBar*>() : nullptr;
}

ChartPlot* CompoundTaxChartView::capChart() const {
    return content_ ? content_->findChild<ChartPlot*>(QStringLiteral("capChart")) : nullptr;
}

ChartPlot* CompoundTaxChartView::notionalChart() const {
    return content_ ? content_->findChild<ChartPlot*>(QStringLiteral("notionalChart")) : nullptr;
}

// Null when the tax mode shows a message in place of the yearly section, as well as in the
// compounding mode.
ChartPlot* CompoundTaxChartView::taxChart() const {
    return content_ ? content_->findChild<ChartPlot*>(QStringLiteral("taxChart")) : nullptr;
}

// Looks inside the content alone, so the label named status is not found here; statusText() reads
// that one.
StyledLabel* CompoundTaxChartView::text(const char* name) const {
    return content_ ? content_->findChild<StyledLabel*>(QString::fromLatin1(name)) : nullptr;
}

// Returns the texts of each year's line from the leading edge on: year, profit, cash if there was
// some, then tax. That makes four texts for a year with cash and three for one without.
std::vector<QStringList> CompoundTaxChartView::yearLines() const {
    std::vector<QStringList> out;
    if (!content_) return out;
    for (QWidget* line : content_->findChildren<QWidget*>(QStringLiteral("yearLine"))) {
        QStringList texts;
        auto* layout = line->layout();
        // Going through the layout gives the texts in the order they are shown. The stretch is an
        // item without a widget, so the cast yields null and it is passed over.
        for (int i = 0; i < layout->count(); ++i) {
            if (auto* item = qobject_cast<StyledLabel*>(layout->itemAt(i)->widget())) {
                texts.append(item->text());
            }
        }
        out.push_back(texts);
    }
    return out;
}

}  // namespace quillex::charts
