#pragma once
// The saved-runs list of the activity window's Runs tab: a header with the count, filters,
// sort order and re-read button, the lock line while a backtest runs, and one card per run
// with its figures, "Use settings" (confirmed in a dialog, then applied) and "Open log".
// Reloads the history each time it is shown. Main thread.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "activity/RunHistoryPresentation.h"
#include "runall/BacktestRunHistoryEntry.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QMessageBox;
class QProgressBar;
class QVBoxLayout;

namespace quillex::platform {
class DesktopOpener;
}
namespace quillex::settings {
class TradingSettingsStore;
}
namespace quillex::runall {
class BacktestRunAllCoordinator;
class BacktestRunHistoryStore;
}  // namespace quillex::runall

namespace quillex::activity {

class BacktestRunHistoryView final : public QWidget {
    Q_OBJECT

public:
    using SortOrder = RunHistorySortOrder;

    // Null members mean the application's shared ones; an empty liveSessionActive reads the
    // shared live-session store.
    struct Services {
        runall::BacktestRunHistoryStore* store = nullptr;
        runall::BacktestRunAllCoordinator* coordinator = nullptr;
        settings::TradingSettingsStore* settings = nullptr;
        platform::DesktopOpener* opener = nullptr;
        std::function<bool()> liveSessionActive;
    };

    explicit BacktestRunHistoryView(QWidget* parent = nullptr);
    explicit BacktestRunHistoryView(Services services, QWidget* parent = nullptr);
    ~BacktestRunHistoryView() override;

    bool isLocked() const;
    std::string lockMessage() const;
    std::vector<runall::BacktestRunHistoryEntry> visibleEntries() const;

    void setSortOrder(SortOrder order);
    void setShowCancelled(bool show);
    void setShowSingleCard(bool show);
    SortOrder sortOrder() const { return filter_.order; }

    // "Use settings" on a run: opens the confirmation (non-blocking).
    void requestUse(const runall::BacktestRunHistoryEntry& run);
    // The confirmation's "Replace current settings".
    void applyRunSettings(const runall::BacktestRunHistoryEntry& run);
    // "Open log": the text report when it exists, else the JSON file.
    void openLog(const runall::BacktestRunHistoryEntry& run);

    const std::optional<runall::BacktestRunHistoryEntry>& pendingUse() const { return pendingUse_; }
    const std::optional<std::string>& appliedID() const { return appliedID_; }
    const std::optional<std::string>& useError() const { return useError_; }
    // The open confirmation or alert, if any (tests).
    QMessageBox* confirmation() const { return confirmation_; }
    QMessageBox* errorAlert() const { return errorAlert_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void refreshLock();
    QWidget* makeCard(const runall::BacktestRunHistoryEntry& run);

    Services services_;
    RunHistoryFilter filter_;
    std::optional<runall::BacktestRunHistoryEntry> pendingUse_;
    std::optional<std::string> appliedID_;
    std::optional<std::string> useError_;

    QLabel* count_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QCheckBox* cancelledBox_ = nullptr;
    QCheckBox* singleCardBox_ = nullptr;
    QComboBox* sortPicker_ = nullptr;
    QWidget* lockRow_ = nullptr;
    QLabel* lockText_ = nullptr;
    QLabel* empty_ = nullptr;
    QVBoxLayout* cards_ = nullptr;
    QMessageBox* confirmation_ = nullptr;
    QMessageBox* errorAlert_ = nullptr;
};

}  // namespace quillex::activity
