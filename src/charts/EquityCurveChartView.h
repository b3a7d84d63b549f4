#pragma once
// The equity panel of the trading-activity window: cumulative realized P/L of an activity
// list over time, in dollars or as percent return on a capital basis, with the buy-and-hold
// benchmark beside the return curve.
//
// The host hands in the store's shared immutable list. A text key fingerprints the input and
// the capital basis; a new key starts the panel's preparation (PreparedPanelController): after
// the wait the main thread looks the key up in the shared curve cache and shows a hit at once;
// on a miss the curve is prepared on the utility pool from values captured on the main thread
// (the basis included, so the curve always matches the key it is cached under) and is cached
// and shown when it comes back still current. The benchmark loads through its own seam and
// token, only in the return scale.
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capital/EquityCapitalBasis.h"
#include "capital/EquityCurvePoints.h"
#include "capital/PreparedEquityCurve.h"
#include "charts/EquityCurveTexts.h"
#include "charts/PreparedPanelController.h"
#include "marketdata/BenchmarkIndexCurve.h"
#include "session/ActivityMode.h"
#include "session/SessionActivityStore.h"

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace quillex::platform {
class Clock;
}
namespace quillex::session {
class CapitalTimelineStore;
}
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

// What a finished preparation hands back to the main thread.
struct EquityCurvePreparationOutcome {
    std::shared_ptr<const capital::PreparedEquityCurve> curve;  // null: too few points
    std::string key;
    bool computed = false;  // prepared now, not taken from the cache
};

class EquityCurveChartView : public QWidget {
    Q_OBJECT

public:
    // Blocks its (pool) thread until the benchmark is served or has failed.
    using BenchmarkLoader = std::function<marketdata::BenchmarkIndexCurve::LoadResult(
        double start, double end, double strategyFinalReturnPercent,
        double strategyLowPointReturnPercent)>;

    struct Environment {
        settings::TradingSettingsStore* settings = nullptr;  // the shared store
        session::CapitalTimelineStore* timeline = nullptr;   // the shared store
        platform::Clock* clock = nullptr;                    // Clock::shared()
        BenchmarkLoader benchmarkLoader;                     // BenchmarkIndexCurve::load
    };

    static constexpr int kChartHeight = 240;
    static constexpr int kCompactChartHeight = 140;
    static constexpr int kSpacing = 10;
    static constexpr int kCompactSpacing = 6;
    static constexpr int kEmptyPadding = 12;
    static constexpr int kCompactEmptyPadding = 8;
    static constexpr int kStatSpacing = 16;
    static constexpr int kChipSpacing = 12;
    static constexpr double kUnrealizedSymbolSize = 52;
    static constexpr double kCompactUnrealizedSymbolSize = 36;
    static constexpr double kAreaTopOpacity = 0.28;
    static constexpr double kAreaBottomOpacity = 0.03;

    EquityCurveChartView(bool compact, bool showTitle, QWidget* parent = nullptr);
    EquityCurveChartView(bool compact, bool showTitle, Environment environment,
                         QWidget* parent = nullptr);
    ~EquityCurveChartView() override;

    // The events (null reads as none), the open positions' unrealized P/L and the source.
    void setInput(session::ActivityEventList events, double unrealizedPnL,
                  session::ActivityMode mode);

    bool compact() const { return compact_; }
    bool showTitle() const { return showTitle_; }
    double unrealizedPnL() const { return unrealizedPnL_; }
    session::ActivityMode activityMode() const { return mode_; }

    // ---- State ------------------------------------------------------------------------------
    const std::shared_ptr<const capital::PreparedEquityCurve>& prepared() const {
        return prepared_;
    }
    const std::vector<signals::EquityCurvePoint>& chartPoints() const { return chartPoints_; }
    const std::optional<capital::EquityCurveStats>& chartStats() const { return chartStats_; }
    bool isLoading() const { return isLoading_; }
    std::uint64_t loadToken() const { return controller_->loadToken(); }
    capital::EquityCurveYAxisMode yAxisMode() const { return yAxisMode_; }
    // The scale picker's write; a change re-derives the series and loads or clears the
    // benchmark.
    void setYAxisMode(capital::EquityCurveYAxisMode mode);
    const std::vector<marketdata::BenchmarkIndexSeries>& benchmarkSeries() const {
        return benchmarkSeries_;
    }
    const std::vector<marketdata::BenchmarkComparison>& benchmarkComparisons() const {
        return benchmarkComparisons_;
    }
    const std::map<std::string, std::vector<signals::EquityCurvePoint>>& alignedBenchmarkPoints()
        const {
        return alignedBenchmarkPoints_;
    }
    std::uint64_t benchmarkLoadToken() const { return benchmarkLoadToken_; }

