/*
 * Builds the settings dialog around one draft and keeps its widgets showing what that draft holds.
 * Control flows in a circle: a section, a preset or the pattern guide writes to the draft, the
 * draft signals a change, and syncAll reads it back into the sections, guide, badge, summary and
 * toolbar. The constructor loads the draft before it builds the sections that read it, and
 * connects the signals only once the widgets exist. Each way out passes through finish(), which
 * lets the first one decide what happens to the draft.
 */
#include "editors/TradingSettingsView.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "editors/BacktestOnlySection.h"
#include "editors/CapitalSection.h"
#include "editors/EntryFiltersSection.h"
#include "editors/ExitsSection.h"
#include "editors/PatternGuideView.h"
#include "editors/SectionCard.h"
#include "editors/SettingsLockBanner.h"
#include "editors/SettingsSheetPresets.h"
#include "editors/SettingsSheetSummary.h"
#include "editors/StrategySection.h"
#include "editors/UniverseSection.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "session/SymbolListStore.h"
#include "settings/TradingSettingsStore.h"
#include "widgets/Buttons.h"
#include "widgets/CapsuleBadge.h"
#include "widgets/Divider.h"
#include "widgets/FontRoles.h"
#include "widgets/ScreenRoom.h"
#include "widgets/SegmentedControl.h"
#include "widgets/StatusBoxes.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::editors {

using widgets::FontRole;
using widgets::StyledLabel;
using widgets::Theme;

namespace {

// The toolbar's background: the bar material.
class BarMaterial final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Theme::barMaterial(palette()));
    }
};

// The scroll area takes ownership of the content and stretches it to the viewport's width. The
// vertical bar is kept on, so the width available to the cards does not change with the height of
// the page.
QScrollArea* scrollPage(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidget(content);
    return scroll;
}

}  // namespace

TradingSettingsView::TradingSettingsView(settings::TradingSettingsStore& settings,
                                         session::SymbolListStore& symbolList,
                                         const runall::BacktestRunAllCoordinator* runAll,
                                         bool locked, QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      symbolList_(symbolList),
      runAll_(runAll),
      draft_(new TradingSettingsDraft(settings, symbolList, locked, this)) {
    setWindowTitle(tr("Trading Settings"));
    setWindowModality(Qt::WindowModal);
    // Like the other resizable sheets it opens within the window it belongs to.
    const int height =
        parent ? std::clamp(parent->window()->height(), kMinimumHeight, kHeight) : kHeight;
    // The clamp follows the parent's window between the two limits: a window 700 high gives 700,
    // one of 400 gives 480 and one of 1000 gives 820. Without a parent the height starts at 820.
    widgets::fitSheetToScreen(*this, {kWidth, height}, {kWidth, kMinimumHeight});
    // Runs before any section is built, since the sections read the draft and would otherwise
    // start from the placeholder preset. Nothing is connected yet, so the signal it emits triggers
    // no sync on half-built widgets.
    draft_->appear();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    auto* tabHost = new QWidget;
    auto* tabRow = new QHBoxLayout(tabHost);
    tabRow->setContentsMargins(20, 0, 20, 14);
    tabBar_ = new widgets::SegmentedControl;
    tabBar_->setAccessibleName(tr("Section"));
    tabBar_->addSegment(static_cast<int>(Tab::trading), tr("Trading"));
    tabBar_->addSegment(static_cast<int>(Tab::patterns), tr("Patterns"));
    tabBar_->setSelectedId(static_cast<int>(Tab::trading));
    tabRow->addWidget(tabBar_);
    column->addWidget(tabHost);
    column->addWidget(new widgets::Divider);
    pages_ = new QStackedWidget;
    // The Trading page must be added first: selectTab shows it by the fixed index 0.
    pages_->addWidget(scrollPage(buildTradingPage()));
    column->addWidget(pages_, 1);
    column->addWidget(new widgets::Divider);
    column->addWidget(buildToolbar());

    connect(tabBar_, &widgets::SegmentedControl::activated, this,
            [this](int id) { selectTab(static_cast<Tab>(id)); });
    // Connected after all pages and the toolbar are built, because syncAll uses the section
    // pointers without a null check.
    connect(draft_, &TradingSettingsDraft::draftChanged, this, &TradingSettingsView::syncAll);
    connect(draft_, &TradingSettingsDraft::lockedChanged, this, &TradingSettingsView::syncAll);
    // The draft reads the watchlist's size live, so a change in the list needs a refresh even
    // though no setting changed.
    connect(&symbolList_, &session::SymbolListStore::symbolsChanged, this,
            &TradingSettingsView::syncAll);

    // Return reaches Save or Done alone, whichever button has the focus.
    for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);
    // The first fill: the badge, banner, summary and button visibility have no valid state before
    // this call.
    syncAll();
}

