/*
 * Builds small widgets and layouts for Qt's parent tree to own: a layout is installed on the
 * widget passed in, and a label or frame belongs to the given parent. No state is kept between
 * calls.
 */
#include "charts/ActivityPanelParts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace quillex::charts {

QString activityTaskKey(const session::ActivityEventList& events, session::ActivityMode mode) {
    // A null list counts as empty, so the key then starts with "0--"; three events whose last id
    // is "e7" start it with "3-e7-".
    const std::size_t count = events ? events->size() : 0;
    QString key = QString::number(count) + QLatin1Char('-');
    if (count > 0) key += QString::fromStdString(events->back().id.text());
    key += QLatin1Char('-');
    const std::string_view raw = session::rawValue(mode);
    // The length is passed along because a string_view need not end in a null character.
    key += QLatin1String(raw.data(), static_cast<qsizetype>(raw.size()));
    return key;
}

widgets::StyledLabel* plainLabel(const QString& text, widgets::FontRole role,
                                 widgets::TextStyle style, QWidget* parent) {
    auto* label = new widgets::StyledLabel(text, role, style, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QHBoxLayout* tileRowLayout(QWidget* row) {
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    return layout;
}

QVBoxLayout* blockLayout(QWidget* block) {
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}

QWidget* chartFrame(int height, QWidget* parent, int topPadding) {
    auto* frame = new QWidget(parent);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, topPadding, 0, 0);
    // The layout is still empty here. A height of 180 with a top padding of 20 leaves the chart
    // 160.
    frame->setFixedHeight(height);
    return frame;
}

}  // namespace quillex::charts
