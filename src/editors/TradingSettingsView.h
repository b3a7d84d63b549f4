#pragma once
// The settings sheet: a window-modal dialog over one TradingSettingsDraft, 680 × 820 where the
// window and the screen have room, shorter (down to 480) where they have not, and resizable.
// The
// header shows the "Unsaved" badge, the lock banner and the summary line; a tab bar switches
// between the Trading tab (six section cards in a scroll area) and the Patterns tab (built on
// its first selection); the toolbar holds Undo, "Presets…", Cancel and Save, or Done alone
// while locked.
//
// Every draft change updates the controls and texts in place: an edit creates or destroys no
// widget. Save, Cancel, Done, Escape and the window's close button all end in one finish step
// that runs once: Save and Done (Return) are the only default buttons; Escape is Cancel, or
// Done while locked; closing the window is the draft's disappear rule.
//
// The Patterns tab holds the pattern guide, built the first time the tab is chosen.
//
// Main thread only.
#include <QDialog>
#include <array>

#include "editors/TradingSettingsDraft.h"

class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace quillex::settings {
class TradingSettingsStore;
}
namespace quillex::session {
class SymbolListStore;
}
namespace quillex::runall {
class BacktestRunAllCoordinator;
}
namespace quillex::widgets {
class CapsuleBadge;
class SegmentedControl;
class StyledLabel;
class TintedButton;
}  // namespace quillex::widgets

namespace quillex::editors {

class BacktestOnlySection;
class CapitalSection;
class EntryFiltersSection;
class ExitsSection;
class PatternGuideView;
class SectionCard;
class StrategySection;
class UniverseSection;

class TradingSettingsView : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 680;
    static constexpr int kHeight = 820;
    // The header, the tab bar and the toolbar stay whole above and below a short scrolled page.
    static constexpr int kMinimumHeight = 480;

    enum class Section { strategy, universe, capital, backtestOnly, exits, entryFilters };
    enum class Tab { trading, patterns };
    enum class Finish { save, cancel, done, close };

    // The stores (and the coordinator, when given) must outlive the sheet. The sheet takes the
    // store's settings as its draft and baseline at once. Without a coordinator the lock banner
    // reads as if no backtest ran.
    TradingSettingsView(settings::TradingSettingsStore& settings,
                        session::SymbolListStore& symbolList,
                        const runall::BacktestRunAllCoordinator* runAll, bool locked,
                        QWidget* parent = nullptr);
    ~TradingSettingsView() override;

    TradingSettingsDraft& draft() { return *draft_; }
    const TradingSettingsDraft& draft() const { return *draft_; }

    // The lock is re-evaluated while the sheet is open (a run starts or ends): toolbar,
    // banner, badge and enabled states follow; draft and baseline stay.
    void setLocked(bool locked);
    bool isLocked() const { return draft_->locked(); }

    void selectTab(Tab tab);
    Tab selectedTab() const { return selectedTab_; }
    // The Patterns tab's page, nullptr until it is first selected.
    QWidget* patternsPage() const { return patternsPage_; }

    // Whether Save, Cancel, Done or closing has run.
    bool hasFinished() const { return finished_; }
    // The way the sheet finished, when it has.
    Finish finishedBy() const { return finishedBy_; }

    SectionCard* sectionCard(Section section) const;
    StrategySection* strategySection() const { return strategy_; }
    UniverseSection* universeSection() const { return universe_; }
    CapitalSection* capitalSection() const { return capital_; }
    BacktestOnlySection* backtestOnlySection() const { return backtestOnly_; }
    ExitsSection* exitsSection() const { return exits_; }
    EntryFiltersSection* entryFiltersSection() const { return entryFilters_; }
    // nullptr until the Patterns tab is first chosen.
    PatternGuideView* patternGuide() const { return patternGuide_; }

    widgets::CapsuleBadge* unsavedBadge() const { return unsavedBadge_; }
    widgets::StyledLabel* lockBanner() const { return lockBanner_; }
    widgets::StyledLabel* summaryLabel() const { return summary_; }
    widgets::SegmentedControl* tabBar() const { return tabBar_; }
    QPushButton* undoButton() const { return undo_; }
    QPushButton* presetsButton() const { return presets_; }
    QPushButton* cancelButton() const { return cancel_; }
    widgets::TintedButton* saveButton() const { return save_; }
    widgets::TintedButton* doneButton() const { return done_; }
    bool showCapFlow() const { return showCapFlow_; }

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildTradingPage();
    QWidget* buildToolbar();
    void buildPatternsPage();
    void syncAll();
    void syncFrame();
    void syncPatternGuide();
    void finish(Finish how);

    settings::TradingSettingsStore& settings_;
    session::SymbolListStore& symbolList_;
    const runall::BacktestRunAllCoordinator* runAll_;
    TradingSettingsDraft* draft_;
    Tab selectedTab_ = Tab::trading;
    bool showCapFlow_ = false;
    bool finished_ = false;
    Finish finishedBy_ = Finish::close;

    widgets::CapsuleBadge* unsavedBadge_ = nullptr;
    widgets::StyledLabel* lockBanner_ = nullptr;
    widgets::StyledLabel* summary_ = nullptr;
    widgets::SegmentedControl* tabBar_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QScrollArea* patternsScroll_ = nullptr;
    QWidget* patternsPage_ = nullptr;
    std::array<SectionCard*, 6> cards_{};
    StrategySection* strategy_ = nullptr;
    UniverseSection* universe_ = nullptr;
    CapitalSection* capital_ = nullptr;
    BacktestOnlySection* backtestOnly_ = nullptr;
    ExitsSection* exits_ = nullptr;
    EntryFiltersSection* entryFilters_ = nullptr;
    PatternGuideView* patternGuide_ = nullptr;
    QPushButton* undo_ = nullptr;
    QPushButton* presets_ = nullptr;
    QPushButton* cancel_ = nullptr;
    widgets::TintedButton* save_ = nullptr;
    widgets::TintedButton* done_ = nullptr;
};

// What the dashboard's settings action does: builds the sheet over the application's stores,
// locked while the coordinator runs Run All or a card backtest, shows it window-modal over
// `parent` and keeps the lock following the coordinator while it is open. The sheet deletes
// itself when it closes.
TradingSettingsView* presentTradingSettingsSheet(QWidget* parent,
                                                 settings::TradingSettingsStore& settings,
                                                 session::SymbolListStore& symbolList,
                                                 runall::BacktestRunAllCoordinator& runAll);

}  // namespace quillex::editors
