/*
 * Turns plain mark descriptions into QCustomPlot graphs, bars and items, and fits the axes to
 * them. Ranges are not worked out as marks are added: beforeReplot calls rescale when they are
 * dirty, so one drawing covers a whole batch of changes. Rule notes are settled later in the same
 * drawing, after the layout, because their side depends on pixel positions. The asked colours of
 * notes and fitted lines are kept beside the items, and a palette change fits them again from
 * those. The plot owns what the add methods return; callers hold borrowed pointers.
 */
#include "charts/ChartPlot.h"

#include <QLinearGradient>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "charts/ChartTheme.h"
#include "charts/StyledBars.h"
#include "widgets/Theme.h"

namespace quillex::charts {
namespace {

using widgets::Theme;

// Extra room above bars that carry annotations, as a share of the value span.
constexpr qreal kAnnotatedBarHeadroom = 0.18;

// QPen counts dashes in pen widths; the marks give them in pixels.
QPen markPen(const QColor& color, qreal opacity, qreal width, const QVector<qreal>& dash) {
    QPen pen(Theme::withOpacity(color, opacity), width);
    // Any other cap would lengthen each dash by half the pen width at both ends and eat into the
    // gaps.
    pen.setCapStyle(Qt::FlatCap);
    // A zero width would divide by zero below, so such a pen stays solid.
    if (!dash.isEmpty() && width > 0) {
        QVector<qreal> pattern;
        pattern.reserve(dash.size());
        // A 6 px dash on a 2 px pen becomes 3 pen widths.
        for (qreal length : dash) pattern.append(length / width);
        pen.setDashPattern(pattern);
    }
    return pen;
}

// Lines and areas share this mapping, so a fill follows the same edge as the line over it.
// lsStepLeft keeps the left point's value until the next key, which is what stepHold asks for.
QCPGraph::LineStyle lineStyle(Interpolation interpolation) {
    return interpolation == Interpolation::stepHold ? QCPGraph::lsStepLeft : QCPGraph::lsLine;
}

// Gives a range without extent some room, since an axis cannot show one: 5 to 5 with a half width
// of 0.5 becomes 4.5 to 5.5. A range that already has a size is returned unchanged.
QCPRange widened(QCPRange range, double halfWidth) {
    if (range.size() > 0) return range;
    return {range.center() - halfWidth, range.center() + halfWidth};
}

}  // namespace

ChartPlot::ChartPlot(QWidget* parent) : QCustomPlot(parent) {
    // Graphs and bars would otherwise enter the legend as they are made; setBarChart puts its bars
    // there itself.
    setAutoAddPlottableToLegend(false);
    // Axis numbers are written as money and counts are everywhere: US digits in every locale.
    // Date marks take the user's locale through their own ticker.
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    setNoAntialiasingOnDrag(true);
    // Fills are left out of the forced set, so addArea can still turn smoothing off for its own.
    setAntialiasedElements(QCP::aePlottables | QCP::aeItems);
    // A wide pen over a few thousand points is stroked as one outline with all its joins, tens
    // of milliseconds on the main thread for one curve; drawn a segment at a time it is a few.
    setPlottingHint(QCP::phFastPolylines, true);
    // QCustomPlot keeps every mouse event from its parents; it accepts all but the wheel ones
    // (see wheelEvent), which then reach the scroll area the chart sits in.
    setAttribute(Qt::WA_NoMousePropagation, false);
    ChartTheme::apply(*this, palette());
    // The signal comes before the layout, so the tick labels measured for the margins already
    // belong to the new range. It also covers replots the widget makes by itself, such as on a
    // resize.
    connect(this, &QCustomPlot::beforeReplot, this, [this] {
        if (rangesDirty_) rescale();
    });
    // At this point the axis rect has its final size and the items are not drawn yet, so a note
    // moved here is right in the same drawing.
    connect(this, &QCustomPlot::afterLayout, this, &ChartPlot::placeRuleNotes);
}

// Moves a note to the other side of its rule when the wished side would leave the plot and the
// other side has room. With the plot's top at 10, a rule at 20 and a note 16 high, above would
// start at 4, so the note goes below. If neither side fits, the wished one stays.
void ChartPlot::placeRuleNotes() {
    const QRect area = axisRect()->rect();
    for (const RuleNote& note : ruleNotes_) {
        const double y = yAxis->coordToPixel(note.value);
        const QMargins padding = note.text->padding();
        const double height =
            QFontMetricsF(note.text->font()).height() + padding.top() + padding.bottom();
        // Starts from the wished side each time, so a flipped note returns once there is room
        // again.
        bool above = note.above;
        if (above && y - height < area.top() && y + height <= area.bottom()) above = false;
        if (!above && y + height > area.bottom() && y - height >= area.top()) above = true;
        note.text->setPositionAlignment((above ? Qt::AlignBottom : Qt::AlignTop) | note.horizontal);
    }
}

// Builds a data container that can be handed to both addArea and addLine, whose graphs then share
// it without a copy. Pass DataOrder::sorted only for ascending keys: the container skips its sort
// then, and its lookups are binary searches.
QSharedPointer<QCPGraphDataContainer> ChartPlot::makeSeries(std::span<const double> keys,
                                                            std::span<const double> values,
                                                            DataOrder order) {
    // The shorter span decides; surplus keys or values are dropped.
    const std::size_t count = std::min(keys.size(), values.size());
    QVector<QCPGraphData> data(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i) data[static_cast<qsizetype>(i)] = {keys[i], values[i]};
    auto series = QSharedPointer<QCPGraphDataContainer>::create();
    series->set(data, order == DataOrder::sorted);
    return series;
}

// Adds the rule and its optional note. Both are recorded for clearRules, which deletes them, so
// the returned line must not be used after that call.
QCPItemStraightLine* ChartPlot::addRule(const RuleMark& rule) {
    auto* line = new QCPItemStraightLine(this);
    line->setPen(markPen(rule.color, rule.opacity, rule.width, rule.dash));
    // Across, the ends are fractions of the plot's width, so the rule spans it whatever the keys
    // are; up and down they are data values, so it moves with the value axis.
    for (QCPItemPosition* end : {line->point1, line->point2}) {
        end->setTypeX(QCPItemPosition::ptAxisRectRatio);
        end->setTypeY(QCPItemPosition::ptPlotCoords);
    }
    line->point1->setCoords(0, rule.value);
    line->point2->setCoords(1, rule.value);
    if (rule.annotation) {
        const RuleAnnotation& note = *rule.annotation;
        // A note without a valid colour of its own takes the rule's.
        QCPItemText* text =
            addAnnotationText(note.text, note.color.isValid() ? note.color : rule.color, false);
        text->position->setTypeX(QCPItemPosition::ptAxisRectRatio);
        text->position->setTypeY(QCPItemPosition::ptPlotCoords);
        const bool leading = note.edge == AnnotationEdge::leading;
        text->position->setCoords(leading ? 0 : 1, rule.value);
        const bool above = note.position == AnnotationPosition::above;
        const Qt::Alignment horizontal = leading ? Qt::AlignLeft : Qt::AlignRight;
        // This is the wished side; placeRuleNotes may override it once pixel positions are known.
        text->setPositionAlignment((above ? Qt::AlignBottom : Qt::AlignTop) | horizontal);
        ruleItems_.push_back(text);
        ruleNotes_.push_back({text, rule.value, above, horizontal});
    }
    ruleItems_.push_back(line);
    // A NaN or infinite value would spoil the range that rescale builds from this list.
    if (std::isfinite(rule.value)) ruleValues_.push_back(rule.value);
    markChanged();
    return line;
}

// removeItem deletes the items, so the note records must go with them: placeRuleNotes uses their
// text pointers unchecked. Dropping the values lets the value axis shrink back to the data.
void ChartPlot::clearRules() {
    for (QCPAbstractItem* item : ruleItems_) removeItem(item);
    ruleItems_.clear();
    ruleNotes_.clear();
    ruleValues_.clear();
    markChanged();
}

QCPGraph* ChartPlot::addLine(QSharedPointer<QCPGraphDataContainer> series, const LineMark& mark) {
    QCPGraph* graph = addGraph();
    graph->setData(std::move(series));
    graph->setName(mark.name);
    graph->setPen(markPen(mark.color, mark.opacity, mark.width, mark.dash));
    graph->setBrush(Qt::NoBrush);
    graph->setLineStyle(lineStyle(mark.interpolation));
    graph->setAdaptiveSampling(true);
    // The mark's own colour is stored, not the fitted one, so a later palette change does not fit
    // a colour that was already shifted.
    if (mark.fitted) {
        // Entries whose graph has been removed are dropped here, which keeps the list from growing
        // as a chart is rebuilt.
        std::erase_if(fittedLines_, [](const FittedLine& line) { return line.graph.isNull(); });
        fittedLines_.push_back({graph, mark.color, mark.opacity});
        fitLine(fittedLines_.back());
    }
    markChanged();
    return graph;
}

// Used both when the line is added and after a palette change. It works from the stored accent and
// opacity, never from the pen's present colour.
void ChartPlot::fitLine(const FittedLine& line) {
    if (!line.graph) return;
    // The pen keeps its width and dashes (a view may change them); only its colour is fitted.
    QPen pen = line.graph->pen();
    pen.setColor(Theme::withOpacity(
        Theme::readableTextTint(line.accent, Theme::windowBackground(palette()), kGraphicContrast),
        line.opacity));
    line.graph->setPen(pen);
}

// Adds a fill without an outline; a line along its top is a separate addLine over the same series.
// With a brush and no other graph to fill to, QCPGraph fills down to the zero line.
QCPGraph* ChartPlot::addArea(QSharedPointer<QCPGraphDataContainer> series, const AreaMark& mark) {
    QCPGraph* graph = addGraph();
    graph->setData(std::move(series));
    graph->setPen(Qt::NoPen);
    graph->setLineStyle(lineStyle(mark.interpolation));
    graph->setAdaptiveSampling(true);
    // A faint fill under its own line: smoothing its edge is not seen, and over thousands of
    // points it costs more than the rest of the chart.
    graph->setAntialiasedFill(false);
    if (mark.topOpacity == mark.bottomOpacity) {
        graph->setBrush(Theme::withOpacity(mark.color, mark.topOpacity));
    } else {
        // Spans the filled shape: from its highest value down to the zero line.
        QLinearGradient gradient(0, 0, 0, 1);
        // In object mode the coordinates run from 0 to 1 over the painted shape's bounds, so the
        // gradient follows a resize or a new range by itself.
        gradient.setCoordinateMode(QGradient::ObjectMode);
        gradient.setColorAt(0, Theme::withOpacity(mark.color, mark.topOpacity));
        gradient.setColorAt(1, Theme::withOpacity(mark.color, mark.bottomOpacity));
        graph->setBrush(gradient);
    }
    markChanged();
    return graph;
}

// A graph has one scatter style, so the points are split into one graph per distinct colour, alpha
// included. Red, blue, red gives two graphs, the first with two points. The result follows the
// order in which colours first appear, not the order of the points; no points give an empty
// result.
std::vector<QCPGraph*> ChartPlot::addPoints(std::span<const PlotPoint> points, double symbolSize) {
    std::vector<QCPGraph*> graphs;
    std::vector<QRgb> colours;
    std::vector<QVector<QCPGraphData>> data;
    for (const PlotPoint& point : points) {
        const QRgb rgba = point.color.rgba();
        auto found = std::find(colours.begin(), colours.end(), rgba);
        if (found == colours.end()) {
            colours.push_back(rgba);
            data.emplace_back();
            // The push may have moved the storage, so the iterator has to be taken again.
            found = colours.end() - 1;
        }
        data[static_cast<std::size_t>(found - colours.begin())].append({point.x, point.y});
    }
    const double diameter = symbolDiameter(symbolSize);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        QCPGraph* graph = addGraph();
        // Points may come in any order, so the container sorts them by key.
        graph->data()->set(data[i], false);
        graph->setLineStyle(QCPGraph::lsNone);
        const QColor colour = QColor::fromRgba(colours[i]);
        graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, colour, colour, diameter));
        graphs.push_back(graph);
    }
    markChanged();
    return graphs;
}

