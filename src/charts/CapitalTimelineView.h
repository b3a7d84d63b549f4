#pragma once
// How much cash running every bot together would have needed: the portfolio's peak deployed
// capital of the last backtests, its curve, the cap or compounding context, the worst case and
// each card's peak, with Run All's progress while it runs. The sheet form has a header with
// "Done" and a footer line; the embedded form is the scroll area alone.
//
// Every store notification goes through a RefreshCoalescer (at most 10 refreshes a second);
// a refresh recomputes capitalTimelineModel and changes labels in place. The deployed chart
// gets new input only for a new merged list (pointer), title or snapshot; card rows are
// rebuilt only for a new card list, reusing the row widgets.
//
// The compounding state is written on a worker during pass 2 and single-card replays, so its
// snapshot is read only while no writer can run (Run All idle, no card replay); otherwise the
// view shows none until the run finishes.
#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "charts/CapitalTimelineModel.h"
#include "platform/Clock.h"

class QLabel;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace quillex::session {
class CapitalTimelineStore;
class SymbolListStore;
}  // namespace quillex::session
namespace quillex::runall {
class BacktestRunAllCoordinator;
}
namespace quillex::settings {
class TradingSettingsStore;
}
namespace quillex::capital {
class BacktestCompoundingState;
}
namespace quillex::widgets {
class StyledLabel;
class EmptyBox;
class RefreshCoalescer;
class TintedButton;
}  // namespace quillex::widgets

namespace quillex::charts {

class PortfolioDeployedChart;
class PerTradeSizeChart;
class CapitalCapTwoPassFlowchartView;
class PeakByCardRowView;

// What the view reads without observing; null members mean the shared instances.
struct CapitalTimelineSources {
    settings::TradingSettingsStore* settings = nullptr;
    capital::BacktestCompoundingState* compounding = nullptr;
    session::SymbolListStore* symbols = nullptr;
    platform::Clock* clock = nullptr;
    std::optional<QTimeZone> zone;  // none: the system zone
};

// The one adapter from the stores to the model's inputs (main thread).
CapitalTimelineInputs readCapitalTimelineInputs(
    const session::CapitalTimelineStore& store,
    const runall::BacktestRunAllCoordinator& coordinator, const CapitalTimelineSources& sources);

class CapitalTimelineView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 720;
    // "Peak by card" rows made per turn of the event loop.
    static constexpr std::size_t kRowsPerTurn = 24;
    static constexpr int kMinimumHeight = 520;
    static constexpr int kPreferredSheetWidth = 960;
    static constexpr int kSheetWindowMargin = 24;
    // The sheet's opening size over the parent's window.
    static QSize sheetSizeWithin(const QWidget* parent);

    CapitalTimelineView(session::CapitalTimelineStore& store,
                        runall::BacktestRunAllCoordinator& coordinator, bool liveSessionActive,
                        bool showsChrome, CapitalTimelineSources sources = {},
                        QWidget* parent = nullptr);
    ~CapitalTimelineView() override;

    bool showsChrome() const { return showsChrome_; }
    bool liveSessionActive() const { return liveSessionActive_; }
    int selectedTab() const { return selectedTab_; }
    const CapitalTimelineModel& model() const { return model_; }

    // Runs a coalesced refresh now.
    void flushRefresh();
    int refreshCount() const;
    int chartInputCount() const { return chartInputs_; }
    int rowWidgetsCreated() const { return rowsCreated_; }

    // Parts, for tests and the sheet.
    QScrollArea* scrollArea() const { return scroll_; }
    widgets::TintedButton* doneButton() const { return done_; }
    QLabel* footerLabel() const;
    PortfolioDeployedChart* deployedChart() const { return deployedChart_; }
    PerTradeSizeChart* perTradeChart() const { return perTradeChart_; }
    CapitalCapTwoPassFlowchartView* flowchart() const { return flowchart_; }
    int visibleCardRows() const;
    const PeakByCardRowView* cardRow(int index) const;

Q_SIGNALS:
    void doneRequested();

private Q_SLOTS:
    void requestRefresh();

private:
    void build();
    void refresh();
    void applyRows(const session::CardTimelineList& cards, const QTimeZone& zone,
                   const QLocale& locale);

    session::CapitalTimelineStore& store_;
    runall::BacktestRunAllCoordinator& coordinator_;
    bool liveSessionActive_;
    bool showsChrome_;
    int selectedTab_ = 0;
    CapitalTimelineSources sources_;
    std::unique_ptr<widgets::RefreshCoalescer> coalescer_;
    CapitalTimelineModel model_;

    QScrollArea* scroll_ = nullptr;
    widgets::TintedButton* done_ = nullptr;
    widgets::StyledLabel* footer_ = nullptr;
    widgets::StyledLabel* runNote_ = nullptr;
    QWidget* progressBlock_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    widgets::StyledLabel* progressCaption_ = nullptr;
    widgets::StyledLabel* progressNote_ = nullptr;
    QWidget* peakGroup_ = nullptr;
    widgets::StyledLabel* peakFigure_ = nullptr;
    widgets::StyledLabel* peakDetail_ = nullptr;
    QVBoxLayout* contextColumn_ = nullptr;
    CapitalCapTwoPassFlowchartView* flowchart_ = nullptr;
    widgets::StyledLabel* contextCaption_ = nullptr;
    widgets::StyledLabel* worstCase_ = nullptr;
    widgets::EmptyBox* empty_ = nullptr;
    QWidget* chartColumn_ = nullptr;
    PortfolioDeployedChart* deployedChart_ = nullptr;
    widgets::StyledLabel* previewCaption_ = nullptr;
    QWidget* perTradeColumn_ = nullptr;
    PerTradeSizeChart* perTradeChart_ = nullptr;
    QWidget* cardList_ = nullptr;
    QVBoxLayout* rowsColumn_ = nullptr;
    std::vector<PeakByCardRowView*> rows_;
    bool moreRowsScheduled_ = false;

    session::DeploymentEventList chartEvents_;
    std::optional<capital::BacktestCompoundingSnapshot> chartSnapshot_;
    bool chartSnapshotSet_ = false;
    std::optional<capital::BacktestCompoundingSnapshot> perTradeSnapshot_;
    session::CardTimelineList shownCards_;
    bool cardsShown_ = false;
    int chartInputs_ = 0;
    int rowsCreated_ = 0;
};

// One "Peak by card" row: symbol over granularity on the left, the peak over its date on the
// right, on a faint rounded fill.
class PeakByCardRowView : public QWidget {
    Q_OBJECT

public:
    explicit PeakByCardRowView(QWidget* parent = nullptr);
    void setRow(const PeakByCardRow& row);
    QString symbolText() const;
    QString granularityText() const;
    QString peakText() const;
    QString dateText() const;  // empty without a date
    bool dateVisible() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    widgets::StyledLabel* symbol_ = nullptr;
    widgets::StyledLabel* granularity_ = nullptr;
    widgets::StyledLabel* peak_ = nullptr;
    widgets::StyledLabel* date_ = nullptr;
};

// The sheet: the view with its header and footer in a window-modal dialog of at least
// 720 × 520 over the shared stores; "Done" (Return) accepts it. Shown with open(); deleted on
// close.
QDialog* presentCapitalTimelineSheet(QWidget* parent);
// The same over given stores.
QDialog* presentCapitalTimelineSheet(QWidget* parent, session::CapitalTimelineStore& store,
                                     runall::BacktestRunAllCoordinator& coordinator,
                                     CapitalTimelineSources sources = {});

}  // namespace quillex::charts