TradingSettingsView::~TradingSettingsView() = default;

QWidget* TradingSettingsView::buildHeader() {
    auto* header = new QWidget;
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(20, 18, 20, 8);
    column->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    auto* title = new StyledLabel(tr("Trading Settings"), FontRole::largeTitle);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    widgets::CapsuleBadgeStyle badgeStyle;
    badgeStyle.role = FontRole::caption;
    badgeStyle.weight = QFont::Bold;
    badgeStyle.horizontalPadding = 10;
    badgeStyle.verticalPadding = 5;
    badgeStyle.fill = Theme::orange();
    unsavedBadge_ = new widgets::CapsuleBadge(tr("Unsaved"), badgeStyle);
    titleRow->addWidget(unsavedBadge_, 0, Qt::AlignVCenter);
    column->addLayout(titleRow);

    // Starts empty; syncFrame sets the text and shows the label only while the sheet is locked.
    lockBanner_ = new StyledLabel(QString(), FontRole::callout);
    QFont semibold = lockBanner_->font();
    semibold.setWeight(QFont::DemiBold);
    lockBanner_->setFont(semibold);
    lockBanner_->setTextColor(Theme::orange());
    lockBanner_->setWordWrap(true);
    column->addWidget(lockBanner_);

    auto* summaryBox = new widgets::RoundedFillBox(0.06);
    summaryBox->setCornerRadius(6);
    auto* summaryLayout = new QVBoxLayout(summaryBox);
    summaryLayout->setContentsMargins(10, 8, 10, 8);
    summary_ = new StyledLabel(QString(), FontRole::caption, widgets::TextStyle::secondary);
    // Shows the summary literally, so that a character such as "<" is not taken for markup.
    summary_->setTextFormat(Qt::PlainText);
    summary_->setWordWrap(true);
    summary_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    summaryLayout->addWidget(summary_);
    column->addWidget(summaryBox);
    return header;
}

QWidget* TradingSettingsView::buildTradingPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 28);
    column->setSpacing(16);
    struct CardSpec {
        const char* title;
        const char* symbol;
    };
    // The order has to match the Section enum, because sectionCard() uses the enum value as an
    // index: Section::capital is 2 and finds the third entry, "Capital". A new section needs an
    // entry here, an enum value at the same position and a larger cards_ array.
    static constexpr std::array<CardSpec, 6> kCards{{
        {"Strategy", "flag.checkered"},
        {"Universe", "clock"},
        {"Capital", "dollarsign.circle.fill"},
        {"Backtest only", "clock.arrow.2.circlepath"},
        {"Exits", "arrow.uturn.backward.circle.fill"},
        {"Entry filters", "waveform.path.ecg"},
    }};
    for (std::size_t i = 0; i < kCards.size(); ++i) {
        cards_[i] = new SectionCard(tr(kCards[i].title), QString::fromLatin1(kCards[i].symbol));
        column->addWidget(cards_[i]);
    }
    // Each section holds on to the same draft, so an edit in one is visible to the others at the
    // next sync. The cards must exist by now, as the setContent calls below look them up.
    strategy_ = new StrategySection(*draft_);
    universe_ = new UniverseSection(*draft_);
    capital_ = new CapitalSection(*draft_, showCapFlow_);
    backtestOnly_ = new BacktestOnlySection(*draft_);
    sectionCard(Section::strategy)->setContent(strategy_);
    sectionCard(Section::universe)->setContent(universe_);
    sectionCard(Section::capital)->setContent(capital_);
    sectionCard(Section::backtestOnly)->setContent(backtestOnly_);
    exits_ = new ExitsSection(*draft_);
    entryFilters_ = new EntryFiltersSection(*draft_);
    sectionCard(Section::exits)->setContent(exits_);
    sectionCard(Section::entryFilters)->setContent(entryFilters_);
    column->addStretch(1);
    return page;
}