// Replaces the bar chart shown before. Ticks and annotations are made anew on each call, while the
// bar objects are kept when the structure is the same, so a data update only sets new values. The
// returned bars are in series order; a later call that cannot reuse them deletes them.
std::vector<QCPBars*> ChartPlot::setBarChart(const BarChart& chart, const BarStyle& style) {
    const int categoryCount = static_cast<int>(chart.categories.size());
    const int seriesCount = static_cast<int>(chart.series.size());
    auto ticker = xAxis->ticker().dynamicCast<CategoryAxisTicker>();
    if (!ticker) {
        ticker = QSharedPointer<CategoryAxisTicker>::create(xAxis);
        xAxis->setTicker(ticker);
    }
    ticker->clear();
    // Category i sits at key i; the bar keys, the annotation positions and the range in rescale
    // all count on this.
    for (int i = 0; i < categoryCount; ++i) ticker->addTick(i, chart.categories[i]);
    xAxis->grid()->setVisible(false);
    hasTimeAxis_ = false;

    for (QCPAbstractItem* item : barItems_) removeItem(item);
    barItems_.clear();
    const bool wantsGroup = chart.layout == BarLayout::grouped && seriesCount > 1;
    // Bars removed behind our back (clearPlottables) are not reused, nor removed twice.
    const bool barsAlive =
        std::all_of(bars_.begin(), bars_.end(), [this](QCPBars* bar) { return hasPlottable(bar); });
    // Grouping and stacking are set up only for new bars, so a change of series count or layout
    // rebuilds them all. Going from two grouped series to three, for example, also changes the
    // group.
    const bool reuse = barsAlive && static_cast<int>(bars_.size()) == seriesCount &&
                       chart.layout == barLayout_ && wantsGroup == (barsGroup_ != nullptr);
    if (!reuse) {
        for (QCPBars* bar : bars_) {
            if (hasPlottable(bar)) removePlottable(bar);
        }
        bars_.clear();
        delete barsGroup_;
        barsGroup_ = nullptr;
        if (wantsGroup) {
            barsGroup_ = new QCPBarsGroup(this);
            barsGroup_->setSpacingType(QCPBarsGroup::stPlotCoords);
            // Without gaps a cluster is exactly kBarWidth wide, which the annotation offsets below
            // rely on.
            barsGroup_->setSpacing(0);
        }
    }
    barLayout_ = chart.layout;
    QCPBarsGroup* group = barsGroup_;
    // Grouped series share one category's width: with two of them each bar gets half of kBarWidth.
    const double width = group ? kBarWidth / seriesCount : kBarWidth;
    QCPBars* below = nullptr;
    QVector<double> keys(categoryCount);
    for (int i = 0; i < categoryCount; ++i) keys[i] = i;
    for (int s = 0; s < seriesCount; ++s) {
        const BarSeries& series = chart.series[static_cast<std::size_t>(s)];
        const bool fresh = !reuse;
        auto* bar = fresh ? new StyledBars(xAxis, yAxis) : bars_[static_cast<std::size_t>(s)];
        bar->setName(series.name);
        bar->setWidth(width);
        bar->setPen(Qt::NoPen);
        bar->setBrush(series.color);
        if (auto* styled = qobject_cast<StyledBars*>(bar)) {
            const auto index = static_cast<std::size_t>(s);
            // An empty list is passed when the style has none for this series, so a reused bar
            // does not keep colours from an earlier call.
            styled->setBarColors(index < style.barColors.size() ? style.barColors[index]
                                                                : std::vector<QColor>{});
            styled->setCornerRadius(style.cornerRadius);
            styled->setFill(style.fill);
        }
        QVector<double> values(categoryCount);
        for (int i = 0; i < categoryCount; ++i) {
            const auto index = static_cast<std::size_t>(i);
            // A series shorter than the category list is filled up with 0; values beyond the last
            // category are ignored.
            values[i] = index < series.values.size() ? series.values[index] : 0.0;
        }
        bar->setData(keys, values, true);
        if (fresh) {
            if (group) bar->setBarsGroup(group);
            // Each bar rests on the one made before it, so the first series is at the bottom of
            // the stack.
            if (chart.layout == BarLayout::stacked && below) bar->moveAbove(below);
            bars_.push_back(bar);
        }
        below = bar;
    }
    std::vector<QCPBars*> bars = bars_;

    for (const BarAnnotation& note : chart.annotations) {
        // A note for a category or series that does not exist is skipped, as its indexes are used
        // unchecked below.
        if (note.category < 0 || note.category >= categoryCount || note.series < 0 ||
            note.series >= seriesCount) {
            continue;
        }
        const auto category = static_cast<std::size_t>(note.category);
        double key = note.category;
        double top = 0;
        if (chart.layout == BarLayout::stacked) {
            for (const BarSeries& series : chart.series) {
                // Negative values stack downwards from 0 and do not raise the top: 3, -1 and 2 put
                // the note at 5.
                if (category < series.values.size()) top += std::max(0.0, series.values[category]);
            }
        } else {
            const auto& values = chart.series[static_cast<std::size_t>(note.series)].values;
            top = std::max(0.0, category < values.size() ? values[category] : 0.0);
            // Shifts from the category's centre to the bar's own: with three series the offsets
            // are -1, 0 and +1 bar widths, with two they are -0.5 and +0.5.
            if (group) key += (note.series - (seriesCount - 1) / 2.0) * width;
        }
        // Bottom line first, each further line above the previous one, 1 px apart.
        QCPItemText* previous = nullptr;
        for (auto line = note.lines.rbegin(); line != note.lines.rend(); ++line) {
            QCPItemText* text = addAnnotationText(line->text, line->color, line->semibold);
            barItems_.push_back(text);
            // A note over a tall bar may reach past the plot's edge and would be cut off there.
            text->setClipToAxisRect(false);
            text->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
            if (previous) {
                text->position->setParentAnchor(previous->top);
                text->position->setCoords(0, -1);
            } else {
                // Only the bottom line is tied to data coordinates; the others hang from it and
                // follow when the range changes.
                text->position->setCoords(key, top);
            }
            previous = text;
        }
    }
    // Room above the tallest bar for its annotation (bars always keep 0 in view).
    annotatedBars_ = !chart.annotations.empty();

    if (chart.legend != LegendPlacement::hidden && !bars.empty()) {
        // Refilling from empty keeps the entries in series order and leaves none from earlier
        // bars.
        legend->clearItems();
        for (QCPBars* bar : bars) bar->addToLegend(legend);
        legend->setVisible(true);
        legend->setMaximumSize(legend->minimumOuterSizeHint());
    }
    // The row is built once; later calls only refill the legend inside it.
    if (chart.legend != LegendPlacement::hidden && !bars.empty() && !barLegendRow_) {
        barLegendRow_ = true;
        legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
        if (axisRect()->insetLayout()->elements(false).contains(legend)) {
            axisRect()->insetLayout()->take(legend);
        }
        // A row above the plot: the legend at its leading or trailing end, a filler beside it.
        plotLayout()->insertRow(0);
        auto* row = new QCPLayoutGrid;
        plotLayout()->addElement(0, 0, row);
        // Stretch factors must be above 0, so a tiny one stands for "no share" and leaves the
        // height to the plot.
        plotLayout()->setRowStretchFactor(0, 0.001);
        auto* filler = new QCPLayoutElement(this);  // no size limit, unlike an empty grid
        const bool leading = chart.legend == LegendPlacement::topLeading;
        row->addElement(0, leading ? 0 : 1, legend);
        row->addElement(0, leading ? 1 : 0, filler);
        row->setColumnStretchFactor(leading ? 0 : 1, 0.001);
        // The filler takes the spare width, which pushes the legend to its end of the row.
        row->setColumnStretchFactor(leading ? 1 : 0, 1);
        legend->setMargins(QMargins(0, 0, 0, 0));
        // As wide as its items, so it sits at its end instead of spreading over the row.
        legend->setMaximumSize(legend->minimumOuterSizeHint());
    }
    markChanged();
    return bars;
}

