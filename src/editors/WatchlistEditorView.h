#pragma once
// The watchlist editor: a fixed 820 × 620 (less on a screen without room) window-modal sheet in
// which the user adds tickers, removes them one by one or with Delete, replaces the list with a
// preset, and removes every ticker with a reverse split in the last ten years. Each row shows the
// ticker, its company name, badges for the candle history already cached and the reverse-split
// warning.
//
// The list lives in SymbolListStore, which stores it after every change. While locked (a
// backtest runs) the sheet is for review only and closing writes nothing; the lock follows
// setLocked while the sheet is open. The badges are computed on the utility pool whenever the
// sheet opens, the list changes or the cache's entry count moves; only the newest result is
// shown.
#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editors/WatchlistEditorServices.h"
#include "editors/WatchlistPresets.h"
#include "editors/WatchlistRows.h"

class QLabel;
class QLineEdit;
class QListView;
class QMenu;

namespace quillex::session {
class SymbolListStore;
}
namespace quillex::widgets {
class TintedButton;
class StyledLabel;
}  // namespace quillex::widgets

namespace quillex::editors {

class WatchlistRowDelegate;
class WatchlistRowsModel;

class WatchlistEditorView final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 820;
    static constexpr int kHeight = 620;

    struct Options {
        // The shared services when null (made as a child of the sheet).
        WatchlistEditorServices* services = nullptr;
        // Whether the options-friendly preset is offered; the running product when unset.
        std::optional<bool> quillexApp;
    };

    WatchlistEditorView(session::SymbolListStore& store, bool locked, QWidget* parent = nullptr);
    WatchlistEditorView(session::SymbolListStore& store, bool locked, Options options,
                        QWidget* parent = nullptr);
    ~WatchlistEditorView() override;

    bool locked() const { return locked_; }
    void setLocked(bool locked);

    // The sheet's actions, as its controls run them.
    void addTicker();
    void applyPreset(std::size_t presetIndex);
    void removeTicker(const QString& symbol);
    void deleteSelectedRows();
    void removeReverseSplitTickers();
    void finish();  // Done

    // The watchlist symbols with a usable reverse split in the last ten years, in list order.
    const std::vector<std::string>& reverseSplitTickers() const { return reverseSplitTickers_; }
    const std::vector<WatchlistPreset>& presets() const { return presets_; }
    const WatchlistRowsModel& rowsModel() const { return *model_; }
    WatchlistRowDelegate& rowDelegate() const { return *delegate_; }
    QListView& rowsView() const;
    QMenu& presetsMenu() const { return *presetsMenu_; }
    std::optional<QString> errorMessage() const { return errorMessage_; }
    // How many badge jobs were started; the newest one's result is the only one applied.
    std::uint64_t badgeGeneration() const { return badgeGeneration_; }

Q_SIGNALS:
    // A badge job's result was shown (after the rows took it).
    void badgesApplied(std::uint64_t generation);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildInterface();
    void rebuildRows();
    void refreshSplitTexts();
    void refreshFooter();
    void refreshLockedState();
    void setErrorMessage(std::optional<QString> message);
    void startBadgeJob();
    void applyBadges(std::uint64_t generation, WatchlistBadgeTable table);
    WatchlistRow makeRow(const std::string& symbol) const;
    QString splitLineFor(const std::string& symbol) const;

    session::SymbolListStore& store_;
    WatchlistEditorServices* services_;
    bool locked_;
    std::vector<WatchlistPreset> presets_;
    std::optional<QString> errorMessage_;
    std::vector<std::string> reverseSplitTickers_;
    WatchlistBadgeTable badges_;
    std::uint64_t badgeGeneration_ = 0;
    bool shownOnce_ = false;

    WatchlistRowsModel* model_ = nullptr;
    WatchlistRowDelegate* delegate_ = nullptr;
    QListView* rowsView_ = nullptr;
    widgets::StyledLabel* lockBanner_ = nullptr;
    widgets::StyledLabel* subtitle_ = nullptr;
    QLineEdit* tickerField_ = nullptr;
    widgets::TintedButton* addButton_ = nullptr;
    widgets::TintedButton* presetsButton_ = nullptr;
    QMenu* presetsMenu_ = nullptr;
    widgets::StyledLabel* errorLabel_ = nullptr;
    widgets::StyledLabel* countLabel_ = nullptr;
    widgets::TintedButton* reverseSplitButton_ = nullptr;
    widgets::StyledLabel* splitErrorLabel_ = nullptr;
    widgets::TintedButton* doneButton_ = nullptr;
};

}  // namespace quillex::editors
