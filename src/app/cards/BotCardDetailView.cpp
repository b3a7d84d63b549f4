/*
 * Turns one report into a dialog with a lasting header and footer around a scroll area whose
 * content is thrown away and made anew. The constructor builds the frame once; rebuild then writes
 * the report's figures into the frame's labels and swaps in the widget that buildContent returns.
 * setReport is the way in for later reports and reaches rebuild only when the new report differs
 * from the held one. Rows, group boxes and headings come from small helpers in this file, and each
 * open position becomes a card that fixes its text lines on construction and paints them itself.
 * rebuild reads the labels and the scroll area, so these must exist before its first call at the
 * end of the constructor.
 */
#include "app/cards/BotCardDetailView.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/cards/IndicatorRowView.h"
#include "platform/NumberText.h"
#include "settings/DateTexts.h"
#include "settings/Formatters.h"
#include "settings/TradingSettingsStore.h"
#include "widgets/Buttons.h"
#include "widgets/Divider.h"
#include "widgets/PaletteFollower.h"
#include "widgets/ScreenRoom.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::app {

using widgets::FontRole;
using widgets::StyledLabel;
using widgets::TextStyle;
using widgets::Theme;

namespace {

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

QString money(double dollars) {
    return text(settings::formatDollarsCents(dollars));
}

QString fixed(double value, int decimals) {
    return text(platform::fixedText(value, decimals));
}

QString integer(std::int64_t value) {
    return text(platform::integerText(value));
}

// Free text wraps; figures and headings keep to one line (cheaper to lay out).
StyledLabel* label(const QString& s, FontRole role, TextStyle style = TextStyle::primary,
                   bool wrap = false) {
    auto* l = new StyledLabel(s, role, style);
    l->setWordWrap(wrap);
    return l;
}

// Selectable text: a selecting label carries a text document, so the flag is set when the
// pointer first enters the label rather than for every value of a large sheet up front.
class LazySelection final : public QObject {
public:
    using QObject::QObject;

protected:
    // The first Enter turns on mouse selection and retires the filter. It goes through deleteLater
    // because Qt is still inside this object's eventFilter at that moment, and a direct delete
    // would free it under the running call.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Enter) {
            // The cast is unchecked and holds because selectable, which installs this filter,
            // passes it a label.
            auto* l = static_cast<QLabel*>(watched);
            l->setTextInteractionFlags(Qt::TextSelectableByMouse);
            l->removeEventFilter(this);
            deleteLater();
        }
        // False lets the event go on to the label, which still has to handle Enter itself.
        return false;
    }
};

// The cursor is set at once, so the text looks selectable before the flag is on. The filter is a
// child of the label and so goes with it even when the pointer never enters.
StyledLabel* selectable(StyledLabel* l) {
    l->setCursor(Qt::IBeamCursor);
    l->installEventFilter(new LazySelection(l));
    return l;
}

QFont weighted(FontRole role, QFont::Weight weight) {
    return widgets::roleFont(role, weight);
}

// The blocks' rows: the label in a 120 wide column, the selectable value beside it. The value
// label is named after its row.
void addRow(QVBoxLayout* column, const QString& name, const QString& value, bool wrap = true) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* l = new StyledLabel(name, FontRole::caption, TextStyle::secondary);
    // A fixed width makes the values of all rows start at the same x: 120 for the name plus 8 of
    // spacing, so 128 from the row's left edge.
    l->setFixedWidth(BotCardDetailView::kLabelColumnWidth);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* v = selectable(label(value, FontRole::caption));
    // label() left wrapping off, so the row's own choice is applied here. Overview rows keep the
    // default and wrap; the figures of a pattern block pass false.
    v->setWordWrap(wrap);
    v->setObjectName(name);
    v->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(l, 0, Qt::AlignTop);
    // The stretch of 1 gives the value all the width the name column leaves, which is the width a
    // wrapped value breaks at.
    row->addWidget(v, 1, Qt::AlignTop);
    column->addLayout(row);
}

