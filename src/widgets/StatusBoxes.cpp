/*
 * Paints rounded translucent boxes and fills them with a centred caption, plus a busy bar above it
 * in the loading case. The shorter constructors delegate to the longer ones with the class
 * constants, so each box is laid out in one place. The base class stores opacity and radius, and
 * painting reads them afresh together with the palette. Child widgets get the box as parent, so Qt
 * deletes them with it and the stored pointers own nothing.
 */
#include "widgets/StatusBoxes.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

#include "widgets/FontRoles.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::widgets {
namespace {

constexpr int kIndicatorWidth = 120;
constexpr int kIndicatorHeight = 6;
constexpr int kSmallIndicatorWidth = 80;
constexpr int kSmallIndicatorHeight = 4;
constexpr int kLoadingSpacing = 10;

QLabel* makeCaptionLabel(const QString& text, QWidget* parent) {
    auto* label = new StyledLabel(text, FontRole::caption, TextStyle::secondary, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

RoundedFillBox::RoundedFillBox(qreal fillOpacity, QWidget* parent)
    : QWidget(parent), fillOpacity_(fillOpacity) {}

void RoundedFillBox::setFillOpacity(qreal opacity) {
    fillOpacity_ = opacity;
    update();
}

void RoundedFillBox::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    update();
}

// Only the fill is drawn here; the children paint themselves on top afterwards, and the corners
// outside the rounded path are left unpainted.
void RoundedFillBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    painter.fillPath(shape, Theme::fill(palette(), fillOpacity_));
}

LoadingBox::LoadingBox(const QString& caption, QWidget* parent)
    : LoadingBox(caption, kHeight, IndicatorSize::regular, parent) {}

LoadingBox::LoadingBox(const QString& caption, int height, IndicatorSize indicatorSize,
                       QWidget* parent)
    : RoundedFillBox(kFillOpacity, parent) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    indicator_ = new QProgressBar(this);
    indicator_->setRange(0, 0);  // busy: no known end
    indicator_->setTextVisible(false);
    if (indicatorSize == IndicatorSize::small) {
        indicator_->setFixedSize(kSmallIndicatorWidth, kSmallIndicatorHeight);
    } else {
        indicator_->setFixedSize(kIndicatorWidth, kIndicatorHeight);
    }
    caption_ = makeCaptionLabel(caption, this);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(kLoadingSpacing);
    // Equal stretches above and below take the height the bar and caption do not need, which keeps
    // the pair centred at a height of 200 as at 140.
    layout->addStretch(1);
    layout->addWidget(indicator_, 0, Qt::AlignHCenter);
    layout->addWidget(caption_);
    layout->addStretch(1);
}

void LoadingBox::setCaption(const QString& caption) {
    caption_->setText(caption);
}

EmptyBox::EmptyBox(const QString& caption, QWidget* parent) : EmptyBox(caption, kPadding, parent) {}

EmptyBox::EmptyBox(const QString& caption, int padding, QWidget* parent)
    : RoundedFillBox(kFillOpacity, parent) {
    // Unlike the loading box, the height follows the wrapped caption plus the padding above and
    // below: a padding of 12 adds 24 to the caption's height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    caption_ = makeCaptionLabel(caption, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(caption_);
}

void EmptyBox::setCaption(const QString& caption) {
    caption_->setText(caption);
}

}  // namespace quillex::widgets
