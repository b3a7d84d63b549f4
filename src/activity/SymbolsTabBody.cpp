/*
 * Shows profit and loss by symbol as three tiles, a bar chart and a self-painted table, with a
 * loading box or an empty message in their place when there are no rows. setPaneState hands the
 * controller a key and a job that prepares the symbols; the result comes back through apply, which
 * stores it, fills the widgets with render and then picks the visible part with updateState. The
 * stored result is kept so that a palette change can recolour everything without preparing it
 * again. The table draws lines whose texts and colours are already worked out, and its height
 * follows their count.
 */
#include "activity/SymbolsTabBody.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

#include "charts/ActivityPanelParts.h"
#include "charts/ChartPlot.h"
#include "platform/MainThread.h"
#include "settings/Formatters.h"
#include "widgets/Divider.h"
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

// Serves both as the gap between the body's sections and as the gap between the columns of a table
// line.
constexpr int kSpacing = 14;
constexpr int kTileSpacing = 16;
constexpr int kContentSpacing = 14;

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// ---- Table ---------------------------------------------------------------------------------

SymbolPnLTable::SymbolPnLTable(QWidget* parent) : QWidget(parent) {
    // The fixed vertical policy makes sizeHint the actual height, so the table is as tall as its
    // lines and does not scroll itself.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    updateFonts();
}

// Runs before anything is measured or painted, since lineHeight_ feeds both sizeHint and the paint
// positions. pnlFont_ is derived from symbolFont_ and so has to be set after it.
void SymbolPnLTable::updateFonts() {
    symbolFont_ = widgets::roleFont(FontRole::subheadline, QFont::DemiBold);
    closesFont_ = widgets::roleFont(FontRole::caption);
    pnlFont_ = widgets::monospacedDigitFont(symbolFont_);
    // The dot counts as well, so a very small font cannot make a line shorter than its dot.
    const int tallest =
        std::max({QFontMetrics(symbolFont_).height(), QFontMetrics(closesFont_).height(),
                  QFontMetrics(pnlFont_).height(), kDotSize});
    lineHeight_ = tallest + 2 * kLineVerticalPadding;
    updateGeometry();
}

// The size hints depend on the number of lines and not on their texts, so a new layout pass is
// requested just when the count changes. A repaint is needed either way.
void SymbolPnLTable::setLines(std::vector<Line> lines) {
    const bool resized = lines.size() != lines_.size();
    lines_ = std::move(lines);
    if (resized) updateGeometry();
    update();
}

QSize SymbolPnLTable::sizeHint() const {
    const int count = static_cast<int>(lines_.size());
    // Lines and the 1 px dividers between them.
    const int height = count * lineHeight_ + std::max(0, count - 1) + 2 * kPadding;
    // The three gaps lie between dot, symbol, closes and P/L; the 160 is the preferred room for
    // the last two together.
    return {kPadding * 2 + kDotSize + kSpacing * 3 + kSymbolWidth + 160, height};
}

// Gives up the 160 and one gap in width but keeps the full height, because lines are never
// squeezed vertically.
QSize SymbolPnLTable::minimumSizeHint() const {
    return {kPadding * 2 + kDotSize + kSpacing * 2 + kSymbolWidth, sizeHint().height()};
}

void SymbolPnLTable::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(shape, Theme::fill(palette(), kFillOpacity));
    if (lines_.empty()) return;

    const QColor secondary = Theme::secondary(palette());
    // The fill is translucent, so it is blended over the window background to get the colour the
    // text really stands on. readableTextTint needs that for the P/L text.
    const QColor surface =
        Theme::over(Theme::fill(palette(), kFillOpacity), Theme::windowBackground(palette()));
    const QColor divider = Theme::fill(palette(), widgets::Divider::kOpacity);
    // A line plus its 1 px divider; it has to match the height reckoned in sizeHint.
    const int stride = lineHeight_ + 1;
    const int left = kPadding;
    const int right = width() - kPadding;
    // Only the lines that meet the area being painted.
    const int firstLine = std::max(0, (event->rect().top() - kPadding) / stride);
    const int lastLine =
        std::min(static_cast<int>(lines_.size()) - 1, (event->rect().bottom() - kPadding) / stride);
    for (int i = firstLine; i <= lastLine; ++i) {
        const Line& line = lines_[static_cast<std::size_t>(i)];
        const int top = kPadding + i * stride;
        const QRect row(left, top, right - left, lineHeight_);
        int x = left;
        // Without a pen the dot has no outline. The text below needs one again, so each text sets
        // its own.
        painter.setPen(Qt::NoPen);
        painter.setBrush(line.dot);
        // QRect::center gives a whole pixel, and the 0.5 moves the dot's centre to the middle of
        // that pixel.
        painter.drawEllipse(QRectF(x, row.center().y() - kDotSize / 2.0 + 0.5, kDotSize, kDotSize));
        x += kDotSize + kSpacing;

        painter.setFont(symbolFont_);
        painter.setPen(Theme::primary(palette()));
        const QRect symbolRect(x, top, kSymbolWidth, lineHeight_);
        painter.drawText(
            symbolRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(symbolFont_).elidedText(line.symbol, Qt::ElideRight, kSymbolWidth));
        x += kSymbolWidth + kSpacing;

        painter.setFont(pnlFont_);
        // The P/L is measured before the closes text is placed, because it is never shortened and
        // decides how much width is left.
        const int pnlWidth = QFontMetrics(pnlFont_).horizontalAdvance(line.pnl);
        painter.setPen(Theme::readableTextTint(line.pnlColor, surface));
        painter.drawText(QRect(right - pnlWidth, top, pnlWidth, lineHeight_),
                         Qt::AlignRight | Qt::AlignVCenter, line.pnl);

        painter.setFont(closesFont_);
        painter.setPen(secondary);
        // In a narrow table the remainder can fall below zero; it is then held at 0 and the closes
        // text gives way.
        const int closesWidth = std::max(0, right - pnlWidth - kSpacing - x);
        painter.drawText(
            QRect(x, top, closesWidth, lineHeight_), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(closesFont_).elidedText(line.closes, Qt::ElideRight, closesWidth));
        // The last line gets no divider, in step with the count - 1 dividers in sizeHint.
        if (i + 1 < static_cast<int>(lines_.size())) {
            painter.fillRect(QRect(left, top + lineHeight_, right - left, 1), divider);
        }
    }
}