// Returns the box and hands its layout back through column, so callers pass an unset pointer and
// then add rows to it. The box has no parent until the caller puts it into a layout. Top alignment
// keeps the rows packed when the box is higher than they need.
QGroupBox* groupBox(const QString& title, QVBoxLayout*& column) {
    auto* box = new QGroupBox(title);
    column = new QVBoxLayout(box);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignTop);
    return box;
}

// Without a colour the label keeps the primary style, which follows the palette by role instead of
// holding a colour of its own.
void addHeading(QVBoxLayout* column, const QString& s, std::optional<QColor> colour) {
    column->addSpacing(4);
    auto* l = label(s, FontRole::caption);
    l->setFont(weighted(FontRole::caption, QFont::DemiBold));
    if (colour) l->setTextColor(*colour);
    column->addWidget(l);
}

// The figure rows are there for each section; the last trade, positions, outcomes and live text
// are added when the section has them. An empty list leaves out its heading as well, so no heading
// stands over nothing.
QGroupBox* patternBlock(const engine::PatternDetailSection& s) {
    QVBoxLayout* column = nullptr;
    auto* box = groupBox(text(s.title()), column);
    // The win rate gets a percent sign without scaling, so it has to arrive as a percentage: 12
    // trades at 62.5 read "12 · 62.5% win", while 0.625 would read "0.6% win".
    addRow(column, QStringLiteral("Trades"),
           integer(s.totalTrades) + " \u00b7 " + fixed(s.winRate, 1) + "% win", false);
    addRow(column, QStringLiteral("W / L"), integer(s.wins) + " / " + integer(s.losses), false);
    addRow(column, QStringLiteral("P/L"), money(s.totalProfit), false);
    addRow(column, QStringLiteral("Fees"), money(s.totalFees), false);
    addRow(column, QStringLiteral("Max P/L swing"),
           money(s.maxLoss) + " \u2192 " + money(s.maxProfit), false);
    // Six decimals keep small averages visible: 0.000125 would show as 0.00 with two.
    addRow(column, QStringLiteral("Avg candle delta"), fixed(s.averageDelta, 6), false);
    addRow(column, QStringLiteral("Long / short entries"),
           integer(s.bullishEntries) + " / " + integer(s.bearishEntries), false);
    if (s.lastTradeTime)
        addRow(column, QStringLiteral("Last trade"),
               settings::abbreviatedDateTimeText(*s.lastTradeTime), false);
    if (!s.openPositions.empty()) {
        addHeading(column, QStringLiteral("Open positions"), Theme::cyan());
        // The card is made without a parent; adding it to the column of a box gives it one, so it
        // is deleted with the content.
        for (const auto& p : s.openPositions) column->addWidget(new PositionDetailCard(p));
    }
    if (!s.recentOutcomes.empty()) {
        addHeading(column, QStringLiteral("Recent outcomes"), std::nullopt);
        // One line per outcome, in one label.
        QStringList lines;
        for (const auto& outcome : s.recentOutcomes) lines << text(outcome);
        // Wrapping stays off, so the line breaks put in by join are the only ones and each outcome
        // keeps its own line.
        auto* l = label(lines.join(QLatin1Char('\n')), FontRole::caption2, TextStyle::secondary);
        l->setObjectName(QStringLiteral("outcomes"));
        column->addWidget(l);
    }
    if (!s.liveDetailText.empty()) {
        column->addSpacing(4);
        auto* l = selectable(
            label(text(s.liveDetailText), FontRole::caption2, TextStyle::secondary, true));
        l->setObjectName(QStringLiteral("liveDetail"));
        column->addWidget(l);
    }
    return box;
}

}  // namespace

namespace {
// These three numbers are shared by sizeHint, resizeEvent and paintEvent. The bar lands under the
// last painted line because all three add up the same padding, spacing and bar height, so a change
// must go through the constants.
constexpr int kCardPadding = 8;
constexpr int kCardSpacing = 4;
constexpr int kBarHeight = 6;
}  // namespace

