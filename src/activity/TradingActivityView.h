#pragma once
// The Trading Activity pane beside the card grid: a header, a bar of ten tabs, Run All's
// banner, the tab area and a footer with the run-log actions. It shows the backtest events
// through a frozen snapshot (ActivitySnapshotController) and hosts the chart views, the
// capital timeline and the saved-runs list.
//
// The tab area is a stacked widget switched only when its content kind changes. A hosted view
// or tab body is made when its tab is chosen and deleted when it is left, so each visit starts
// fresh; it gets new input only when a value changed. Tab bodies get one ActivityPaneState per
// event-loop turn, the visible one only. Header, banners and footer follow the stores through a
// RefreshCoalescer; the footer names the shown run's log as the coordinator reports it (no
// look at the disk). Main thread.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "activity/ActivityPaneState.h"
#include "activity/ActivityPaneTexts.h"
#include "activity/ActivitySnapshotController.h"
#include "activity/ActivityTabBody.h"
#include "activity/BacktestRunHistoryView.h"
#include "activity/LogSortMode.h"
#include "activity/RunLogFolderChooser.h"
#include "session/ActivityMode.h"

class QLabel;
class QMenu;
class QProgressBar;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace quillex::platform {
class Clock;
class DesktopOpener;
}  // namespace quillex::platform
namespace quillex::settings {
class TradingSettingsStore;
}
namespace quillex::capital {
class BacktestCompoundingState;
}
namespace quillex::session {
class CapitalTimelineStore;
class DeployedCapitalStore;
class LiveSessionStore;
class SessionActivityStore;
}  // namespace quillex::session
namespace quillex::runall {
class BacktestRunAllCoordinator;
}
namespace quillex::charts {
class EquityCurveChartView;
}
namespace quillex::widgets {
class BusySpinner;
class ElidedLabel;
class RefreshCoalescer;
class SegmentedControl;
class StyledLabel;
class TintedButton;
}  // namespace quillex::widgets

namespace quillex::activity {

// What the pane uses without observing it as a creator argument; null or empty members mean
// the application's own.
struct TradingActivitySources {
    settings::TradingSettingsStore* settings = nullptr;
    capital::BacktestCompoundingState* compounding = nullptr;
    platform::Clock* clock = nullptr;
    platform::DesktopOpener* opener = nullptr;
    ActivitySnapshotController::Executor executor;  // the utility pool
    std::function<void()> syncDeployedCapital;      // engine::syncDeployedCapitalFromBots
    RunLogFolderChooser folderChooser;              // the folder dialog
    BacktestRunHistoryView::Services runHistory;    // the Runs tab's
};

class TradingActivityView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPadding = 14;
    static constexpr int kProgressWidth = 160;
    static constexpr int kTabSegmentPadding = 8;

    // The creator's nine inputs (the split view passes initialTab 0, liveSessionActive false,
    // testModeActive true, embedded true and the shared stores).
    TradingActivityView(session::SessionActivityStore& store,
                        session::LiveSessionStore& liveSession,
                        session::DeployedCapitalStore& deployedCapital, int initialTab,
                        bool liveSessionActive, bool testModeActive, bool embedded,
                        runall::BacktestRunAllCoordinator& runAllCoordinator,
                        session::CapitalTimelineStore& capitalTimeline,
                        TradingActivitySources sources = {}, QWidget* parent = nullptr);
    ~TradingActivityView() override;

    int initialTab() const { return initialTab_; }
    bool liveSessionActive() const { return liveSessionActive_; }
    bool testModeActive() const { return testModeActive_; }
    bool embedded() const { return embedded_; }
    session::ActivityMode activityMode() const { return mode_; }

    int selectedTab() const { return selectedTab_; }
    // As a click on the tab's segment.
    void selectTab(int tab);
    bool timelineShowAllSymbols() const { return timelineShowAllSymbols_; }

    ActivitySnapshotController& snapshot() { return *controller_; }
    const ActivitySnapshotController& snapshot() const { return *controller_; }
    bool isRunAllBusy() const;
    // The pane's activitySummary; nothing while a large list waits for its first snapshot.
    std::optional<session::SessionActivitySummary> activitySummary() const;
    TabAreaContent tabAreaContent() const { return content_; }

    // Runs a waiting header, banner and footer refresh now.
    void flushRefresh();
    int chromeRefreshCount() const;