void SymbolPnLTable::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ApplicationFontChange || event->type() == QEvent::FontChange) {
        updateFonts();
    }
    // A repaint is enough for colours read while painting. The dot and P/L colours are stored in
    // the lines and change just when setLines is called again.
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

// ---- Body ----------------------------------------------------------------------------------

SymbolsTabBody::SymbolsTabBody(QWidget* parent, platform::Clock& clock) : ActivityTabBody(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(new StyledLabel(QStringLiteral("P/L by symbol"), FontRole::headline,
                                         TextStyle::primary, header),
                         0, Qt::AlignBaseline);
    headerRow->addStretch(1);
    countLabel_ =
        charts::plainLabel(symbolCountText(0), FontRole::caption, TextStyle::secondary, header);
    headerRow->addWidget(countLabel_, 0, Qt::AlignBaseline);
    layout->addWidget(header);

    emptyLabel_ =
        charts::plainLabel(QStringLiteral("No closed trades yet \u2014 bars appear after exits."),
                           FontRole::caption, TextStyle::secondary, this);
    layout->addWidget(emptyLabel_);
    loadingBox_ = new widgets::LoadingBox(QStringLiteral("Preparing symbols\u2026"), 140,
                                          widgets::IndicatorSize::small, this);
    layout->addWidget(loadingBox_);

    content_ = new QWidget(this);
    auto* contentLayout = new QVBoxLayout(content_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(kContentSpacing);
    auto* tileRow = new QHBoxLayout;
    tileRow->setSpacing(kTileSpacing);
    // The order must match the figures array in render, which fills the tiles by index.
    const char* labels[] = {"Best", "Worst", "Net"};
    for (int i = 0; i < 3; ++i) {
        tiles_[i] = new widgets::StatTile(QString::fromLatin1(labels[i]), QString(),
                                          Theme::secondary(palette()), widgets::StatTileStyle::chip,
                                          content_);
        tileRow->addWidget(tiles_[i], 0, Qt::AlignVCenter);
    }
    tileRow->addStretch(1);
    contentLayout->addLayout(tileRow);
    // The frame gets the height for zero rows, 220, until renderChart sets the one for the real
    // count.
    chartFrame_ = charts::chartFrame(symbolChartHeight(0), content_);
    contentLayout->addWidget(chartFrame_);
    auto* caption = charts::plainLabel(
        QStringLiteral("Bars sorted best \u2192 worst. Each symbol gets its own hue; winners "
                       "lean cool, losers lean warm."),
        FontRole::caption, TextStyle::secondary, content_);
    caption->setWordWrap(true);
    contentLayout->addWidget(caption);
    table_ = new SymbolPnLTable(content_);
    contentLayout->addWidget(table_);
    layout->addWidget(content_);
    layout->addStretch(1);

    // The state callback ignores its flag, because updateState reads the loading state from the
    // controller itself. The result callback passes ownership of the prepared data on to apply.
    controller_ = new charts::PreparedPanelController<std::shared_ptr<const PreparedSymbols>>(
        this, charts::PreparedLoadingRule::whenEmpty, [this](bool) { updateState(); },
        [this](std::shared_ptr<const PreparedSymbols> prepared) { apply(std::move(prepared)); },
        clock);
    updateState();
}

void SymbolsTabBody::setPaneState(const ActivityPaneState& state) {
    // Only the events matter here, and a new generation is the only way they change.
    controller_->setKey(
        QString::number(state.generation),
        [events = state.events, onMain = onMainThread_](const charts::PreparationCancel&) {
            // Counts preparations that ran on the main thread, where a long event list would hold
            // up the interface.
            if (platform::isMainThread()) ++*onMain;
            // Stands in for a null event list, which then yields zero rows and so the empty
            // message. Being static, it can be passed by reference without building a vector on
            // each run.
            static const std::vector<session::TradeActivityEvent> kNone;
            return std::shared_ptr<const PreparedSymbols>(
                std::make_shared<PreparedSymbols>(prepareSymbols(events ? *events : kNone)));
        });
}

// render needs prepared_ set, and updateState comes after it so that the content already holds the
// new figures when it becomes visible.
void SymbolsTabBody::apply(std::shared_ptr<const PreparedSymbols> prepared) {
    prepared_ = std::move(prepared);
    ++publishCount_;
    render();
    updateState();
}

// NaN fails both comparisons and gets the neutral colour, as zero does.
QColor SymbolsTabBody::valueColor(double amount) const {
    if (amount > 0) return Theme::green();
    if (amount < 0) return Theme::red();
    return Theme::secondary(palette());
}

void SymbolsTabBody::render() {
    if (!prepared_) return;
    const PreparedSymbols& p = *prepared_;
    countLabel_->setText(symbolCountText(p.rows.size()));
    // With no rows the tiles, chart and table keep their earlier contents. That doesn't show,
    // because updateState hides content_ in this case; the count label outside it has already been
    // set to 0.
    if (p.rows.empty()) return;

    const double figures[] = {p.figures.best, p.figures.worst, p.figures.net};
    for (int i = 0; i < 3; ++i) {
        tiles_[i]->setValue(text(settings::formatSignedDollars(figures[i])));
        tiles_[i]->setColor(valueColor(figures[i]));
    }
    renderChart(p);

    const QColor neutral = Theme::secondary(palette());
    std::vector<SymbolPnLTable::Line> lines;
    lines.reserve(p.rows.size());
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
        const SymbolPnLBarRow& row = p.rows[i];
        // The dot takes the symbol's own hue, the same as its bar, while the P/L text is plain
        // green, red or neutral.
        lines.push_back({text(row.symbol), symbolCloseCountText(row.trades),
                         text(settings::formatSignedDollars(row.pnl)),
                         symbolHueColor(p.hueFractions[i], row.pnl, neutral), valueColor(row.pnl)});
    }
    table_->setLines(std::move(lines));
}