// Makes the text item shared by rule notes and bar annotations; the caller places it. The asked
// colour is kept with a guarded pointer so that changeEvent can fit it to a new background.
QCPItemText* ChartPlot::addAnnotationText(const QString& text, const QColor& color, bool semibold) {
    auto* item = new QCPItemText(this);
    item->setText(text);
    QFont font = ChartTheme::annotationFont();
    if (semibold) font.setWeight(QFont::DemiBold);
    item->setFont(font);
    // Notes often take a light line's colour: as text it is deepened until it reads.
    const std::vector<QColor> window{Theme::windowBackground(palette())};
    item->setColor(Theme::forFont(Theme::readableTextTint(color, window), window, font));
    std::erase_if(noteAccents_, [](const auto& note) { return note.first.isNull(); });
    noteAccents_.emplace_back(item, color);
    item->setPadding(QMargins(kAnnotationPadding, 1, kAnnotationPadding, 1));
    item->setSelectable(false);
    return item;
}

// Keys on this axis are in seconds. The new ticker replaces a category one, so rescale goes back
// to fitting the keys; the span is handed to the ticker and does not set the range.
void ChartPlot::setTimeAxis(double spanDays, const QTimeZone& zone, const QLocale& locale) {
    xAxis->setTicker(QSharedPointer<TimeAxisTicker>::create(spanDays, zone, locale));
    hasTimeAxis_ = true;
    markChanged();
}