QWidget* TradingSettingsView::buildToolbar() {
    auto* bar = new BarMaterial;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 14, 20, 14);
    row->setSpacing(12);

    undo_ = new QPushButton(tr("Undo"));
    undo_->setToolTip(tr("Revert to settings when this sheet opened"));
    connect(undo_, &QPushButton::clicked, this, [this] { draft_->undo(); });

    presets_ = new QPushButton(tr("Presets\u2026"));
    presets_->setToolTip(tr("Load a starting point \u2014 still need Save to keep it"));
    auto* menu = new QMenu(presets_);
    for (const SettingsSheetPreset& preset : settingsSheetPresets()) {
        QAction* action = menu->addAction(QString::fromStdString(preset.title));
        // The menu action keeps its own copy, so it does not depend on how long the preset list
        // lives.
        const settings::TradingSettingsSnapshot snapshot = preset.snapshot;
        // A preset takes the same path as a manual edit: the lock is respected, the hold mode rule
        // applies, and the store follows at once without being persisted.
        connect(action, &QAction::triggered, this,
                [this, snapshot] { draft_->writeDraft(snapshot); });
        if (preset.dividerAfter) menu->addSeparator();
    }
    presets_->setMenu(menu);

    cancel_ = new QPushButton(tr("Cancel"));
    // The toolbar buttons that close the sheet call finish() instead of the draft, so that the
    // dialog also closes and a later close event does not act on the draft again.
    connect(cancel_, &QPushButton::clicked, this, [this] { finish(Finish::cancel); });
    save_ = new widgets::TintedButton(tr("Save"), Theme::green());
    connect(save_, &QPushButton::clicked, this, [this] { finish(Finish::save); });
    done_ = new widgets::TintedButton(tr("Done"), Theme::accent());
    connect(done_, &QPushButton::clicked, this, [this] { finish(Finish::done); });

    row->addWidget(undo_);
    row->addWidget(presets_);
    row->addStretch(1);
    row->addWidget(cancel_);
    row->addWidget(save_);
    row->addWidget(done_);
    return bar;
}

// Runs at most once, from selectTab, when patternsPage_ is still null. The page is appended to the
// stack and then kept, so returning to the tab reuses the same guide.
void TradingSettingsView::buildPatternsPage() {
    patternsPage_ = new QWidget;
    auto* column = new QVBoxLayout(patternsPage_);
    column->setContentsMargins(20, 20, 20, 28);
    column->setSpacing(12);
    const settings::TradingSettingsSnapshot& d = draft_->draft();
    // Each callback ends in the draft (or is refused there); the guide then shows what the
    // draft holds, so a refused flip springs back.
    patternGuide_ = new PatternGuideView(
        d.allowShorts, d.enabledPatterns, draft_->locked(),
        [this](signals::Pattern pattern, bool isOn) {
            draft_->onSetEnabled(pattern, isOn);
            // An accepted edit has already refreshed the guide through draftChanged. A refused one
            // emits nothing, and without this call the guide could keep showing a state the draft
            // does not have.
            syncPatternGuide();
        },
        [this](std::set<std::int64_t> set) {
            draft_->onReplaceEnabled(std::move(set));
            syncPatternGuide();
        });
    column->addWidget(patternGuide_);
    column->addStretch(1);
    patternsScroll_ = scrollPage(patternsPage_);
    // The constructor's pass over the buttons ran before this page existed, so its buttons need
    // the same treatment to keep Return for Save or Done.
    for (QPushButton* button : patternsPage_->findChildren<QPushButton*>())
        button->setAutoDefault(false);
    pages_->addWidget(patternsScroll_);
}

void TradingSettingsView::syncPatternGuide() {
    // syncAll calls this on every change, also before the Patterns tab has been chosen and the
    // guide exists.
    if (!patternGuide_) return;
    const settings::TradingSettingsSnapshot& d = draft_->draft();
    patternGuide_->setState(d.allowShorts, d.enabledPatterns, draft_->locked());
}

SectionCard* TradingSettingsView::sectionCard(Section section) const {
    return cards_[static_cast<std::size_t>(section)];
}

// Serves both a click on the tab bar and a call from code, which is why it also sets the bar's
// selection. The Patterns page has to be built before the stack is switched, because its index is
// looked up from the scroll area that buildPatternsPage creates.
void TradingSettingsView::selectTab(Tab tab) {
    selectedTab_ = tab;
    tabBar_->setSelectedId(static_cast<int>(tab));
    if (tab == Tab::patterns && !patternsPage_) buildPatternsPage();
    pages_->setCurrentIndex(tab == Tab::trading ? 0 : pages_->indexOf(patternsScroll_));
}

// The frame is refreshed even when the lock stays the same. If the number of running cards drops
// from 3 to 2, the draft sees true again and emits nothing, but the banner's text may have to
// change.
void TradingSettingsView::setLocked(bool locked) {
    draft_->setLocked(locked);  // notifies when it changes
    syncFrame();                // the banner reads the coordinator's current state
}

