#pragma once
// One compounding snapshot drawn as the compounding picture (chips, where the profit and loss
// went, the cap and per-trade notional over time) or as the year-end tax picture (chips, the
// profit and tax bars per calendar year and one line per year). Without anything to draw it
// shows the compounding status line, refreshed (coalesced) while the Run All coordinator or
// the compounding settings change.
//
// The chart data is prepared once per snapshot; switching the mode rebuilds only the content.
// Main thread.
#include <QGroupBox>
#include <QPointer>
#include <vector>

#include "charts/CompoundTaxChartData.h"
#include "charts/CompoundingStatusLine.h"
#include "widgets/RefreshCoalescer.h"

class QVBoxLayout;

namespace quillex::platform {
class Clock;
}
namespace quillex::settings {
class TradingSettingsStore;
}
namespace quillex::widgets {
class StatTile;
class StyledLabel;
}  // namespace quillex::widgets

namespace quillex::charts {

class ChartPlot;
class PlSplitBar;

// Where the status line reads from; null stands for the process-wide instance.
struct CompoundTaxStatusSources {
    const runall::BacktestRunAllCoordinator* coordinator = nullptr;
    const settings::TradingSettingsStore* settings = nullptr;
    platform::Clock* clock = nullptr;
};

class CompoundTaxChartView : public QGroupBox {
    Q_OBJECT

public:
    static constexpr int kBlockSpacing = 16;
    static constexpr int kChipSpacing = 10;
    static constexpr int kSectionSpacing = 8;
    static constexpr int kLegendSpacing = 14;
    static constexpr int kLegendDotSize = 8;
    static constexpr int kLegendDotGap = 5;
    static constexpr int kCapChartHeight = 200;
    static constexpr int kNotionalChartHeight = 180;
    static constexpr int kTaxChartHeight = 300;
    static constexpr int kYearFieldWidth = 44;
    static constexpr int kStatusMargin = 12;

    CompoundTaxChartView(OptionalCompoundingSnapshot snapshot, CompoundTaxChartMode mode,
                         CompoundTaxStatusSources sources = {}, QWidget* parent = nullptr);
    ~CompoundTaxChartView() override;

    void setSnapshot(OptionalCompoundingSnapshot snapshot);
    void setMode(CompoundTaxChartMode mode);

    const OptionalCompoundingSnapshot& snapshot() const { return snapshot_; }
    CompoundTaxChartMode mode() const { return mode_; }
    const CompoundTaxChartData& data() const { return data_; }

    // Whether the mode's content shows (else the status line does).
    bool showsContent() const;
    // The status line shown; empty while content shows.
    QString statusText() const;
    const widgets::RefreshCoalescer& statusRefresh() const { return statusRefresh_; }

    // Parts of the content, for tests and hosts; null when not shown.
    std::vector<widgets::StatTile*> chips() const;
    PlSplitBar* splitBar() const;
    ChartPlot* capChart() const;
    ChartPlot* notionalChart() const;
    ChartPlot* taxChart() const;
    // A text of the content by its name ("net", "explanation", "cashCaption", "taxTabHint",
    // "taxTitle", "taxCaption", "taxMessage"); null when not shown.
    widgets::StyledLabel* text(const char* name) const;
    // One line per year of the tax content: its texts left to right.
    std::vector<QStringList> yearLines() const;

private:
    void rebuild();
    void refreshStatus();
    void statusSourceChanged();
    QWidget* buildCompoundContent();
    QWidget* buildTaxContent();
    QWidget* chipRow(QWidget* parent, bool taxChips);
    QWidget* splitBlock(QWidget* parent);
    QWidget* capChartBlock(QWidget* parent);
    QWidget* notionalChartBlock(QWidget* parent);
    QWidget* yearlySection(QWidget* parent);

    OptionalCompoundingSnapshot snapshot_;
    CompoundTaxChartMode mode_;
    CompoundTaxChartData data_;
    const runall::BacktestRunAllCoordinator& coordinator_;
    const settings::TradingSettingsStore& settings_;
    widgets::RefreshCoalescer statusRefresh_;
    QVBoxLayout* frame_ = nullptr;
    QPointer<widgets::StyledLabel> status_;
    QPointer<QWidget> content_;
};

}  // namespace quillex::charts
