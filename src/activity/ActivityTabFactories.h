#pragma once
// One factory per tab body of the activity pane that is not a hosted chart view: Summary,
// Symbols, Timeline and Log. The pane calls them when the tab is chosen and deletes the body
// when the tab is left, so what must outlive a body (the log's sort order) lives in the pane
// and reaches the body through the context.
#include <functional>
#include <memory>

#include "activity/LogSortMode.h"
#include "capital/CompoundCapStep.h"

class QWidget;

namespace quillex::platform {
class Clock;
}
namespace quillex::runall {
class BacktestRunAllCoordinator;
}
namespace quillex::session {
class DeployedCapitalStore;
}
namespace quillex::settings {
class TradingSettingsStore;
}

namespace quillex::activity {

class ActivityTabBody;

struct ActivityTabContext {
    runall::BacktestRunAllCoordinator& coordinator;
    session::DeployedCapitalStore& deployedCapital;
    settings::TradingSettingsStore& settings;
    platform::Clock& clock;
    // The pane's compounding snapshot (read when the Summary tab recomputes).
    std::function<std::shared_ptr<const capital::BacktestCompoundingSnapshot>()>
        compoundingSnapshot;
    // The pane's log order: the Log body starts from it and writes the user's picks back.
    LogSortMode* logSort = nullptr;
};

ActivityTabBody* makeSummaryTabBody(const ActivityTabContext& context, QWidget* parent);
ActivityTabBody* makeSymbolsTabBody(const ActivityTabContext& context, QWidget* parent);
ActivityTabBody* makeTimelineTabBody(const ActivityTabContext& context, QWidget* parent);
ActivityTabBody* makeTradeLogTabBody(const ActivityTabContext& context, QWidget* parent);

}  // namespace quillex::activity