// Reads everything again instead of working out what changed, so it can run after any edit, and
// twice in a row when choosing hold mode also switches off the time exit. The sections come from
// the constructor and are never null here; only the guide may be missing.
void TradingSettingsView::syncAll() {
    strategy_->sync();
    universe_->sync();
    capital_->sync();
    backtestOnly_->sync();
    exits_->sync();
    entryFilters_->sync();
    syncPatternGuide();
    syncFrame();
}

void TradingSettingsView::syncFrame() {
    const bool locked = draft_->locked();
    unsavedBadge_->setVisible(draft_->isUnsaved());
    lockBanner_->setVisible(locked);
    if (locked) {
        // Without a coordinator the banner gets false and 0.
        const QString banner = QString::fromStdString(lockBannerText(
            runAll_ && runAll_->isRunning(), runAll_ ? runAll_->runningCardCount() : 0));
        // The text is set only when it differs, which spares the wrapped label a new layout on
        // each sync. The summary below does the same.
        if (lockBanner_->text() != banner) lockBanner_->setText(banner);
    }
    const QString summary = QString::fromStdString(summaryLine(draft_->draft()));
    if (summary_->text() != summary) summary_->setText(summary);

    undo_->setVisible(!locked);
    presets_->setVisible(!locked);
    cancel_->setVisible(!locked);
    save_->setVisible(!locked);
    done_->setVisible(locked);
    // Undo is hidden while locked, so canUndo, which ignores the lock, is enough here.
    undo_->setEnabled(draft_->canUndo());
    // Default status moves together with visibility, so Return acts on the button that is shown
    // and not on a hidden one.
    save_->setDefault(!locked);
    done_->setDefault(locked);
}

// QDialog calls this for Escape. A locked sheet finishes as Done, which leaves the store alone and
// gives the result Accepted; an unlocked one restores the baseline and gives Rejected.
void TradingSettingsView::reject() {
    finish(draft_->locked() ? Finish::done : Finish::cancel);
}

// Replaces QDialog's own handler, which would go through reject() and so count as Cancel or Done.
// When Save or Cancel has already finished the sheet, finish() returns at once and the event is
// simply accepted.
void TradingSettingsView::closeEvent(QCloseEvent* event) {
    finish(Finish::close);
    event->accept();
}

void TradingSettingsView::finish(Finish how) {
    if (finished_) return;
    // Set before the draft is touched, because the calls below emit signals and close the dialog.
    // Anything that comes back here meanwhile, such as a close event, then returns at once;
    // otherwise a second action could follow the first.
    finished_ = true;
    finishedBy_ = how;
    switch (how) {
        case Finish::save:
            draft_->save();
            break;
        case Finish::cancel:
            draft_->cancel();
            break;
        case Finish::done:
            draft_->done();
            break;
        case Finish::close:
            draft_->disappear();
            // The window is closing by itself, so QDialog::done is not called for this case.
            return;  // already closing
    }
    // Save and Done give Accepted, Cancel gives Rejected.
    QDialog::done(how == Finish::cancel ? QDialog::Rejected : QDialog::Accepted);
}

TradingSettingsView* presentTradingSettingsSheet(QWidget* parent,
                                                 settings::TradingSettingsStore& settings,
                                                 session::SymbolListStore& symbolList,
                                                 runall::BacktestRunAllCoordinator& runAll) {
    // Captures the coordinator itself by reference, so the copy held by the connections below
    // stays valid after this function returns, as long as the coordinator lives. Either condition
    // locks: no Run All but one running card still gives true.
    auto lockedNow = [&runAll] { return runAll.isRunning() || runAll.runningCardCount() > 0; };
    auto* sheet = new TradingSettingsView(settings, symbolList, &runAll, lockedNow(), parent);
    // The returned pointer is good only until the sheet closes, since the dialog then deletes
    // itself.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto follow = [sheet, lockedNow] { sheet->setLocked(lockedNow()); };
    // The sheet is the context object, so the connections end with it and the lambda cannot reach
    // a deleted sheet. Both signals are needed because the lock depends on both values.
    QObject::connect(&runAll, &runall::BacktestRunAllCoordinator::isRunningChanged, sheet, follow);
    QObject::connect(&runAll, &runall::BacktestRunAllCoordinator::runningCardCountChanged, sheet,
                     follow);
    // Returns at once, unlike exec(), so the caller gets the pointer while the sheet is still
    // open.
    sheet->open();
    return sheet;
}

}  // namespace quillex::editors