// Turns the position into lines in the order they are painted. The side and entry lines are there
// for every position, the others depend on the optional values. The position itself is not kept,
// so a changed one needs a new card, which a rebuild of the sheet makes.
PositionDetailCard::PositionDetailCard(const engine::OpenPositionDetail& p, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("positionCard"));
    lines_.push_back(
        {text(p.side) + " \u00b7 qty " + fixed(p.quantity, 0) + " \u00b7 ~$" + fixed(p.notional, 0),
         QColor(), true, QFont::Medium});
    lines_.push_back({"Entry $" + fixed(p.entry, 2), QColor()});
    if (p.takeProfit) lines_.push_back({"TP $" + fixed(*p.takeProfit, 2), Theme::green()});
    // A stop of zero or less counts as no stop and gets no line.
    if (p.stopLoss && *p.stopLoss > 0)
        lines_.push_back({"SL $" + fixed(*p.stopLoss, 2), Theme::red()});
    if (p.unrealizedPnL) {
        // Exactly zero counts as a gain here and is shown green.
        lines_.push_back({"Unrealized " + money(*p.unrealizedPnL),
                          *p.unrealizedPnL >= 0 ? Theme::green() : Theme::red()});
    }
    // The bar belongs to the exit label: a position with progress but no label, or an empty one,
    // gets neither.
    if (p.exitDistanceLabel && !p.exitDistanceLabel->empty()) {
        lines_.push_back({text(*p.exitDistanceLabel), Theme::orange(), false, QFont::DemiBold});
        if (p.progressToTP) {
            bar_ = new QProgressBar(this);
            bar_->setRange(0, BotCardDetailView::kProgressSteps);
            // Progress may lie outside 0 to 1, for example -0.2 when the price moved away from the
            // target. QProgressBar ignores a value outside its range, so it is clamped first.
            const double clamped = std::clamp(*p.progressToTP, 0.0, 1.0);
            // Adding 0.5 before the cut to int rounds to the nearest step: 0.3456 gives 345.6 +
            // 0.5 = 346.1, so step 346 of 1000.
            bar_->setValue(int(clamped * BotCardDetailView::kProgressSteps + 0.5));
            bar_->setTextVisible(false);
            bar_->setMaximumWidth(BotCardDetailView::kProgressMaximumWidth);
            QPalette palette = bar_->palette();
            // The colour is chosen from the unclamped progress, since clamping has already turned
            // a negative value into 0.
            palette.setColor(QPalette::Highlight,
                             *p.progressToTP < 0 ? Theme::orange() : Theme::green());
            bar_->setPalette(palette);
        }
    }
    // The fixed vertical policy holds the card at the height of sizeHint, so a tall column does
    // not stretch it away from its text.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Adds the font heights with a gap between lines but none after the last: three lines bring 2 * 4
// = 8 of spacing. Whoever places something below, such as the bar, adds its own gap.
int PositionDetailCard::linesHeight() const {
    int h = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) h += kCardSpacing;
        h += QFontMetrics(
                 widgets::roleFont(lines_[i].caption ? FontRole::caption : FontRole::caption2))
                 .height();
    }
    return h;
}

QSize PositionDetailCard::sizeHint() const {
    int h = 2 * kCardPadding + linesHeight();
    if (bar_) h += kCardSpacing + kBarHeight;
    return {BotCardDetailView::kProgressMaximumWidth + 2 * kCardPadding, h};
}

// The bar is a plain child outside any layout, so it is placed by hand here. On a card 150 wide it
// gets min(180, 150 - 16) = 134; on a wide one it stops at 180.
void PositionDetailCard::resizeEvent(QResizeEvent*) {
    if (!bar_) return;
    bar_->setGeometry(
        kCardPadding, kCardPadding + linesHeight() + kCardSpacing,
        std::min(BotCardDetailView::kProgressMaximumWidth, width() - 2 * kCardPadding), kBarHeight);
}

