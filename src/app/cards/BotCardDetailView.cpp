#include "app/cards/BotCardDetailView.h"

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

StyledLabel* label(const QString& s, FontRole role, TextStyle style = TextStyle::primary,
                   QWidget* parent = nullptr) {
    auto* l = new StyledLabel(s, role, style, parent);
    l->setWordWrap(true);
    return l;
}

StyledLabel* selectable(StyledLabel* l) {
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setCursor(Qt::IBeamCursor);
    return l;
}

QFont weighted(FontRole role, QFont::Weight weight) {
    return widgets::roleFont(role, weight);
}

// The blocks' rows: the label in a 120 wide column, the selectable value beside it. The value
// label is named after its row.
void addRow(QVBoxLayout* column, const QString& name, const QString& value) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* l = label(name, FontRole::caption, TextStyle::secondary);
    l->setFixedWidth(BotCardDetailView::kLabelColumnWidth);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* v = selectable(label(value, FontRole::caption));
    v->setObjectName(name);
    v->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(l, 0, Qt::AlignTop);
    row->addWidget(v, 1, Qt::AlignTop);
    column->addLayout(row);
}

QGroupBox* groupBox(const QString& title, QVBoxLayout*& column) {
    auto* box = new QGroupBox(title);
    column = new QVBoxLayout(box);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignTop);
    return box;
}

