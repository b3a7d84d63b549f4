/*
 * Answers a widget's tooltip event with the text looked up at the pointer, and leaves other events
 * to the caller.
 */
#include "widgets/HoverText.h"

#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

namespace quillex::widgets {

bool answerHoverText(QWidget* widget, QEvent* event,
                     const std::function<QString(QPointF)>& textAt) {
    if (event->type() != QEvent::ToolTip) return false;
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString text = textAt(help->pos());
    if (text.isEmpty()) {
        QToolTip::hideText();
        // Still reported as handled, but not accepted, so Qt can offer the event to the parent
        // widget.
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), text, widget);
    }
    return true;
}

}  // namespace quillex::widgets