// Fonts and palette are read on each paint, so a repaint is enough to follow a new palette; just
// the texts and accent colours are stored.
void PositionDetailCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::fill(palette(), 0.04));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    // The colour the text really stands on: the faint fill laid over the window background. The
    // tints are fitted to this mix, because the fill alone is nearly transparent and says little
    // about contrast.
    const QColor surface =
        Theme::over(Theme::fill(palette(), 0.04), Theme::windowBackground(palette()));
    int y = kCardPadding;
    for (const Line& line : lines_) {
        const QFont font =
            widgets::roleFont(line.caption ? FontRole::caption : FontRole::caption2, line.weight);
        const QFontMetrics metrics(font);
        painter.setFont(font);
        // An invalid colour marks a line without an accent, which takes the primary text colour as
        // it is.
        painter.setPen(line.color.isValid() ? Theme::readableTextTint(line.color, surface)
                                            : Theme::primary(palette()));
        painter.drawText(QRect(kCardPadding, y, width() - 2 * kCardPadding, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, line.text);
        // Each line moves y on by its own font height, since the first line uses a larger role
        // than the ones after it.
        y += metrics.height() + kCardSpacing;
    }
}

std::optional<DetailFiguresCaption> detailFiguresCaption(engine::DetailFiguresRun run) {
    switch (run) {
        case engine::DetailFiguresRun::lastBacktest:
            return std::nullopt;
        case engine::DetailFiguresRun::uncappedFirstPass:
            return DetailFiguresCaption{
                QStringLiteral("Pass 1 \u00b7 uncapped"),
                QStringLiteral("The overview and the pattern blocks count every trade of the "
                               "uncapped first pass. The card and the last backtest show the "
                               "result after pass 2 applied the capital cap or compounding.")};
        case engine::DetailFiguresRun::cancelledRun:
            return DetailFiguresCaption{
                QStringLiteral("From the cancelled run"),
                QStringLiteral("The overview and the pattern blocks come from the Run All that "
                               "was cancelled. The card and the last backtest show the previous "
                               "run, which the cancel restored.")};
    }
    // Reached only by a value outside the enumerators above. The switch has no default, so a
    // compiler that checks enum switches can point at a kind added later.
    return std::nullopt;
}

BotCardDetailView::BotCardDetailView(engine::BotCardDetailReport report, QWidget* parent,
                                     settings::TradingSettingsStore* settings)
    : QDialog(parent),
      report_(std::move(report)),
      settings_(settings ? settings : &settings::TradingSettingsStore::shared()) {
    // Asks for 620 by 760 as the preferred size, with 540 by 620 as the smallest.
    widgets::fitSheetToScreen(*this, {kMinimumWidth + 80, kMinimumHeight + 140},
                              {kMinimumWidth, kMinimumHeight});
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader(column);
    column->addWidget(new widgets::Divider);
    scroll_ = new QScrollArea;
    // The content takes the viewport's width, so wrapped labels break again when the dialog is
    // resized.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Showing the vertical bar at all times keeps the viewport width constant. If it came and went
    // with the content's height, the wrapped text would break differently and change that height
    // again.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(scroll_, 1);
    column->addWidget(new widgets::Divider);
    buildFooter(column);
    rebuild();
}

BotCardDetailView::~BotCardDetailView() = default;

// Creates the labels empty; rebuild writes them, so the header itself is made once and outlives
// each report.
void BotCardDetailView::buildHeader(QVBoxLayout* column) {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 16);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(4);
    title_ = new StyledLabel(QString(), FontRole::title2);
    title_->setFont(weighted(FontRole::title2, QFont::Bold));
    price_ = new StyledLabel(QString(), FontRole::subheadline, TextStyle::secondary);
    stack->addWidget(title_);
    stack->addWidget(price_);
    row->addLayout(stack);
    row->addStretch(1);
    done_ = new widgets::TintedButton(QStringLiteral("Done"), Theme::green());
    // As the default button, Done is also pressed by Enter in the dialog.
    done_->setDefault(true);
    done_->setAutoDefault(true);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(done_, 0, Qt::AlignTop);
    column->addWidget(header);
}