    // Parts, for tests and the split view.
    widgets::SegmentedControl* tabBar() const { return tabBar_; }
    QStackedWidget* tabArea() const { return stack_; }
    // The hosted view, tab body or capital timeline view shown now; null otherwise.
    QWidget* hostedView() const { return hosted_; }
    ActivityTabBody* tabBody() const { return body_; }
    QString headerBadgeText() const;
    QString headerSubtitleText() const;
    // The line about the last Run All's cards without history; empty while none is shown.
    QString missingHistoryText() const;
    QWidget* runAllBanner() const { return banner_; }
    QProgressBar* runAllProgress() const { return bannerProgress_; }
    QString runAllTitleText() const;
    QString runAllDetailText() const;
    QWidget* previewBanner() const { return preview_; }
    QString previewTitleText() const;
    widgets::BusySpinner* previewSpinner() const { return previewSpinner_; }
    widgets::TintedButton* refreshNowButton() const { return refreshNow_; }
    QString preparingCountText() const;
    QString emptyTitleText() const;
    QString emptyMessageText() const;
    QString footerText() const;
    widgets::TintedButton* logsButton() const { return logs_; }
    QMenu* logsMenu() const { return logsMenu_; }
    // Pane states handed to tab bodies so far, and the last one.
    int paneStatePushCount() const { return pushCount_; }
    const ActivityPaneState& lastPaneState() const { return lastState_; }

    // The Logs menu's two items, over the shown run's log.
    void revealShownRunLog();
    void saveLogs();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private Q_SLOTS:
    void onRunAllChanged();

private:
    enum class HostedKind { none, body, equity, outcomes, duration, compoundTax, other };

    void build();
    QWidget* buildHeader();
    QWidget* buildBanner();
    QWidget* buildPreparing();
    QWidget* buildEmpty();
    QWidget* buildScroll();
    QWidget* buildFooter();

    void appear();
    void runAllInputsChanged();
    void refreshChrome();
    void updateTabArea();
    void replaceHosted(QWidget* view, HostedKind kind);
    QWidget* makeEventTab(int tab);
    QWidget* makeRunLevelTab(int tab);
    void feedHosted();
    void schedulePanePush();
    void pushPaneState();
    std::shared_ptr<const capital::BacktestCompoundingSnapshot> compoundingSnapshot();
    settings::TradingSettingsStore& settings() const;
    platform::Clock& clock() const;
    platform::DesktopOpener& opener() const;

    session::SessionActivityStore& store_;
    session::LiveSessionStore& liveSession_;
    session::DeployedCapitalStore& deployed_;
    LogSortMode logSort_ = LogSortMode::bestByCard;  // outlives the Log tab's bodies
    int initialTab_;
    bool liveSessionActive_;
    bool testModeActive_;
    bool embedded_;
    runall::BacktestRunAllCoordinator& coordinator_;
    session::CapitalTimelineStore& timeline_;
    TradingActivitySources sources_;

    int selectedTab_ = summaryTab;
    session::ActivityMode mode_ = session::ActivityMode::live;
    bool timelineShowAllSymbols_ = false;
    std::unique_ptr<ActivitySnapshotController> controller_;
    std::unique_ptr<widgets::RefreshCoalescer> coalescer_;

    // What the tab area shows, and for which tab it was built.
    TabAreaContent content_ = TabAreaContent::empty;
    bool contentBuilt_ = false;
    int builtTab_ = -1;
    QPointer<QWidget> hosted_;
    QPointer<ActivityTabBody> body_;
    HostedKind hostedKind_ = HostedKind::none;
    charts::EquityCurveChartView* equity_ = nullptr;  // inside the Equity tab's group box
    // The inputs the hosted view was last given.
    session::ActivityEventList fedEvents_;
    double fedUnrealized_ = 0;
    std::shared_ptr<const capital::BacktestCompoundingSnapshot> fedSnapshot_;
    bool fedSnapshotSet_ = false;

    std::shared_ptr<const capital::BacktestCompoundingSnapshot> compounding_;
    bool compoundingDirty_ = true;

    bool pushQueued_ = false;
    int pushCount_ = 0;
    ActivityPaneState lastState_;

    widgets::StyledLabel* title_ = nullptr;
    widgets::ElidedLabel* badge_ = nullptr;
    widgets::StyledLabel* subtitle_ = nullptr;
    widgets::StyledLabel* missingHistory_ = nullptr;
    widgets::SegmentedControl* tabBar_ = nullptr;
    QWidget* banner_ = nullptr;
    QProgressBar* bannerProgress_ = nullptr;
    widgets::ElidedLabel* bannerTitle_ = nullptr;
    widgets::StyledLabel* bannerDetail_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* preparingPage_ = nullptr;
    widgets::StyledLabel* preparingCount_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    widgets::StyledLabel* emptyTitle_ = nullptr;
    widgets::StyledLabel* emptyMessage_ = nullptr;
    QWidget* timelinePage_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* scrollColumn_ = nullptr;
    QWidget* preview_ = nullptr;
    widgets::BusySpinner* previewSpinner_ = nullptr;
    widgets::StyledLabel* previewTitle_ = nullptr;
    widgets::TintedButton* refreshNow_ = nullptr;
    widgets::StyledLabel* footer_ = nullptr;
    widgets::TintedButton* logs_ = nullptr;
    QMenu* logsMenu_ = nullptr;
};

}  // namespace quillex::activity
