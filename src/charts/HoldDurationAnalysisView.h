#pragma once
// The hold-duration panel: average, median, longest, shortest and paired-count tiles, a
// stacked histogram of hold-length buckets (wins against losses or expiries), average and
// median hold per timeframe as grouped bars and a table, and a footnote. Prepared off the main
// thread whenever the event count, the last event or the source changes, and again when the
// option-hold mode changes, so the legend and the footnote always agree.
#include <QGroupBox>
#include <atomic>
#include <memory>
#include <optional>

#include "charts/HoldDurations.h"
#include "charts/PreparedPanelController.h"
#include "platform/Clock.h"
#include "session/ActivityMode.h"
#include "session/SessionActivityStore.h"

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace quillex::settings {
class TradingSettingsStore;
}
namespace quillex::widgets {
class EmptyBox;
class LoadingBox;
class StatTile;
class StyledLabel;
}  // namespace quillex::widgets

namespace quillex::charts {

class ChartPlot;

class HoldDurationAnalysisView : public QGroupBox {
    Q_OBJECT

public:
    static constexpr int kHistogramHeight = 180;
    static constexpr int kTimeframeChartHeight = 200;
    static constexpr int kNarrowColumnWidth = 44;

    // `settings` is the shared store in the application; null watches nothing.
    HoldDurationAnalysisView(session::ActivityEventList events, session::ActivityMode mode,
                             QWidget* parent = nullptr,
                             platform::Clock& clock = platform::Clock::shared(),
                             settings::TradingSettingsStore* settings = nullptr);

    void setInput(session::ActivityEventList events, session::ActivityMode mode);

    // The state and the parts it shows, for the host and the tests.
    const std::optional<PreparedHoldDurations>& prepared() const { return prepared_; }
    bool isLoading() const { return controller_->isLoading(); }
    QString taskKey() const { return controller_->key(); }
    std::uint64_t loadToken() const { return controller_->loadToken(); }
    int preparationsOnMainThread() const { return onMainThread_->load(); }
    widgets::EmptyBox* emptyBox() const { return emptyBox_; }
    widgets::LoadingBox* loadingBox() const { return loadingBox_; }
    QWidget* tileRow() const { return tileRow_; }
    // Avg, Median, Longest, Shortest, Paired.
    widgets::StatTile* tile(int index) const { return tiles_[static_cast<std::size_t>(index)]; }
    QLabel* caption() const;
    QLabel* histogramSubtitle() const;
    QLabel* footnote() const;
    QWidget* histogramBlock() const { return histogramBlock_; }
    QWidget* timeframeBlock() const { return timeframeBlock_; }
    ChartPlot* histogram() const { return histogram_; }
    ChartPlot* timeframeChart() const { return timeframeChart_; }
    QGridLayout* table() const { return table_; }
    int tableDividerCount() const { return dividerCount_; }

private:
    void startRun(bool sameKey);
    void publish(PreparedHoldDurations prepared);
    void updateState();
    void rebuildHistogram();
    void rebuildTimeframes();

    session::ActivityEventList events_;
    session::ActivityMode mode_;
    std::optional<PreparedHoldDurations> prepared_;
    std::shared_ptr<std::atomic<int>> onMainThread_ = std::make_shared<std::atomic<int>>(0);
    PreparedPanelController<PreparedHoldDurations>* controller_;

    widgets::EmptyBox* emptyBox_;
    widgets::LoadingBox* loadingBox_;
    QWidget* tileRow_;
    std::array<widgets::StatTile*, 5> tiles_{};
    widgets::StyledLabel* caption_;
    QWidget* histogramBlock_;
    widgets::StyledLabel* histogramSubtitle_;
    QWidget* histogramFrame_;
    ChartPlot* histogram_ = nullptr;
    QWidget* timeframeBlock_;
    QWidget* timeframeFrame_;
    ChartPlot* timeframeChart_ = nullptr;
    QWidget* tableHost_;
    QGridLayout* table_ = nullptr;
    int dividerCount_ = 0;
    widgets::StyledLabel* footnote_;
};

}  // namespace quillex::charts
