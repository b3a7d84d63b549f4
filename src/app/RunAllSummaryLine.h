#pragma once
// The one-line strip at the top of the dashboard that shows the state of Run All: a hint
// before the first run, then the total P/L and the return, the running pass's progress or the
// status text, the capital mini chart, the count of failed cards and the host's trailing
// control. It reads the coordinator (through readRunAllSummaryInputs) and changes nothing; it
// refreshes through a RefreshCoalescer, so at most 10 times a second during a run.
//
// The chart slot is 240 to 520 px wide and is hidden, never squeezed, when the row leaves it
// less than 240 px beside the other slots at their natural widths; this is checked on every
// resize and after every refresh. The line's minimum width leaves the chart out, so a window
// can always narrow it.
#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

#include "app/RunAllSummaryModel.h"
#include "charts/CapitalMiniChart.h"
#include "widgets/RefreshCoalescer.h"

class QProgressBar;
class QHBoxLayout;

namespace quillex::runall {
class BacktestRunAllCoordinator;
}
namespace quillex::widgets {
class ElidedLabel;
class StyledLabel;
}  // namespace quillex::widgets

namespace quillex::app {

// Test seams: the mini chart's sources and the line's clock (null: the application's own).
struct RunAllSummaryLineOptions {
    charts::CapitalMiniChartSources chart;
    platform::Clock* clock = nullptr;
};

class RunAllSummaryLine : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSpacing = 16;
    static constexpr int kChartMinimumWidth = 240;
    static constexpr int kChartMaximumWidth = 520;
    static constexpr int kProgressMaximumWidth = 360;
    static constexpr int kProgressBarMinimumWidth = 100;
    static constexpr int kProgressBarMaximumWidth = 220;
    static constexpr int kPnLPixels = 22;
    static constexpr int kReturnPixels = 18;

    using Options = RunAllSummaryLineOptions;

    RunAllSummaryLine(
        const QString& placeholderMessage, const QColor& accentColor,
        std::function<void()> onOpenCapital, QWidget* trailing,
        runall::BacktestRunAllCoordinator& coordinator,
        session::CapitalTimelineStore& timeline = session::CapitalTimelineStore::shared(),
        Options options = {}, QWidget* parent = nullptr);

    // What the badge beside the line shows of the market-data service (the hint and the
    // status never contradict it).
    void setServiceHealth(const marketdata::MarketDataServiceHealth::Snapshot& service);

    const RunAllSummaryModel& model() const { return model_; }
    int refreshCount() const { return coalescer_.refreshCount(); }
    void flushRefresh() { coalescer_.flush(); }
    bool chartShown() const;
    charts::CapitalMiniChart& miniChart() const { return *chart_; }

    // The parts, for tests.
    widgets::ElidedLabel& hintLabel() const { return *hint_; }
    widgets::StyledLabel& pnlLabel() const { return *pnlValue_; }
    widgets::StyledLabel& pnlCaptionLabel() const { return *pnlCaption_; }
    QWidget& returnBlock() const { return *returnBlock_; }
    widgets::StyledLabel& returnLabel() const { return *returnValue_; }
    widgets::StyledLabel& returnCaptionLabel() const { return *returnCaption_; }
    QWidget& progressBlock() const { return *progressBlock_; }
    QProgressBar& progressBar() const { return *progressBar_; }
    widgets::ElidedLabel& progressLabel() const { return *progressLabel_; }
    widgets::StyledLabel& downloadLabel() const { return *downloadLabel_; }
    widgets::ElidedLabel& statusLabel() const { return *status_; }
    widgets::StyledLabel& failuresLabel() const { return *failures_; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void apply(const RunAllSummaryModel& model);
    void updateChartSlot();
    QColor toneColor(SummaryTone tone) const;

    QColor accent_;
    QString placeholder_;
    marketdata::MarketDataServiceHealth::Snapshot service_;
    runall::BacktestRunAllCoordinator& coordinator_;
    widgets::RefreshCoalescer coalescer_;
    RunAllSummaryModel model_;
    bool applied_ = false;

    QHBoxLayout* row_ = nullptr;
    widgets::ElidedLabel* hint_ = nullptr;
    QWidget* pnlBlock_ = nullptr;
    widgets::StyledLabel* pnlValue_ = nullptr;
    widgets::StyledLabel* pnlCaption_ = nullptr;
    QWidget* returnBlock_ = nullptr;
    widgets::StyledLabel* returnValue_ = nullptr;
    widgets::StyledLabel* returnCaption_ = nullptr;
    QWidget* progressBlock_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    widgets::ElidedLabel* progressLabel_ = nullptr;
    widgets::StyledLabel* downloadLabel_ = nullptr;
    widgets::ElidedLabel* status_ = nullptr;
    charts::CapitalMiniChart* chart_ = nullptr;
    widgets::StyledLabel* failures_ = nullptr;
    QWidget* trailing_ = nullptr;
};

}  // namespace quillex::app
