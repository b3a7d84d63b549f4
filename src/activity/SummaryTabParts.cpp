/*
 * Builds the repeated rows of the Summary tab and refills them from model rows. Each constructor
 * makes its labels with fixed fonts and lays them out; setRow then replaces texts and tints
 * without creating widgets, so a view can be refilled any number of times. Value colours pass
 * through applySummaryTint, which hands palette-bound tints to the label as styles and the rest as
 * ready colours. The views keep no copy of the row they were given.
 */
#include "activity/SummaryTabParts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "widgets/ElidedLabel.h"
#include "widgets/FontRoles.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::activity {
namespace {

using widgets::FontRole;
using widgets::StyledLabel;
using widgets::TextStyle;
using widgets::Theme;

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// The label starts empty and belongs to its Qt parent, so the views hold plain pointers and delete
// nothing.
StyledLabel* makeLabel(FontRole role, TextStyle style, QWidget* parent) {
    return new StyledLabel(QString(), role, style, parent);
}

// Lines that may be long (event texts, statistics) give way in a narrow pane.
StyledLabel* makeElidedLabel(FontRole role, TextStyle style, QWidget* parent) {
    // Returned as the base type, so setRow and applySummaryTint treat a label that shortens its
    // text like an ordinary one.
    return new widgets::ElidedLabel(QString(), role, style, parent);
}

// Digits of equal width keep a figure from shifting sideways when its digits change in place.
QFont figures(FontRole role, QFont::Weight weight) {
    return widgets::monospacedDigitFont(widgets::roleFont(role, weight));
}

}  // namespace

// Two tints are looked up in the palette; the others take no palette, so for them the argument has
// no effect.
QColor summaryTintColor(SummaryTint tint, const QPalette& palette) {
    switch (tint) {
        case SummaryTint::primary:
            return Theme::primary(palette);
        case SummaryTint::secondary:
            return Theme::secondary(palette);
        case SummaryTint::green:
            return Theme::green();
        case SummaryTint::red:
            return Theme::red();
        case SummaryTint::blue:
            return Theme::blue();
        case SummaryTint::orange:
            return Theme::orange();
        case SummaryTint::purple:
            return Theme::purple();
    }
    // Reached just for a value outside the enumerators, for example one cast from an integer; it
    // keeps a return on every path.
    return Theme::primary(palette);
}

void applySummaryTint(StyledLabel& label, SummaryTint tint) {
    switch (tint) {
        case SummaryTint::primary:
            label.setTextStyle(TextStyle::primary);
            return;
        case SummaryTint::secondary:
            label.setTextStyle(TextStyle::secondary);
            return;
        // These tints don't depend on the palette, so a colour resolved at this moment needs no
        // renewal when the palette changes.
        default:
            label.setTextColor(summaryTintColor(tint, label.palette()));
            return;
    }
}

SummaryMetricRowView::SummaryMetricRowView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label_ = makeLabel(FontRole::subheadline, TextStyle::secondary, this);
    value_ = makeLabel(FontRole::subheadline, TextStyle::secondary, this);
    // Set after construction so that it replaces the plain role font the label was made with.
    value_->setFont(figures(FontRole::subheadline, QFont::DemiBold));
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(label_, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addWidget(value_, 0, Qt::AlignVCenter);
}

// Texts and tint are set even when the row is hidden, so they are current once it is shown. The
// view needs a parent by then: setVisible(true) on a parentless widget opens it as a window of its
// own.
void SummaryMetricRowView::setRow(const SummaryMetricRow& row) {
    label_->setText(text(row.label));
    value_->setText(text(row.value));
    applySummaryTint(*value_, row.tint);
    setVisible(row.shown);
}

SummarySideRowView::SummarySideRowView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    title_ = makeLabel(FontRole::subheadline, TextStyle::primary, this);
    title_->setFont(widgets::roleFont(FontRole::subheadline, QFont::DemiBold));
    net_ = makeLabel(FontRole::subheadline, TextStyle::secondary, this);
    net_->setFont(figures(FontRole::subheadline, QFont::DemiBold));
    // Title and net share their bottom edge, and the stretch between them pushes the net to the
    // right.
    top->addWidget(title_, 0, Qt::AlignBottom);
    top->addStretch(1);
    top->addWidget(net_, 0, Qt::AlignBottom);
    column->addLayout(top);
    stats_ = makeElidedLabel(FontRole::caption, TextStyle::secondary, this);
    stats_->setFont(figures(FontRole::caption, QFont::Normal));
    column->addWidget(stats_);
}

void SummarySideRowView::setRow(const SummarySideRow& row) {
    title_->setText(text(row.title));
    applySummaryTint(*title_, row.titleTint);
    net_->setText(text(row.net));
    // Title and net carry separate tints: the side's colour does not follow the sign of its
    // result.
    applySummaryTint(*net_, row.netTint);
    stats_->setText(text(row.statsLine));
}

SummaryForgoneRowView::SummaryForgoneRowView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    title_ = makeElidedLabel(FontRole::subheadline, TextStyle::primary, this);
    title_->setFont(widgets::roleFont(FontRole::subheadline, QFont::DemiBold));
    detail_ = makeElidedLabel(FontRole::caption, TextStyle::secondary, this);
    column->addWidget(title_);
    column->addWidget(detail_);
    layout->addLayout(column);
    // Title and detail can shorten but the reason label cannot, so in a narrow pane the event
    // texts give way first and the reason stays whole.
    layout->addStretch(1);
    reason_ = makeLabel(FontRole::caption, TextStyle::primary, this);
    reason_->setFont(widgets::roleFont(FontRole::caption, QFont::DemiBold));
    // The reason's colour is the same for every row, so it is set once here and setRow changes
    // just the text.
    reason_->setTextColor(Theme::orange());
    layout->addWidget(reason_, 0, Qt::AlignTop);
    // Must follow addLayout: a layout can align just an item it already holds. It keeps the two
    // text lines at the top, level with the reason.
    layout->setAlignment(column, Qt::AlignTop);
}

void SummaryForgoneRowView::setRow(const SummaryForgoneRow& row) {
    title_->setText(text(row.title));
    detail_->setText(text(row.detail));
    reason_->setText(text(row.reason));
}

// Qt paints a parent before its children, so this rounded fill lies behind the three labels. The
// opacity of 0.08 lets the background show through.
void SummaryForgoneRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(shape, Theme::withOpacity(Theme::orange(), kFillOpacity));
}

}  // namespace quillex::activity
