/*
 * Paints a line one pixel high across the full width, taking its colour from the current palette
 * at each paint.
 */
#include "widgets/Divider.h"

#include <QPainter>

#include "widgets/Theme.h"

namespace quillex::widgets {

Divider::Divider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::fill(palette(), kOpacity));
}

}  // namespace quillex::widgets
