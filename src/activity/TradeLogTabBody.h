#pragma once
// The "Log" tab of the Trading Activity pane: the closed trades of the snapshot in the order
// picked from its Sort menu, at most 80 rows, with notes on how many were left out. The sorted
// rows are prepared off the main thread, keyed by the snapshot generation and the order; the
// widget only applies them, reusing its row widgets. Outcome labels read the option-hold mode
// when rows are applied and whenever the settings that decide it change.
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "activity/ActivityTabBody.h"
#include "activity/LogSortMode.h"
#include "activity/TradeLogModel.h"
#include "charts/PreparedPanelController.h"
#include "platform/Clock.h"
#include "widgets/StatusBoxes.h"

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace quillex::settings {
class TradingSettingsStore;
}
namespace quillex::widgets {
class ElidedLabel;
class StyledLabel;
}  // namespace quillex::widgets

namespace quillex::activity {

// One closed trade: card and pattern · time on the left, P/L and outcome on the right, on a
// faint rounded fill.
class TradeLogRowView : public widgets::RoundedFillBox {
    Q_OBJECT

public:
    static constexpr int kInset = 12;
    static constexpr qreal kFillOpacity = 0.04;

    explicit TradeLogRowView(QWidget* parent = nullptr);

    void setRow(const TradeLogRow& row, bool optionHoldActive);
    void setOutcome(bool isWin, bool optionHoldActive);

    QLabel* cardLabel() const;
    QLabel* detailLabel() const;
    QLabel* profitLabel() const;
    QLabel* outcomeLabel() const;

private:
    widgets::ElidedLabel* card_;
    widgets::ElidedLabel* detail_;
    widgets::StyledLabel* profit_;
    widgets::StyledLabel* outcome_;
};

class TradeLogTabBody : public ActivityTabBody {
    Q_OBJECT

public:
    static constexpr int kSortMenuMaxWidth = 160;
    static constexpr int kSectionSpacing = 12;
    static constexpr int kRowSpacing = 8;

    // `settings` is the shared store in the application (null watches nothing); `initialSort`
    // is the pane's order, which outlives this body.
    explicit TradeLogTabBody(settings::TradingSettingsStore* settings,
                             LogSortMode initialSort = LogSortMode::bestByCard,
                             QWidget* parent = nullptr,
                             platform::Clock& clock = platform::Clock::shared());

    void setPaneState(const ActivityPaneState& state) override;

    LogSortMode logSort() const { return logSort_; }
    // Sets the order as the menu would, without emitting logSortPicked.
    void setLogSort(LogSortMode mode);
    // Shows a prepared model, reusing the row widgets; the preparation's last step on the
    // main thread (public so benchmarks can time it alone).
    void applyModel(TradeLogModel model);

    // The state and the parts it shows, for the host and the tests.
    const std::optional<TradeLogModel>& model() const { return model_; }
    bool isLoading() const { return controller_->isLoading(); }
    QString taskKey() const { return controller_->key(); }
    std::uint64_t loadToken() const { return controller_->loadToken(); }
    int preparationsOnMainThread() const { return onMainThread_->load(); }
    QComboBox* sortMenu() const { return sortMenu_; }
    QLabel* headingLabel() const;
    QLabel* detailLabel() const;
    QLabel* showingTopNoteLabel() const;
    QLabel* omittedNoteLabel() const;
    QLabel* emptyLabel() const;
    widgets::LoadingBox* loadingBox() const { return loadingBox_; }
    // Rows showing now, and every row widget made so far (they are reused).
    int shownRowCount() const { return shownRows_; }
    int rowWidgetCount() const { return static_cast<int>(rows_.size()); }
    TradeLogRowView* row(int index) const { return rows_[static_cast<std::size_t>(index)]; }

Q_SIGNALS:
    // The user picked an order from the Sort menu; the pane keeps it for the next body.
    void logSortPicked(quillex::activity::LogSortMode mode);

private:
    void startRun();
    void applyMode();
    void refreshOutcomes();
    void updateNotes();
    void updateState();

    LogSortMode logSort_;
    session::ActivityEventList events_;
    std::uint64_t generation_ = 0;
    std::int64_t closedTrades_ = 0;
    bool hasState_ = false;
    std::optional<TradeLogModel> model_;
    std::shared_ptr<std::atomic<int>> onMainThread_ = std::make_shared<std::atomic<int>>(0);
    charts::PreparedPanelController<TradeLogModel>* controller_;

    widgets::StyledLabel* heading_;
    QComboBox* sortMenu_;
    widgets::StyledLabel* detail_;
    widgets::StyledLabel* showingTopNote_;
    widgets::LoadingBox* loadingBox_;
    widgets::StyledLabel* empty_;
    QWidget* rowsHost_;
    QVBoxLayout* rowsLayout_;
    std::vector<TradeLogRowView*> rows_;
    int shownRows_ = 0;
    widgets::StyledLabel* omittedNote_;
};

}  // namespace quillex::activity
