#pragma once
// The Timeline tab: one dot per (thinned) close and forgone opening on its symbol's row over
// time, the most active 18 symbols unless the pane's show-all flag is on, and the openings
// by local hour under it. Prepared off the main thread once per snapshot generation and flag
// while the tab is shown; the widget reuses its plots and graphs for each new model.
#include <QWidget>
#include <atomic>
#include <memory>

#include "activity/ActivityTabBody.h"
#include "activity/TimelineModel.h"
#include "charts/PreparedPanelController.h"
#include "platform/Clock.h"

class QCPGraph;

namespace quillex::charts {
class ChartPlot;
}
namespace quillex::widgets {
class LoadingBox;
class StyledLabel;
class TintedButton;
}  // namespace quillex::widgets

namespace quillex::activity {

class TimelineTabBody : public ActivityTabBody {
    Q_OBJECT

public:
    static constexpr qreal kForgoneOpacity = 0.85;
    static constexpr int kChartLeadingPadding = 4;

    explicit TimelineTabBody(QWidget* parent = nullptr,
                             platform::Clock& clock = platform::Clock::shared());

    void setPaneState(const ActivityPaneState& state) override;
    // Renders a prepared model (what the preparation publishes).
    void apply(std::shared_ptr<const PreparedTimeline> prepared);

    // The state and the parts it shows, for the host and the tests.
    const PreparedTimeline* prepared() const { return prepared_.get(); }
    bool isLoading() const { return controller_->isLoading(); }
    QString taskKey() const { return controller_->key(); }
    int preparationsOnMainThread() const { return onMainThread_->load(); }
    int publishCount() const { return publishCount_; }
    bool showAllSymbols() const { return showAll_; }
    widgets::TintedButton* toggleButton() const { return toggle_; }
    widgets::StyledLabel* emptyLabel() const { return emptyLabel_; }
    widgets::LoadingBox* loadingBox() const { return loadingBox_; }
    QWidget* timelineBlock() const { return timelineBlock_; }
    widgets::StyledLabel* truncationLabel() const { return truncationLabel_; }
    widgets::StyledLabel* samplingLabel() const { return samplingLabel_; }
    QWidget* timelineFrame() const { return timelineFrame_; }
    charts::ChartPlot* timeline() const { return timeline_; }
    QCPGraph* winGraph() const { return graphs_[0]; }
    QCPGraph* lossGraph() const { return graphs_[1]; }
    QCPGraph* forgoneGraph() const { return graphs_[2]; }
    QWidget* histogramBlock() const { return histogramBlock_; }
    charts::ChartPlot* histogram() const { return histogram_; }

private:
    void updateState();
    void updateToggle();
    void render();
    void renderTimeline(const PreparedTimeline& p);
    void renderHistogram(const PreparedTimeline& p);

    bool showAll_ = false;
    std::shared_ptr<const PreparedTimeline> prepared_;
    std::shared_ptr<std::atomic<int>> onMainThread_ = std::make_shared<std::atomic<int>>(0);
    int publishCount_ = 0;
    charts::PreparedPanelController<std::shared_ptr<const PreparedTimeline>>* controller_;

    widgets::TintedButton* toggle_;
    widgets::StyledLabel* emptyLabel_;
    widgets::LoadingBox* loadingBox_;
    QWidget* timelineBlock_;
    widgets::StyledLabel* truncationLabel_;
    widgets::StyledLabel* samplingLabel_;
    QWidget* timelineFrame_;
    charts::ChartPlot* timeline_ = nullptr;
    QCPGraph* graphs_[3] = {nullptr, nullptr, nullptr};
    QWidget* histogramBlock_;
    QWidget* histogramFrame_;
    charts::ChartPlot* histogram_ = nullptr;
};

}  // namespace quillex::activity
