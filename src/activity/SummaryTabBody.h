#pragma once
// The Summary tab of the Trading Activity pane: the Performance group with the total, the
// counts line and the P/L, withdrawal and tax rows; three stat tiles with pass-1 captions;
// Breakdown; Long vs Short; Timeframes (bar chart and table); Forgone entries.
//
// The texts come from summaryTabModel, recomputed on the main thread at most once per
// event-loop turn when the pane state, the Run All coordinator, the open-position count or a
// setting the texts read changes. The forgone list (a pass over every event) is prepared on
// the utility pool, keyed by the snapshot generation. A new model updates the labels in
// place: rows are built once and reused, the chart only takes new data.
#include <QPointer>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "activity/ActivityTabBody.h"
#include "activity/SummaryTabModel.h"
#include "charts/PreparedPanelController.h"
#include "platform/Clock.h"

class QGridLayout;
class QGroupBox;
class QLabel;
class QVBoxLayout;

namespace quillex::runall {
class BacktestRunAllCoordinator;
}
namespace quillex::settings {
class TradingSettingsStore;
}
namespace quillex::widgets {
class Divider;
class LoadingBox;
class StatTile;
class StyledLabel;
}  // namespace quillex::widgets
namespace quillex::charts {
class ChartPlot;
}

namespace quillex::activity {

class SummaryForgoneRowView;
class SummaryMetricRowView;
class SummarySideRowView;

class SummaryTabBody : public ActivityTabBody {
    Q_OBJECT

public:
    static constexpr int kSectionSpacing = 16;
    static constexpr int kChartHeight = 140;
    static constexpr std::array<int, 5> kTableColumnWidths{44, 0, 56, 56, 64};  // 0: stretch
    static constexpr qreal kBarOpacity = 0.85;

    // What the tab reads besides the pane state. Null stores are not read (no pass-1
    // captions, the default need) and watched for nothing.
    struct Sources {
        runall::BacktestRunAllCoordinator* coordinator = nullptr;
        settings::TradingSettingsStore* settings = nullptr;
        // The pane's compounding snapshot; empty: none.
        std::function<std::optional<capital::BacktestCompoundingSnapshot>()> compoundingSnapshot;
        // Empty: settings::isOptionHoldSimulationActive().
        std::function<bool()> optionHoldActive;
        platform::Clock* clock = nullptr;  // null: the shared clock
    };

    explicit SummaryTabBody(Sources sources, QWidget* parent = nullptr);
    ~SummaryTabBody() override;

    void setPaneState(const ActivityPaneState& state) override;

    // The inputs as they read now, the model shown, and applying one (the benchmark's way in).
    SummaryTabInputs currentInputs() const;
    const SummaryTabModel& model() const { return model_; }
    void applyModel(const SummaryTabModel& model);
    // Recomputes and applies at once instead of at the end of the event-loop turn.
    void refreshNow();

    // The parts, for tests.
    QGroupBox* performanceGroup() const { return performance_; }
    QGroupBox* breakdownGroup() const { return breakdown_; }
    QGroupBox* sidesGroup() const { return sides_; }
    QGroupBox* timeframesGroup() const { return timeframes_; }
    QGroupBox* forgoneGroup() const { return forgone_; }
    widgets::StyledLabel* totalLabel() const { return total_; }
    widgets::StyledLabel* countsLabel() const { return counts_; }
    SummaryMetricRowView* performanceRow(std::size_t i) const { return performanceRows_.at(i); }
    SummaryMetricRowView* breakdownRow(std::size_t i) const { return breakdownRows_.at(i); }
    widgets::StatTile* tile(std::size_t i) const { return tiles_.at(i); }
    const std::vector<SummarySideRowView*>& sideRows() const { return sideRows_; }
    charts::ChartPlot* timeframeChart() const { return chart_; }
    QGridLayout* timeframeTable() const { return table_; }
    // The cells of a table row (0 is the header) and the divider under it (none for the header).
    QLabel* tableCell(std::size_t row, std::size_t column) const;
    widgets::Divider* tableDivider(std::size_t row) const;
    // Forgone rows not made yet are made this many a turn of the event loop.
    static constexpr std::size_t kForgoneRowsPerTurn = 10;
    const std::vector<SummaryForgoneRowView*>& forgoneRows() const { return forgoneRows_; }
    // Whether the shown list still has rows to be made on later turns.
    bool makingForgoneRows() const { return forgoneRows_.size() < model_.forgoneRows.size(); }
    QLabel* forgoneMoreLabel() const;
    widgets::LoadingBox* forgoneLoadingBox() const { return forgoneLoading_; }
    // How often a forgone list was prepared on the main thread (never, by design), and how
    // many lists were published.
    int preparationsOnMainThread() const { return onMainThread_->load(); }
    int forgonePublishCount() const { return forgonePublishes_; }
    std::uint64_t forgoneLoadToken() const { return forgoneController_->loadToken(); }

private:
    struct TableRow {
        std::array<widgets::StyledLabel*, 5> cells{};
        widgets::Divider* divider = nullptr;
    };

    void requestRefresh();
    void publishForgone(ForgoneEntries entries);
    void applyChart(const SummaryTabModel& model);
    void applyTable(const SummaryTabModel& model);
    void applySides(const SummaryTabModel& model);
    void applyForgone(const SummaryTabModel& model);
    TableRow makeTableRow(int gridRow, bool header);

    Sources sources_;
    ActivityPaneState state_;
    SummaryTabModel model_;
    bool applied_ = false;
    bool refreshQueued_ = false;
    bool moreForgoneRowsScheduled_ = false;

    std::shared_ptr<const ForgoneEntries> forgoneList_;
    bool forgoneCurrent_ = false;
    int forgonePublishes_ = 0;
    std::shared_ptr<std::atomic<int>> onMainThread_ = std::make_shared<std::atomic<int>>(0);
    charts::PreparedPanelController<ForgoneEntries>* forgoneController_ = nullptr;

    QGroupBox* performance_ = nullptr;
    widgets::StyledLabel* total_ = nullptr;
    widgets::StyledLabel* counts_ = nullptr;
    std::array<SummaryMetricRowView*, 4> performanceRows_{};
    std::array<widgets::StatTile*, 3> tiles_{};
    QGroupBox* breakdown_ = nullptr;
    std::array<SummaryMetricRowView*, 6> breakdownRows_{};
    QGroupBox* sides_ = nullptr;
    QVBoxLayout* sidesLayout_ = nullptr;
    std::vector<SummarySideRowView*> sideRows_;
    QGroupBox* timeframes_ = nullptr;
    charts::ChartPlot* chart_ = nullptr;
    QWidget* tableHost_ = nullptr;
    QGridLayout* table_ = nullptr;
    TableRow header_;
    std::vector<TableRow> tableRows_;
    QGroupBox* forgone_ = nullptr;
    QVBoxLayout* forgoneRowsLayout_ = nullptr;
    std::vector<SummaryForgoneRowView*> forgoneRows_;
    widgets::LoadingBox* forgoneLoading_ = nullptr;
    widgets::StyledLabel* forgoneMore_ = nullptr;
};

}  // namespace quillex::activity
