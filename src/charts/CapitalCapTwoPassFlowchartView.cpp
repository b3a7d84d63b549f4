/*
 * Lays out a row of step boxes joined by arrows and lets two of them light up to show which pass
 * is meant. The texts come from a constant table, except the first title, which is made from the
 * card count and can be replaced later. The view holds plain pointers to its boxes in
 * left-to-right order, while Qt's parent tree owns them. Highlighting travels from the view to a
 * flag in the box, which picks its own outline and fill when it next paints.
 */
#include "charts/CapitalCapTwoPassFlowchartView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "widgets/FontRoles.h"
#include "widgets/SideScrollRow.h"
#include "widgets/StyledLabel.h"
#include "widgets/SymbolLabel.h"
#include "widgets/Theme.h"

namespace quillex::charts {

using widgets::FontRole;
using widgets::StyledLabel;
using widgets::Theme;

QString passOneTitle(std::optional<std::int64_t> cardCount) {
    if (!cardCount || *cardCount < 1) return QStringLiteral("Pass 1: run all cards");
    return QStringLiteral("Pass 1: run all %1 cards").arg(*cardCount);
}

FlowchartStepBox::FlowchartStepBox(const QString& title, const QString& subtitle,
                                   const QColor& accent, QWidget* parent)
    : QWidget(parent), accent_(accent) {
    constexpr int pad = CapitalCapTwoPassFlowchartView::kStepPadding;
    // 132 for the text plus 10 on each side makes every box 152 wide; the layout margins below
    // take the same padding, leaving the text its 132.
    setFixedWidth(CapitalCapTwoPassFlowchartView::kStepContentWidth + 2 * pad);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(4);
    // Created without a parent: adding it to the column, which is already installed on this box,
    // makes the box its owner.
    auto* titleLabel = new StyledLabel(title, FontRole::caption);
    QFont semibold = titleLabel->font();
    semibold.setWeight(QFont::DemiBold);
    titleLabel->setFont(semibold);
    titleLabel->setWordWrap(true);
    title_ = titleLabel;
    column->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        auto* sub = new StyledLabel(subtitle, FontRole::caption2, widgets::TextStyle::secondary);
        sub->setWordWrap(true);
        column->addWidget(sub);
    }
    // Takes up spare height, so the texts stay at the top if the box is made taller than it asks
    // for.
    column->addStretch(1);
}

void FlowchartStepBox::setTitle(const QString& title) {
    title_->setText(title);
    // A new title may wrap to a different number of lines, so the surrounding layout has to ask
    // for the size again.
    updateGeometry();
}

// The wrapped labels make the layout's height depend on its width, so the height is worked out for
// the fixed width. The minimum size is the same value, which keeps a layout from squeezing the box
// until lines are cut off.
QSize FlowchartStepBox::sizeHint() const {
    const int w = CapitalCapTwoPassFlowchartView::kStepContentWidth +
                  2 * CapitalCapTwoPassFlowchartView::kStepPadding;
    return {w, heightForWidth(w)};
}

QString FlowchartStepBox::title() const {
    return title_->text();
}

void FlowchartStepBox::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    // A repaint is enough: the thicker outline is drawn inside the box and does not change its
    // size.
    update();
}

QColor FlowchartStepBox::outlineColor() const {
    return highlighted_ ? accent_ : Theme::withOpacity(Theme::primary(palette()), 0.12);
}

void FlowchartStepBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = outlineWidth();
    // A pen is centred on its path, so the path is moved in by half the pen's width to keep the
    // outline from being clipped. Highlighted, a box 152 wide gets a path 150 wide; otherwise it
    // is 151.
    const QRectF box = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
    painter.setPen(QPen(outlineColor(), w));
    painter.setBrush(Theme::fill(palette(), fillOpacity()));
    painter.drawRoundedRect(box, 8, 8);
}

namespace {

// A null title stands for the one made from the card count, a null subtitle for no second label at
// all.
struct StepText {
    const char* title;
    const char* subtitle;
    bool purple;
};

// The order matters, because setHighlightPass() picks entries 0 and 4 by index. Giving fewer
// entries than kStepCount would still compile: the rest would be null and show the pass 1 title
// again.
constexpr StepText kSteps[CapitalCapTwoPassFlowchartView::kStepCount] = {
    {nullptr, "uncapped mapping", false},
    {"Collect every open/close with timestamp + size", nullptr, false},
    {"Globally sort events chronologically", nullptr, false},
    {"Greedy accept: take opens that fit under cap at that moment", nullptr, false},
    {"Pass 2: filter pass 1 results", "no re-simulation", false},
    {"Capped P/L + capital timeline + forgone trades", nullptr, true},
};

}  // namespace

CapitalCapTwoPassFlowchartView::CapitalCapTwoPassFlowchartView(
    std::optional<std::int64_t> cardCount, std::optional<HighlightPass> highlight, QWidget* parent)
    : QGroupBox(tr("Why Run All uses 2 passes"), parent), cardCount_(cardCount) {
    auto* outer = new QVBoxLayout(this);
    auto* rowWidget = new QWidget;
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(0);
    const QFont caption = widgets::roleFont(FontRole::caption);
    // The arrows follow the caption font's line height, measured once at construction.
    const int arrowSize = QFontMetrics(caption).height();
    for (int i = 0; i < kStepCount; ++i) {
        // An arrow precedes each box but the first, so six boxes get five arrows.
        if (i > 0) {
            // In the secondary colour of the palette the sheet is drawn in, now or later.
            auto* icon = new widgets::SymbolLabel(QStringLiteral("arrow.right"), arrowSize,
                                                  widgets::SymbolLabel::secondaryInk());
            icon->setObjectName(QStringLiteral("flowArrow"));
            icon->setContentsMargins(6, 0, 6, 0);
            row->addWidget(icon, 0, Qt::AlignVCenter);
        }
        const StepText& text = kSteps[i];
        auto* step = new FlowchartStepBox(
            text.title ? QString::fromUtf8(text.title) : passOneTitle(cardCount),
            text.subtitle ? QString::fromUtf8(text.subtitle) : QString(),
            text.purple ? Theme::purple() : Theme::orange());
        steps_.push_back(step);
        row->addWidget(step, 0, Qt::AlignVCenter);
    }
    // Spare width collects at the right end, keeping boxes and arrows together.
    row->addStretch(1);
    // Never taller than the row; a narrow window scrolls it sideways, its scroll bar then
    // showing that more boxes follow.
    scroll_ = new widgets::SideScrollRow(rowWidget);
    outer->addWidget(scroll_);
    // Must come after the loop, since it reaches into the filled list of boxes.
    setHighlightPass(highlight);
}

void CapitalCapTwoPassFlowchartView::setCardCount(std::optional<std::int64_t> cardCount) {
    if (cardCount_ == cardCount) return;
    cardCount_ = cardCount;
    steps_.front()->setTitle(passOneTitle(cardCount));
}

// An empty value equals neither pass, so it turns both boxes off; at most one is lit at a time.
void CapitalCapTwoPassFlowchartView::setHighlightPass(std::optional<HighlightPass> highlight) {
    highlight_ = highlight;
    steps_[0]->setHighlighted(highlight == HighlightPass::discovery);
    steps_[4]->setHighlighted(highlight == HighlightPass::enforcement);
}

}  // namespace quillex::charts
