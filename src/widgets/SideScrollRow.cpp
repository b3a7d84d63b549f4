/*
 * Fixes its own height to the content's height, plus the scroll bar's while the content's minimum
 * width exceeds the viewport. The height is worked out again on each resize and on each layout
 * request of the content.
 */
#include "widgets/SideScrollRow.h"

#include <QEvent>
#include <QScrollBar>

namespace quillex::widgets {

SideScrollRow::SideScrollRow(QWidget* content, QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setWidget(content);
    content->setAutoFillBackground(false);
    // A text or padding change inside the content reaches it as a LayoutRequest, which can change
    // its height without resizing this row.
    content->installEventFilter(this);
    fitHeight();
}

bool SideScrollRow::isScrolling() const {
    return widget() && widget()->minimumSizeHint().width() > viewport()->width();
}

QSize SideScrollRow::sizeHint() const {
    return widget() ? widget()->sizeHint() : QScrollArea::sizeHint();
}

QSize SideScrollRow::minimumSizeHint() const {
    // Zero width lets the parent narrow the row below its content, which then scrolls.
    return {0, height()};
}

void SideScrollRow::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fitHeight();
}

bool SideScrollRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget() && event->type() == QEvent::LayoutRequest) fitHeight();
    return QScrollArea::eventFilter(watched, event);
}

void SideScrollRow::fitHeight() {
    if (!widget()) return;
    const int content = widget()->sizeHint().height();
    const int bar = isScrolling() ? horizontalScrollBar()->sizeHint().height() : 0;
    // setFixedHeight can cause another resizeEvent and so another call; the comparison ends that
    // round once the height fits.
    if (height() != content + bar) setFixedHeight(content + bar);
}

}  // namespace quillex::widgets