void SymbolsTabBody::renderChart(const PreparedSymbols& p) {
    // The plot is created on the first result with rows and reused afterwards, so the axis title
    // and label format are set once.
    if (!plot_) {
        plot_ = new charts::ChartPlot(chartFrame_);
        chartFrame_->layout()->addWidget(plot_);
        plot_->setValueAxisTitle(QStringLiteral("P/L (USD)"));
        plot_->setValueLabels([](double value) {
            return QStringLiteral("~") + text(settings::formatWholeDollars(value));
        });
    }
    chartFrame_->setFixedHeight(symbolChartHeight(p.rows.size()));
    charts::BarChart chart;
    charts::BarSeries series{QStringLiteral("P/L"), Theme::secondary(palette()), {}};
    charts::BarStyle style;
    style.cornerRadius = kBarCornerRadius;
    // One colour list for the one series. The reference taken next stays valid because no further
    // list is added to barColors.
    style.barColors.emplace_back();
    std::vector<QColor>& colors = style.barColors.front();
    const QColor neutral = Theme::secondary(palette());
    series.values.reserve(p.rows.size());
    colors.reserve(p.rows.size());
    // Categories, values and colours are filled in the same pass, so index i is one symbol in all
    // three and the bars keep the best-to-worst order of the rows.
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
        chart.categories.append(text(p.rows[i].symbol));
        series.values.push_back(p.rows[i].pnl);
        colors.push_back(symbolHueColor(p.hueFractions[i], p.rows[i].pnl, neutral));
    }
    chart.series.push_back(std::move(series));
    plot_->setBarChart(chart, style);
    // Changes a copy of the current font, so the family stays while size and weight are replaced.
    // 24 rows get 9 points, 25 get 7.
    QFont labelFont = plot_->xAxis->tickLabelFont();
    labelFont.setPointSize(symbolAxisLabelPointSize(p.rows.size()));
    labelFont.setWeight(QFont::DemiBold);
    plot_->xAxis->setTickLabelFont(labelFont);
    // A queued replot waits for the event loop, so several changes in a row lead to one drawing.
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

// At most one of the three parts is visible. A result that is already there stays on screen while
// a newer one is prepared, since loading shows just when there is none; with no result and no
// loading, all three are hidden.
void SymbolsTabBody::updateState() {
    const bool hasResult = prepared_ != nullptr;
    const bool hasRows = hasResult && !prepared_->rows.empty();
    loadingBox_->setVisible(!hasResult && controller_->isLoading());
    emptyLabel_->setVisible(hasResult && !hasRows);
    content_->setVisible(hasRows);
}

void SymbolsTabBody::changeEvent(QEvent* event) {
    // Zero rows and neutral figures take the palette's secondary colour.
    if (event->type() == QEvent::PaletteChange && prepared_) render();
    ActivityTabBody::changeEvent(event);
}

}  // namespace quillex::activity
