#pragma once
// The trade-outcome panel: win, loss and win-rate tiles over a scatter of realized P/L at
// close time against a dashed break-even line. The figures are prepared off the main thread
// whenever the event count, the last event or the source changes; the option-hold mode only
// changes wording, redrawn when the settings store says it changed.
#include <QGroupBox>
#include <atomic>
#include <memory>
#include <optional>

#include "charts/PreparedPanelController.h"
#include "charts/TradeOutcomes.h"
#include "platform/Clock.h"
#include "session/ActivityMode.h"
#include "session/SessionActivityStore.h"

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

class TradeOutcomeScatterView : public QGroupBox {
    Q_OBJECT

public:
    static constexpr int kChartHeight = 320;
    static constexpr int kChartTopPadding = 4;

    // `settings` is the shared store in the application; null watches nothing.
    TradeOutcomeScatterView(session::ActivityEventList events, session::ActivityMode mode,
                            QWidget* parent = nullptr,
                            platform::Clock& clock = platform::Clock::shared(),
                            settings::TradingSettingsStore* settings = nullptr);

    void setInput(session::ActivityEventList events, session::ActivityMode mode);

    // The state and the parts it shows, for the host and the tests.
    const std::optional<PreparedTradeOutcomes>& prepared() const { return prepared_; }
    bool isLoading() const { return controller_->isLoading(); }
    QString taskKey() const { return controller_->key(); }
    int preparationsOnMainThread() const { return onMainThread_->load(); }
    widgets::EmptyBox* emptyBox() const { return emptyBox_; }
    widgets::LoadingBox* loadingBox() const { return loadingBox_; }
    widgets::StatTile* winsTile() const { return winsTile_; }
    widgets::StatTile* lossesTile() const { return lossesTile_; }
    widgets::StatTile* winRateTile() const { return winRateTile_; }
    QLabel* caption() const;
    QLabel* samplingNote() const;
    QLabel* explanation() const;
    ChartPlot* plot() const { return plot_; }

    // 56 up to 250 closes, 40 up to 800, 28 beyond.
    static double pointSize(long long totalCloses);

private:
    void publish(PreparedTradeOutcomes prepared);
    void applyWording();
    void updateState();
    void rebuildChart();

    session::ActivityEventList events_;
    session::ActivityMode mode_;
    std::optional<PreparedTradeOutcomes> prepared_;
    std::shared_ptr<std::atomic<int>> onMainThread_ = std::make_shared<std::atomic<int>>(0);
    PreparedPanelController<PreparedTradeOutcomes>* controller_;

    widgets::EmptyBox* emptyBox_;
    widgets::LoadingBox* loadingBox_;
    QWidget* header_;
    widgets::StatTile* winsTile_;
    widgets::StatTile* lossesTile_;
    widgets::StatTile* winRateTile_;
    widgets::StyledLabel* caption_;
    QWidget* chartBlock_;
    QVBoxLayout* chartBlockLayout_;
    widgets::StyledLabel* samplingNote_;
    QWidget* plotFrame_;
    ChartPlot* plot_ = nullptr;
    widgets::StyledLabel* explanation_;
};

}  // namespace quillex::charts