void BotCardDetailView::buildFooter(QVBoxLayout* column) {
    auto* footer = new QWidget;
    // Without this the footer would not paint the Window colour that applyBar puts into its
    // palette.
    footer->setAutoFillBackground(true);
    // The bar material of the palette of the time, taken afresh when it changes.
    auto applyBar = [footer] {
        // The ground's palette: the footer's own holds the bar colour it set before.
        const QPalette ground = footer->parentWidget() != nullptr
                                    ? footer->parentWidget()->palette()
                                    : QApplication::palette();
        QPalette palette = footer->palette();
        palette.setColor(QPalette::Window, Theme::barMaterial(ground));
        footer->setPalette(palette);
    };
    // At this first call the footer has no parent yet, so the application's palette serves as the
    // ground; later calls find the parent and read its palette.
    applyBar();
    widgets::followApplicationPalette(footer, applyBar);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 12, 20, 12);
    footerSession_ = new StyledLabel(QString(), FontRole::body);
    footerSession_->setFont(weighted(FontRole::body, QFont::DemiBold));
    footerSession_->setObjectName(QStringLiteral("footerSessionPL"));
    footerCombined_ = new StyledLabel(QString(), FontRole::caption, TextStyle::secondary);
    footerCombined_->setObjectName(QStringLiteral("footerCombinedPL"));
    row->addWidget(footerSession_);
    row->addStretch(1);
    row->addWidget(footerCombined_);
    column->addWidget(footer);
}

QString BotCardDetailView::titleText() const {
    return title_->text();
}

// isHidden looks at the label's own flag, so the answer is right before the dialog is shown, when
// isVisible would be false for each child.
QString BotCardDetailView::priceText() const {
    return price_->isHidden() ? QString() : price_->text();
}

bool BotCardDetailView::setReport(const engine::BotCardDetailReport& report) {
    if (report == report_) return false;
    // Stored first, because rebuild takes no argument and reads report_.
    report_ = report;
    rebuild();
    return true;
}

void BotCardDetailView::rebuild() {
    const auto& r = report_;
    const QString card = text(r.symbol) + " \u00b7 " + text(r.granularity);
    setWindowTitle(card);
    title_->setText(card);
    // Without a price the label is hidden but keeps its former text, which is why priceText tests
    // the hidden flag before it returns the text.
    price_->setVisible(r.currentPrice.has_value());
    if (r.currentPrice) price_->setText("Last price $" + fixed(*r.currentPrice, 2));
    footerSession_->setText("Session P/L: " + money(r.sessionPL));
    footerSession_->setTextColor(r.sessionPL >= 0 ? Theme::green() : Theme::red());
    footerCombined_->setText("Combined pattern P/L: " + money(r.combinedProfit));

    // The new content replaces the old at the same scroll position.
    const int position = scroll_->verticalScrollBar()->value();
    // The scroll area owns its widget and deletes the old one here, so a pointer into the former
    // content is dead after this line. The new content is complete by then, since the argument is
    // evaluated first.
    scroll_->setWidget(buildContent());
    // Gives the new content its full height now, so that the bar has a range in which the old
    // position can be set.
    scroll_->widget()->adjustSize();
    // The bar limits the value to its range: position 900 in content that now scrolls to 600 ends
    // at 600.
    scroll_->verticalScrollBar()->setValue(position);
    // Set again on the next turn of the event loop, because pending layout events can still change
    // the range after the first attempt. The scroll area is the context object, so the call is
    // dropped if the dialog is gone by then.
    QTimer::singleShot(0, scroll_,
                       [bar = scroll_->verticalScrollBar(), position] { bar->setValue(position); });
    ++builds_;
}

