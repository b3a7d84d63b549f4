#pragma once
// Tooltips for painted text that was cut: the whole text of whatever lies under the pointer.
#include <QPointF>
#include <QString>
#include <functional>

class QEvent;
class QWidget;

namespace quillex::widgets {

// For a widget's event(): answers a tooltip event with textAt(the pointer), or hides the
// tooltip where that is empty. True when the event was a tooltip (handled), false otherwise.
bool answerHoverText(QWidget* widget, QEvent* event, const std::function<QString(QPointF)>& textAt);

}  // namespace quillex::widgets
