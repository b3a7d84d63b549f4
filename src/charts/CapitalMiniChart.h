#pragma once
// The small clickable chart of the portfolio's deployed capital during a backtest, with the
// portfolio peak beside it: a flat button whose face is the peak stack and a Sparkline of the
// merged curve (thinned to 240 buckets, each value held until the next time) under an optional
// dashed cap rule. A click runs the open action.
//
// It follows the capital timeline store and the capital-limit settings through a
// RefreshCoalescer (at most 10 refreshes a second while a Run All publishes). The merged list
// is thinned once per new shared list, never per paint; the cap is read at each refresh.
#include <QAbstractButton>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "charts/Sparkline.h"
#include "session/CapitalTimelineStore.h"
#include "session/DeploymentEvent.h"
#include "widgets/RefreshCoalescer.h"

class QLabel;

namespace quillex::settings {
class TradingSettingsStore;
}
namespace quillex::widgets {
class StyledLabel;
}

namespace quillex::charts {

struct MiniChartScale {
    double top = 1;                // the level the scale is built around
    SparklineRange valueDomain{};  // 0 … top × 1.08
};

// With a cap the top is the cap while the data stays under it, else the data's maximum; at
// least 1 either way.
MiniChartScale miniChartScale(std::span<const session::DeploymentEvent> points,
                              std::optional<double> cap);
// "~$12,346", or "—" for a peak of 0 or less.
QString miniChartPeakText(double peak);

// What the mini chart reads besides the store; empty members mean the application's own (the
// shared settings store, settings::currentCapitalLimitUSD, the shared clock).
struct CapitalMiniChartSources {
    settings::TradingSettingsStore* settings = nullptr;
    std::function<std::int64_t()> capitalLimitUSD;
    platform::Clock* clock = nullptr;
};

class CapitalMiniChart : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kMaxPoints = 240;
    static constexpr double kScaleHeadroom = 1.08;
    static constexpr const char* kTooltip =
        "Portfolio capital deployed over the backtest \xE2\x80\x94 click for the full Capital "
        "timeline";
    static constexpr const char* kFillsInText = "Fills in as cards finish";
    // Without a curve once no run fills it in (a cancel before any card, a run that opened
    // nothing).
    static constexpr const char* kNothingDeployedText = "No capital deployed";

    using Sources = CapitalMiniChartSources;

    explicit CapitalMiniChart(
        std::function<void()> onOpen,
        session::CapitalTimelineStore& store = session::CapitalTimelineStore::shared(),
        Sources sources = {}, QWidget* parent = nullptr);

    // What the last refresh drew.
    const std::vector<session::DeploymentEvent>& points() const { return points_; }
    bool showsChart() const;
    std::optional<double> cap() const { return cap_; }
    QString peakText() const;
    QString peakCaption() const;
    // The text beside the peak while there is no curve to draw (hidden with one).
    QString placeholderText() const;
    const Sparkline& sparkline() const { return *sparkline_; }
    int downsampleCount() const { return downsampleCount_; }
    int refreshCount() const { return coalescer_.refreshCount(); }
    // Runs a refresh still waiting in the coalescer.
    void flushRefresh() { coalescer_.flush(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    settings::TradingSettingsStore& settings() const;

    std::function<void()> onOpen_;
    session::CapitalTimelineStore& store_;
    Sources sources_;
    widgets::RefreshCoalescer coalescer_;

    widgets::StyledLabel* titleLabel_ = nullptr;
    widgets::StyledLabel* peakLabel_ = nullptr;
    widgets::StyledLabel* captionLabel_ = nullptr;
    widgets::StyledLabel* fillsInLabel_ = nullptr;
    Sparkline* sparkline_ = nullptr;

    session::DeploymentEventList thinnedFrom_;  // the list points_ were made from
    bool hasThinned_ = false;
    std::vector<session::DeploymentEvent> points_;
    std::optional<double> cap_;
    int downsampleCount_ = 0;
};

}  // namespace quillex::charts