void ChartPlot::setValueLabels(ValueLabelFormatter format) {
    yAxis->setTicker(QSharedPointer<ValueLabelTicker>::create(std::move(format)));
}

void ChartPlot::setValueAxisTitle(const QString& title) {
    yAxis->setLabel(title);
}

// A given range is used exactly, with no margin or annotation headroom; none returns to fitting
// the data.
void ChartPlot::setValueRange(std::optional<QCPRange> range) {
    fixedValueRange_ = range;
    markChanged();
}

void ChartPlot::setAxesVisible(bool visible) {
    xAxis->setVisible(visible);
    yAxis->setVisible(visible);
    if (visible) {
        axisRect()->setAutoMargins(QCP::msAll);
    } else {
        // Automatic margins must be off first, or the next layout would overwrite the zeros set
        // below.
        axisRect()->setAutoMargins(QCP::msNone);
        axisRect()->setMargins(QMargins(0, 0, 0, 0));
    }
}

// Joins the ranges of all plottables, then lets the rules stretch the value axis, so a rule far
// above the data stays in view. With nothing to show, both axes start from 0 to 1.
void ChartPlot::rescale() {
    rangesDirty_ = false;
    bool anyKey = false;
    bool anyValue = false;
    QCPRange keys(0, 1);
    QCPRange values(0, 1);
    for (int i = 0; i < plottableCount(); ++i) {
        QCPAbstractPlottable* plottable = this->plottable(i);
        bool found = false;
        const QCPRange keyRange = plottable->getKeyRange(found);
        if (found) {
            keys = anyKey ? QCPRange(std::min(keys.lower, keyRange.lower),
                                     std::max(keys.upper, keyRange.upper))
                          : keyRange;
            anyKey = true;
        }
        const QCPRange valueRange = plottable->getValueRange(found);
        if (found) {
            values = anyValue ? QCPRange(std::min(values.lower, valueRange.lower),
                                         std::max(values.upper, valueRange.upper))
                              : valueRange;
            anyValue = true;
        }
    }
    for (double rule : ruleValues_) {
        values = anyValue ? QCPRange(std::min(values.lower, rule), std::max(values.upper, rule))
                          : QCPRange(rule, rule);
        anyValue = true;
    }
    // Categories get half a step on each side: three span -0.5 to 2.5, and an empty list still
    // gets -0.5 to 0.5.
    if (auto* ticker = dynamic_cast<QCPAxisTickerText*>(xAxis->ticker().data())) {
        keys = QCPRange(-0.5, std::max(1, static_cast<int>(ticker->ticks().size())) - 0.5);
    } else if (anyKey && hasTimeAxis_ && keys.size() <= 0) {
        // One time still gets an axis: a day around it, a second short so it holds exactly one
        // local midnight and shows one date.
        keys = QCPRange(keys.center() - kSecondsPerDay / 2, keys.center() + kSecondsPerDay / 2 - 1);
    } else if (anyKey) {
        keys = widened(keys, 0.5);
    }
    xAxis->setRange(keys);

    if (fixedValueRange_) {
        yAxis->setRange(*fixedValueRange_);
        return;
    }
    // A flat curve gets a tenth of its value on each side, but at least 1: 500 shows as 450 to 550
    // before margins, 3 as 2 to 4.
    values = widened(values, std::max(1.0, std::abs(values.center()) * 0.1));
    const double span = values.size();
    const double headroom = annotatedBars_ ? kAnnotatedBarHeadroom : kValueMargin;
    // Annotated bars from 0 to 100 put the top of the axis at 118, leaving space for the text
    // above the tallest.
    yAxis->setRange(values.lower - span * kValueMargin, values.upper + span * headroom);
}

// Note and line colours were fitted to the old background, so each is fitted again from its stored
// accent. Notes removed in the meantime are null and skipped.
void ChartPlot::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        ChartTheme::apply(*this, palette());
        const std::vector<QColor> window{Theme::windowBackground(palette())};
        for (const auto& [note, accent] : noteAccents_)
            if (note)
                note->setColor(
                    Theme::forFont(Theme::readableTextTint(accent, window), window, note->font()));
        for (const FittedLine& line : fittedLines_) fitLine(line);
        // The plot shows its last drawing until it is drawn again.
        replot(QCustomPlot::rpQueuedReplot);
    }
    QCustomPlot::changeEvent(event);
}

// The plot takes the wheel only while range zoom is on. Otherwise the event is ignored and passes
// to the parent, which also needs the propagation attribute cleared in the constructor.
void ChartPlot::wheelEvent(QWheelEvent* event) {
    if (interactions().testFlag(QCP::iRangeZoom)) {
        QCustomPlot::wheelEvent(event);
        return;
    }
    event->ignore();
}

}  // namespace quillex::charts