// Builds a complete widget tree from report_ and stores no pointer into it, which is what lets
// rebuild discard the former one without any cleanup. The caller takes the returned widget.
QWidget* BotCardDetailView::buildContent() const {
    const auto& r = report_;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);

    if (const auto caption = detailFiguresCaption(r.figuresRun)) {
        auto* stack = new QVBoxLayout;
        stack->setSpacing(4);
        auto* title = label(caption->title, FontRole::caption);
        title->setFont(weighted(FontRole::caption, QFont::DemiBold));
        title->setReadableTint(Theme::orange());
        title->setObjectName(QStringLiteral("figuresRunTitle"));
        auto* detail = label(caption->detail, FontRole::caption, TextStyle::secondary, true);
        detail->setObjectName(QStringLiteral("figuresRunDetail"));
        stack->addWidget(title);
        stack->addWidget(detail);
        column->addLayout(stack);
    }

    QVBoxLayout* overview = nullptr;
    // groupBox sets overview through its reference parameter, so the pointer is valid once this
    // statement is done.
    column->addWidget(groupBox(QStringLiteral("Overview"), overview));
    addRow(overview, QStringLiteral("Mode"), text(r.tradingMode));
    addRow(overview, QStringLiteral("Session P/L"), money(r.sessionPL));
    addRow(overview, QStringLiteral("Combined trades"),
           integer(r.totalTrades) + " (" + integer(r.totalWins) + "W / " + integer(r.totalLosses) +
               "L)");
    addRow(overview, QStringLiteral("Combined pattern P/L"), money(r.combinedProfit));
    addRow(overview, QStringLiteral("Open positions"),
           integer(r.openPositionCount) + " \u00b7 deployed ~$" + fixed(r.deployedNotional, 0));
    // This row and the two after it appear only with text to show; an empty summary would leave a
    // name with a blank value.
    if (!r.holdSummary.empty()) addRow(overview, QStringLiteral("Status"), text(r.holdSummary));
    if (!r.tpTargetSummary.empty())
        addRow(overview, QStringLiteral("TP targets"), text(r.tpTargetSummary));
    if (!r.exitDistanceSummary.empty())
        addRow(overview, QStringLiteral("To close"), text(r.exitDistanceSummary));
    overview->addSpacing(4);
    // settings_ is not null here: the constructor replaced a null argument with the shared store.
    auto* indicators = new IndicatorRowView(nullptr, settings_);
    indicators->setIndicators(r.indicators);
    overview->addWidget(indicators, 0, Qt::AlignLeft);

    if (r.backtestSummary) {
        QVBoxLayout* block = nullptr;
        column->addWidget(groupBox(
            "Last backtest (" + text(settings::holdMonthsLabel(r.backtestSummary->months)) + ")",
            block));
        auto* summary = selectable(label(text(r.backtestSummary->cardText()), FontRole::caption,
                                         TextStyle::secondary, true));
        summary->setObjectName(QStringLiteral("backtestText"));
        block->addWidget(summary);
    }

    // The note on scope makes sense only above pattern blocks, so with no sections a single
    // sentence takes the place of both.
    if (!r.patternSections.empty()) {
        auto* note =
            label("Per-pattern results for this card only (" + text(r.symbol) + " \u00b7 " +
                      text(r.granularity) + "). Other symbols and timeframes are separate.",
                  FontRole::caption, TextStyle::secondary, true);
        note->setObjectName(QStringLiteral("note"));
        column->addWidget(note);
        for (const auto& section : r.patternSections) column->addWidget(patternBlock(section));
    } else {
        auto* none = label("No trades yet for this card. Run a backtest or start live bots on " +
                               text(r.symbol) + " \u00b7 " + text(r.granularity) + ".",
                           FontRole::body, TextStyle::secondary, true);
        none->setObjectName(QStringLiteral("noTrades"));
        column->addWidget(none);
    }
    // The content is stretched to the viewport when it is shorter; this takes up the spare height
    // so the blocks stay at the top.
    column->addStretch(1);
    return content;
}

}  // namespace quillex::app
