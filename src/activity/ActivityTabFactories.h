#pragma once
// One factory per tab body of the activity pane that is not a hosted chart view: Summary,
// Symbols, Timeline and Log. The pane calls them when the tab is chosen and deletes the body
// when the tab is left.
class QWidget;

namespace quillex::activity {

class ActivityTabBody;

ActivityTabBody* makeSummaryTabBody(QWidget* parent);
ActivityTabBody* makeSymbolsTabBody(QWidget* parent);
ActivityTabBody* makeTimelineTabBody(QWidget* parent);
ActivityTabBody* makeTradeLogTabBody(QWidget* parent);

}  // namespace quillex::activity
