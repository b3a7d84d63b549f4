#pragma once
// Small pieces every settings section builds with.
#include <QString>
#include <string>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace quillex::editors {

// A borderless host whose column stacks a group's rows 8 apart.
QWidget* sectionGroup(QVBoxLayout*& column);

// Syncing sets a text only when it changed, so an unchanged label neither relayouts nor repaints.
void setTextIfChanged(QLabel* label, const QString& text);

inline QString qtext(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace quillex::editors