    // The key of the current input and basis.
    std::string preparationKey() const;
    // The basis the settings and the capital timeline give for the current source.
    std::optional<capital::EquityCapitalBasis> currentCapitalBasis() const;
    // Preparations this panel computed (cache hits not counted).
    int computedPreparationCount() const { return computedCount_; }

    // ---- Parts, for tests -------------------------------------------------------------------
    QWidget* headerRow() const { return header_; }
    widgets::StyledLabel* titleLabel() const { return title_; }
    widgets::StyledLabel* headerValueLabel() const { return headerValue_; }
    QWidget* scalePicker() const { return picker_; }
    QAbstractButton* scaleButton(capital::EquityCurveYAxisMode mode) const;
    widgets::LoadingBox* loadingBox() const { return loadingBox_; }
    widgets::EmptyBox* emptyBox() const { return emptyBox_; }
    QWidget* chartBlock() const { return chartBlock_; }
    ChartPlot* plot() const { return plot_; }
    QWidget* statisticsRow() const { return statsRow_; }
    widgets::StatTile* statCell(int index) const { return statCells_[index]; }
    widgets::StyledLabel* unrealizedNote() const { return unrealizedNote_; }
    QWidget* chipsRow() const { return chipsRow_; }
    std::vector<QWidget*> chips() const { return chips_; }
    widgets::StyledLabel* caption() const { return caption_; }

    QColor toneColor(EquityTone tone) const;

private:
    struct PreparationInput;
    struct PreparationSlot;

    void updateKey();
    std::optional<EquityCurvePreparationOutcome> lookUpOrCapture();
    void publish(EquityCurvePreparationOutcome outcome);
    void applyPreparedCurve(std::shared_ptr<const capital::PreparedEquityCurve> curve);
    void applyChartSeries(capital::EquityCurveYAxisMode mode);
    void scaleChanged();
    void loadBenchmark();
    void clearBenchmark();
    void setLoading(bool loading);

    void buildLayout();
    void refreshView();
    void rebuildChart();
    void rebuildChips();

    bool compact_;
    bool showTitle_;
    settings::TradingSettingsStore& settings_;
    session::CapitalTimelineStore& timeline_;
    platform::Clock& clock_;
    BenchmarkLoader benchmarkLoader_;

    session::ActivityEventList events_;
    double unrealizedPnL_ = 0;
    session::ActivityMode mode_ = session::ActivityMode::backtest;
    bool hasInput_ = false;

    std::shared_ptr<const capital::PreparedEquityCurve> prepared_;
    std::vector<signals::EquityCurvePoint> chartPoints_;
    std::optional<capital::EquityCurveStats> chartStats_;
    bool isLoading_ = false;
    capital::EquityCurveYAxisMode yAxisMode_ = capital::EquityCurveYAxisMode::returnOnCapital;
    std::vector<marketdata::BenchmarkIndexSeries> benchmarkSeries_;
    std::vector<marketdata::BenchmarkComparison> benchmarkComparisons_;
    std::map<std::string, std::vector<signals::EquityCurvePoint>> alignedBenchmarkPoints_;
    std::uint64_t benchmarkLoadToken_ = 0;
    int computedCount_ = 0;

    std::shared_ptr<PreparationSlot> slot_;
    PreparedPanelController<EquityCurvePreparationOutcome>* controller_ = nullptr;

    QVBoxLayout* layout_ = nullptr;
    QWidget* header_ = nullptr;
    widgets::StyledLabel* title_ = nullptr;
    widgets::StyledLabel* headerValue_ = nullptr;
    QWidget* picker_ = nullptr;
    QButtonGroup* pickerGroup_ = nullptr;
    widgets::LoadingBox* loadingBox_ = nullptr;
    widgets::EmptyBox* emptyBox_ = nullptr;
    QWidget* chartBlock_ = nullptr;
    QVBoxLayout* chartLayout_ = nullptr;
    ChartPlot* plot_ = nullptr;
    bool chartDirty_ = true;
    QWidget* statsRow_ = nullptr;
    widgets::StatTile* statCells_[3] = {};
    widgets::StyledLabel* unrealizedNote_ = nullptr;
    QWidget* chipsRow_ = nullptr;
    QHBoxLayout* chipsLayout_ = nullptr;
    std::vector<QWidget*> chips_;
    bool chipsDirty_ = true;
    widgets::StyledLabel* caption_ = nullptr;
};

}  // namespace quillex::charts
