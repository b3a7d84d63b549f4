#pragma once
// Pieces the activity chart panels (trade outcomes, hold durations) build alike: the key that
// says when their figures must be prepared again, plain-text labels and the layouts of their
// tile rows, blocks and chart frames.
#include <QString>

#include "session/ActivityMode.h"
#include "session/SessionActivityStore.h"
#include "widgets/FontRoles.h"
#include "widgets/StyledLabel.h"

class QHBoxLayout;
class QVBoxLayout;
class QWidget;

namespace quillex::charts {

// "count-lastEventId-mode": changes with the event count, the last event and the source.
QString activityTaskKey(const session::ActivityEventList& events, session::ActivityMode mode);

// A label that shows its text as typed (event texts are never read as rich text).
widgets::StyledLabel* plainLabel(const QString& text, widgets::FontRole role,
                                 widgets::TextStyle style, QWidget* parent);

// The tile row's layout: no margins, tiles 10 apart.
QHBoxLayout* tileRowLayout(QWidget* row);
// A block's layout: no margins, parts 8 apart.
QVBoxLayout* blockLayout(QWidget* block);
// A frame of fixed height that a chart is put in once figures arrive; `topPadding` sits above
// the chart and counts in the height.
QWidget* chartFrame(int height, QWidget* parent, int topPadding = 0);

}  // namespace quillex::charts
