/*
 * Gives settings sections a margin-free column to stack rows in and a label update that skips
 * equal text.
 */
#include "editors/SectionWidgets.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace quillex::editors {

// The host has no parent yet, so the caller must place it; the host owns the returned column.
QWidget* sectionGroup(QVBoxLayout*& column) {
    auto* host = new QWidget;
    column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    return host;
}

void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

}  // namespace quillex::editors
