#pragma once
// A tab body of the Trading Activity pane. The pane keeps only the visible body alive and hands
// it the pane state at most once per event-loop turn; a body renders what it is given and
// prepares anything heavy off the main thread, keyed by the state's generation.
#include <QWidget>

#include "activity/ActivityPaneState.h"

namespace quillex::activity {

class ActivityTabBody : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;
    ~ActivityTabBody() override = default;

    virtual void setPaneState(const ActivityPaneState& state) = 0;

Q_SIGNALS:
    // The timeline's "show all symbols" button: the pane owns the flag and hands it back.
    void timelineShowAllSymbolsRequested(bool showAll);
};

}  // namespace quillex::activity