// One open position: its lines on primary at 0.04 in a rounded rectangle.
class PositionCard final : public QWidget {
public:
    explicit PositionCard(const engine::OpenPositionDetail& p) {
        setObjectName(QStringLiteral("positionCard"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(8, 8, 8, 8);
        column->setSpacing(4);
        auto add = [&](const QString& s, FontRole role, std::optional<QColor> colour,
                       QFont::Weight weight = QFont::Normal) {
            auto* l = label(s, role);
            l->setObjectName(QStringLiteral("positionLine"));
            if (weight != QFont::Normal) l->setFont(weighted(role, weight));
            if (colour) l->setTextColor(*colour);
            column->addWidget(l);
            return l;
        };
        add(text(p.side) + " \u00b7 qty " + fixed(p.quantity, 0) + " \u00b7 ~$" +
                fixed(p.notional, 0),
            FontRole::caption, std::nullopt, QFont::Medium);
        add("Entry $" + fixed(p.entry, 2), FontRole::caption2, std::nullopt);
        if (p.takeProfit) add("TP $" + fixed(*p.takeProfit, 2), FontRole::caption2, Theme::green());
        if (p.stopLoss && *p.stopLoss > 0)
            add("SL $" + fixed(*p.stopLoss, 2), FontRole::caption2, Theme::red());
        if (p.unrealizedPnL) {
            add("Unrealized " + money(*p.unrealizedPnL), FontRole::caption2,
                *p.unrealizedPnL >= 0 ? Theme::green() : Theme::red());
        }
        if (p.exitDistanceLabel && !p.exitDistanceLabel->empty()) {
            add(text(*p.exitDistanceLabel), FontRole::caption2, Theme::orange(), QFont::DemiBold);
            if (p.progressToTP) {
                auto* bar = new QProgressBar;
                bar->setRange(0, BotCardDetailView::kProgressSteps);
                const double clamped = std::clamp(*p.progressToTP, 0.0, 1.0);
                bar->setValue(int(clamped * BotCardDetailView::kProgressSteps + 0.5));
                bar->setTextVisible(false);
                bar->setFixedHeight(6);
                bar->setMaximumWidth(BotCardDetailView::kProgressMaximumWidth);
                QPalette palette = bar->palette();
                palette.setColor(QPalette::Highlight,
                                 *p.progressToTP < 0 ? Theme::orange() : Theme::green());
                bar->setPalette(palette);
                column->addWidget(bar);
            }
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::fill(palette(), 0.04));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

void addHeading(QVBoxLayout* column, const QString& s, std::optional<QColor> colour) {
    column->addSpacing(4);
    auto* l = label(s, FontRole::caption);
    l->setFont(weighted(FontRole::caption, QFont::DemiBold));
    if (colour) l->setTextColor(*colour);
    column->addWidget(l);
}

QGroupBox* patternBlock(const engine::PatternDetailSection& s) {
    QVBoxLayout* column = nullptr;
    auto* box = groupBox(text(s.title()), column);
    addRow(column, QStringLiteral("Trades"),
           integer(s.totalTrades) + " \u00b7 " + fixed(s.winRate, 1) + "% win");
    addRow(column, QStringLiteral("W / L"), integer(s.wins) + " / " + integer(s.losses));
    addRow(column, QStringLiteral("P/L"), money(s.totalProfit));
    addRow(column, QStringLiteral("Fees"), money(s.totalFees));
    addRow(column, QStringLiteral("Max P/L swing"),
           money(s.maxLoss) + " \u2192 " + money(s.maxProfit));
    addRow(column, QStringLiteral("Avg candle delta"), fixed(s.averageDelta, 6));
    addRow(column, QStringLiteral("Long / short entries"),
           integer(s.bullishEntries) + " / " + integer(s.bearishEntries));
    if (s.lastTradeTime)
        addRow(column, QStringLiteral("Last trade"),
               settings::abbreviatedDateTimeText(*s.lastTradeTime));
    if (!s.openPositions.empty()) {
        addHeading(column, QStringLiteral("Open positions"), Theme::cyan());
        for (const auto& p : s.openPositions) column->addWidget(new PositionCard(p));
    }
    if (!s.recentOutcomes.empty()) {
        addHeading(column, QStringLiteral("Recent outcomes"), std::nullopt);
        for (const auto& outcome : s.recentOutcomes) {
            auto* l = label(text(outcome), FontRole::caption2, TextStyle::secondary);
            l->setObjectName(QStringLiteral("outcome"));
            column->addWidget(l);
        }
    }
    if (!s.liveDetailText.empty()) {
        column->addSpacing(4);
        auto* l = selectable(label(text(s.liveDetailText), FontRole::caption2,
                                   TextStyle::secondary));
        l->setObjectName(QStringLiteral("liveDetail"));
        column->addWidget(l);
    }
    return box;
}

}  // namespace

BotCardDetailView::BotCardDetailView(engine::BotCardDetailReport report, QWidget* parent,
                                     settings::TradingSettingsStore* settings)
    : QDialog(parent),
      report_(std::move(report)),
      settings_(settings ? settings : &settings::TradingSettingsStore::shared()) {
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kMinimumWidth + 80, kMinimumHeight + 140);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader(column);
    column->addWidget(new widgets::Divider);
    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(scroll_, 1);
    column->addWidget(new widgets::Divider);
    buildFooter(column);
    rebuild();
}

BotCardDetailView::~BotCardDetailView() = default;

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
    done_->setDefault(true);
    done_->setAutoDefault(true);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(done_, 0, Qt::AlignTop);
    column->addWidget(header);
}

void BotCardDetailView::buildFooter(QVBoxLayout* column) {
    auto* footer = new QWidget;
    footer->setAutoFillBackground(true);
    QPalette palette = footer->palette();
    palette.setColor(QPalette::Window, Theme::barMaterial(palette));
    footer->setPalette(palette);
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

QString BotCardDetailView::priceText() const {
    return price_->isHidden() ? QString() : price_->text();
}

bool BotCardDetailView::setReport(const engine::BotCardDetailReport& report) {
    if (report == report_) return false;
    report_ = report;
    rebuild();
    return true;
}

void BotCardDetailView::rebuild() {
    const auto& r = report_;
    const QString card = text(r.symbol) + " \u00b7 " + text(r.granularity);
    setWindowTitle(card);
    title_->setText(card);
    price_->setVisible(r.currentPrice.has_value());
    if (r.currentPrice) price_->setText("Last price $" + fixed(*r.currentPrice, 2));
    footerSession_->setText("Session P/L: " + money(r.sessionPL));
    footerSession_->setTextColor(r.sessionPL >= 0 ? Theme::green() : Theme::red());
    footerCombined_->setText("Combined pattern P/L: " + money(r.combinedProfit));

    // The new content replaces the old at the same scroll position.
    const int position = scroll_->verticalScrollBar()->value();
    scroll_->setWidget(buildContent());
    scroll_->widget()->adjustSize();
    scroll_->verticalScrollBar()->setValue(position);
    QTimer::singleShot(0, scroll_, [bar = scroll_->verticalScrollBar(), position] {
        bar->setValue(position);
    });
    ++builds_;
}

QWidget* BotCardDetailView::buildContent() const {
    const auto& r = report_;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);

    QVBoxLayout* overview = nullptr;
    column->addWidget(groupBox(QStringLiteral("Overview"), overview));
    addRow(overview, QStringLiteral("Mode"), text(r.tradingMode));
    addRow(overview, QStringLiteral("Session P/L"), money(r.sessionPL));
    addRow(overview, QStringLiteral("Combined trades"),
           integer(r.totalTrades) + " (" + integer(r.totalWins) + "W / " +
               integer(r.totalLosses) + "L)");
    addRow(overview, QStringLiteral("Combined pattern P/L"), money(r.combinedProfit));
    addRow(overview, QStringLiteral("Open positions"),
           integer(r.openPositionCount) + " \u00b7 deployed ~$" + fixed(r.deployedNotional, 0));
    if (!r.holdSummary.empty()) addRow(overview, QStringLiteral("Status"), text(r.holdSummary));
    if (!r.tpTargetSummary.empty())
        addRow(overview, QStringLiteral("TP targets"), text(r.tpTargetSummary));
    if (!r.exitDistanceSummary.empty())
        addRow(overview, QStringLiteral("To close"), text(r.exitDistanceSummary));
    overview->addSpacing(4);
    auto* indicators = new IndicatorRowView(nullptr, settings_);
    indicators->setIndicators(r.indicators);
    overview->addWidget(indicators, 0, Qt::AlignLeft);

    if (r.backtestSummary) {
        QVBoxLayout* block = nullptr;
        column->addWidget(groupBox(
            "Last backtest (" + text(settings::holdMonthsLabel(r.backtestSummary->months)) + ")",
            block));
        auto* summary = selectable(
            label(text(r.backtestSummary->cardText()), FontRole::caption, TextStyle::secondary));
        summary->setObjectName(QStringLiteral("backtestText"));
        block->addWidget(summary);
    }

    if (!r.patternSections.empty()) {
        auto* note = label("Per-pattern results for this card only (" + text(r.symbol) +
                               " \u00b7 " + text(r.granularity) +
                               "). Other symbols and timeframes are separate.",
                           FontRole::caption, TextStyle::secondary);
        note->setObjectName(QStringLiteral("note"));
        column->addWidget(note);
        for (const auto& section : r.patternSections) column->addWidget(patternBlock(section));
    } else {
        auto* none = label("No trades yet for this card. Run a backtest or start live bots on " +
                               text(r.symbol) + " \u00b7 " + text(r.granularity) + ".",
                           FontRole::body, TextStyle::secondary);
        none->setObjectName(QStringLiteral("noTrades"));
        column->addWidget(none);
    }
    column->addStretch(1);
    return content;
}

}  // namespace quillex::app
