// The settings sheet window over a real settings store, a temporary defaults file and a
// recording writer: the frame (badge, Undo, the ways of finishing, the lock and its live
// change through the dashboard's action), the presets menu, and the Strategy, Universe,
// Capital and Backtest only sections, with screenshots of the main states.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "charts/CapitalCapTwoPassFlowchartView.h"
#include "editors/BacktestOnlySection.h"
#include "editors/CapitalSection.h"
#include "editors/ChoiceTile.h"
#include "editors/SectionCard.h"
#include "editors/SettingsSheetPresets.h"
#include "editors/StrategySection.h"
#include "editors/TradingSettingsView.h"
#include "editors/UniverseSection.h"
#include "platform/DefaultsStore.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "session/SymbolListStore.h"
#include "settings/TradingSettingsStore.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/fakes/RecordingDefaultsWriter.h"
#include "widgets/BetaBadge.h"
#include "widgets/Buttons.h"
#include "widgets/CapsuleBadge.h"
#include "widgets/DisclosureSection.h"
#include "widgets/LabeledStepper.h"
#include "widgets/SegmentedControl.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

using namespace quillex::editors;
using quillex::platform::DefaultsStore;
using quillex::runall::BacktestRunAllCoordinator;
using quillex::session::SymbolListStore;
using quillex::settings::BacktestCompoundingAllocation;
using quillex::settings::BacktestCompoundingPeriod;
using quillex::settings::BacktestCompoundTaxMode;
using quillex::settings::TradingSettingsStore;
using quillex::testing::RecordingDefaultsWriter;
using quillex::testing::TempDir;
using quillex::widgets::LabeledStepper;
using Snapshot = quillex::settings::TradingSettingsSnapshot;
using Section = TradingSettingsView::Section;

namespace {

// The application's stores and a coordinator with inert collaborators; start-up writes are
// cleared, so the writer holds only what the sheet causes.
struct App {
    // Members are built in the order they are declared and destroyed in reverse. The directory
    // must exist before the defaults file, the defaults before the writer, both before the
    // settings store, and the store before the coordinator that takes its address.
    TempDir dir;
    DefaultsStore defaults{dir.path() / "defaults.json"};
    RecordingDefaultsWriter writer{defaults};
    TradingSettingsStore store{writer, defaults};
    // The watchlist has a store and a writer of its own, so filling it leaves no trace in the
    // writer that the tests count settings writes on.
    DefaultsStore watchlistDefaults{{}};
    RecordingDefaultsWriter watchlistWriter{watchlistDefaults};
    SymbolListStore symbols{{&watchlistWriter, &watchlistDefaults}};
    BacktestRunAllCoordinator runAll{BacktestRunAllCoordinator::Collaborators{
        &store, [] { return quillex::runall::CompoundingReading{}; },
        [](bool, const std::string&) {}, [](bool) {}}};
    // Counts how often a snapshot is applied to the settings store. The signal of one field is
    // enough, because the tests see it once per apply even when the notional itself has not
    // changed.
    std::unique_ptr<QSignalSpy> applies;

    // The stored settings are saved first and the record is cleared afterwards, since the save
    // itself goes through the recording writer. The spy is made last and so misses the initial
    // apply.
    explicit App(const Snapshot& stored = Snapshot(), std::size_t symbolCount = 7) {
        store.applySnapshot(stored);
        store.saveAll();
        writer.clear();
        setSymbols(symbolCount);
        applies =
            std::make_unique<QSignalSpy>(&store, &TradingSettingsStore::tradeNotionalUSDChanged);
    }
    // Makes distinct two-letter names by cycling the first letter and moving the second on after
    // every 26: index 0 is "AA", 1 is "BA" and 26 is "AB". Letters suffice for 676 symbols.
    void setSymbols(std::size_t count) {
        std::vector<std::string> list;
        for (std::size_t i = 0; i < count; ++i)
            list.push_back(std::string(1, static_cast<char>('A' + i % 26)) +
                           std::string(1, static_cast<char>('A' + i / 26)));
        symbols.replaceAll(list);
    }
    // Shows the sheet and lets pending events run, so that layout and first painting are done
    // before a test measures or clicks. Applies made while opening are dropped from the count. The
    // tests declare the sheet after the App, so it is destroyed while the stores it was given
    // still exist.
    std::unique_ptr<TradingSettingsView> open(bool locked = false) {
        auto sheet = std::make_unique<TradingSettingsView>(store, symbols, &runAll, locked);
        sheet->show();
        QApplication::processEvents();
        applies->clear();
        return sheet;
    }
    // Reads the live store, which follows every edit at once. Whether something was persisted is
    // asked of the writer instead.
    Snapshot inStore() const { return store.makeSettingsSnapshot(); }
};

// Some values are chosen to differ from what the controls would fill in: the bankroll is 3200
// where the seed gives 3 × 1600 = 4800, and the limit is 50000 where the formula gives 19200 for
// seven symbols. A seed that did not happen is then visible.
Snapshot baseSettings() {
    Snapshot s;
    s.tradeNotionalUSD = 1600;
    s.maxOpenPositionsPerCard = 3;
    s.scaleInStepPercent = 0;
    s.capitalLimitEnabled = true;
    s.capitalLimitUSD = 50000;
    s.perCardBankrollUSD = 3200;
    s.backtestMonths = 120;
    s.backtestCompoundingAggressionPercent = 100;
    s.enabledGranularities = {"15m", "5m"};
    s.enabledPatterns = {5, 6};
    return s;
}

// Sets the draft as a control would, through writeDraft.
void edit(TradingSettingsView& sheet, const std::function<void(Snapshot&)>& change) {
    // Starts from a copy of the current draft, so fields that the change leaves alone keep their
    // values and the whole result goes in with one write.
    Snapshot next = sheet.draft().draft();
    change(next);
    sheet.draft().writeDraft(next);
}

// Every control that changes data, for the enabled checks.
std::vector<QWidget*> dataControls(TradingSettingsView& sheet) {
    std::vector<QWidget*> controls;
    auto* strategy = sheet.strategySection();
    for (QWidget* w : {static_cast<QWidget*>(strategy->holdTile()),
                       static_cast<QWidget*>(strategy->bracketTile()),
                       static_cast<QWidget*>(strategy->longsOnlyTile()),
                       static_cast<QWidget*>(strategy->longsAndShortsTile())})
        controls.push_back(w);
    for (auto* chip : sheet.universeSection()->chips()) controls.push_back(chip);
    auto* c = sheet.capitalSection();
    // The controls are of different classes, so the list names its element type. With plain braces
    // the compiler could not deduce one common type for the loop.
    for (QWidget* w : std::initializer_list<QWidget*>{
             c->notionalStepper(), c->maxOpenStepper(), c->spacingPicker(), c->scaleInStepper(),
             c->bankrollStepper(), c->limitStepper(), c->bankrollToggle(), c->limitToggle(),
             c->brokerToggle(), c->matchButton(), c->formulaButton()})
        controls.push_back(w);
    auto* b = sheet.backtestOnlySection();
    for (QWidget* w : std::initializer_list<QWidget*>{b->historyStepper(), b->compoundingToggle(),
                                                      b->periodPicker(), b->allocationPicker(),
                                                      b->aggressionSlider(), b->taxPicker()})
        controls.push_back(w);
    return controls;
}

// Pending events are processed first, so that rows just shown or hidden are laid out before the
// picture is taken.
void screenshotCard(TradingSettingsView& sheet, Section section, const QString& name) {
    QApplication::processEvents();
    quillex::testing::saveScreenshot(*sheet.sectionCard(section), name);
}

}  // namespace

TEST(TradingSettingsView, UnlockedFrameShowsTheBadgeAndUndoAfterAnEdit) {
    App app(baseSettings());
    auto sheet = app.open();
    EXPECT_EQ(sheet->size(), QSize(680, 820));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // isHidden reports whether the widget itself was hidden, whereas isVisible would also depend
    // on its parents being on screen.
    EXPECT_TRUE(sheet->unsavedBadge()->isHidden());
    EXPECT_FALSE(sheet->undoButton()->isEnabled());
    EXPECT_TRUE(sheet->lockBanner()->isHidden());
    EXPECT_TRUE(sheet->doneButton()->isHidden());
    EXPECT_FALSE(sheet->summaryLabel()->text().isEmpty());
    const QString summaryBefore = sheet->summaryLabel()->text();
    // Counted again after the edit: an edit must update the widgets that exist, not rebuild them,
    // which could lose focus or leave old widgets behind.
    const int widgetsBefore = static_cast<int>(sheet->findChildren<QWidget*>().size());

    sheet->capitalSection()->notionalStepper()->incrementButton()->click();
    // The edit reaches the live store at once, one step of 50 up from 1600, without waiting for
    // Save.
    EXPECT_EQ(app.inStore().tradeNotionalUSD, 1650);
    EXPECT_EQ(app.applies->size(), 1);
    EXPECT_FALSE(sheet->unsavedBadge()->isHidden());
    EXPECT_EQ(sheet->unsavedBadge()->text(), "Unsaved");
    EXPECT_EQ(sheet->unsavedBadge()->badgeStyle().fill, quillex::widgets::Theme::orange());
    EXPECT_TRUE(sheet->undoButton()->isEnabled());
    EXPECT_EQ(sheet->capitalSection()->notionalStepper()->labelText(), "Notional per trade: $1650");
    EXPECT_NE(sheet->summaryLabel()->text(), summaryBefore);
    EXPECT_EQ(static_cast<int>(sheet->findChildren<QWidget*>().size()), widgetsBefore);
    // Applying is not saving: the store has the new value, but nothing has been written to the
    // defaults so far.
    EXPECT_TRUE(app.writer.bulkWrites.empty());
    quillex::testing::saveScreenshot(*sheet, "settings-sheet-unlocked-edited");

    // Undo goes back to the baseline and leaves the sheet open. It is not one of the ways of
    // finishing.
    sheet->undoButton()->click();
    EXPECT_EQ(app.inStore().tradeNotionalUSD, 1600);
    EXPECT_TRUE(sheet->unsavedBadge()->isHidden());
    EXPECT_FALSE(sheet->hasFinished());
    // The cards in order, each holding its section; the Patterns page is built when its tab is
    // first chosen and kept afterwards.
    const char* titles[] = {"Strategy",      "Universe", "Capital",
                            "Backtest only", "Exits",    "Entry filters"};
    // The loop casts its index to a section, so the titles must stand in the order of the enum's
    // values.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(sheet->sectionCard(static_cast<Section>(i))->title(), titles[i]);
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(sheet->sectionCard(static_cast<Section>(i))->content(), nullptr) << i;
    EXPECT_EQ(sheet->patternsPage(), nullptr);
    sheet->tabBar()->segmentButton(static_cast<int>(TradingSettingsView::Tab::patterns))->click();
    EXPECT_EQ(sheet->selectedTab(), TradingSettingsView::Tab::patterns);
    QWidget* patterns = sheet->patternsPage();
    ASSERT_NE(patterns, nullptr);
    sheet->selectTab(TradingSettingsView::Tab::trading);
    sheet->selectTab(TradingSettingsView::Tab::patterns);
    EXPECT_EQ(sheet->patternsPage(), patterns);
}

// The strongest text colour a button draws: the pixel farthest from its most common colour
// (the face).
static QColor buttonInk(QWidget& button) {
    // A fixed pixel format makes colours comparable as plain integers, whatever format the grab
    // came in.
    const QImage image = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    // The face covers more pixels than the text or the frame, so the most frequent colour is taken
    // for it. The button needs a non-empty image, because the result of the search is dereferenced
    // directly.
    const QRgb face =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    // The sum of the three channel differences, from 0 for equal colours to 765 between black and
    // white.
    auto distance = [face](QRgb c) {
        return std::abs(qRed(c) - qRed(face)) + std::abs(qGreen(c) - qGreen(face)) +
               std::abs(qBlue(c) - qBlue(face));
    };
    // Starting from the face means that a button without any text gives its face colour back.
    QRgb ink = face;
    // The inner part: the text, not the frame around it.
    for (int y = 4; y < image.height() - 4; ++y)
        for (int x = 4; x < image.width() - 4; ++x)
            if (distance(image.pixel(x, y)) > distance(ink)) ink = image.pixel(x, y);
    return QColor(ink);
}

// Undo draws like the sheet's other plain buttons while it can undo, and dimmed while it
// cannot: a user tells the two states apart.
TEST(TradingSettingsView, UndoLooksEnabledExactlyWhenItIs) {
    App app(baseSettings());
    auto sheet = app.open();
    QPushButton& undo = *sheet->undoButton();
    ASSERT_FALSE(undo.isEnabled());
    // Taken before the first edit, while there is nothing to undo. The same colour is expected
    // again after the undo at the end.
    const QColor disabled = buttonInk(undo);
    sheet->capitalSection()->notionalStepper()->incrementButton()->click();
    QApplication::processEvents();
    ASSERT_TRUE(undo.isEnabled());
    const QColor enabled = buttonInk(undo);
    // Cancel serves as the reference for an enabled plain button, so no colour has to be fixed
    // here. The names are compared as strings, which makes a failure readable.
    EXPECT_EQ(enabled.name().toStdString(), buttonInk(*sheet->cancelButton()).name().toStdString())
        << "enabled Undo reads like Cancel";
    const int apart = std::abs(enabled.red() - disabled.red()) +
                      std::abs(enabled.green() - disabled.green()) +
                      std::abs(enabled.blue() - disabled.blue());
    // Mere inequality would pass for a difference nobody can see. The limit of 120 is measured on
    // the same 0 to 765 scale as the distance in buttonInk.
    EXPECT_GE(apart, 120) << "enabled " << enabled.name().toStdString() << ", disabled "
                          << disabled.name().toStdString();
    quillex::testing::saveScreenshot(undo, "settings-sheet-undo-enabled");
    undo.click();
    QApplication::processEvents();
    EXPECT_FALSE(undo.isEnabled());
    EXPECT_EQ(buttonInk(undo).name().toStdString(), disabled.name().toStdString());
    quillex::testing::saveScreenshot(undo, "settings-sheet-undo-disabled");
}

TEST(TradingSettingsView, EveryWayOfFinishingRunsOnceAndWritesAsItsRuleSays) {
    // Escape is Cancel: the baseline comes back and is persisted once.
    {
        App app(baseSettings());
        auto sheet = app.open();
        sheet->capitalSection()->notionalStepper()->incrementButton()->click();
        QTest::keyClick(sheet.get(), Qt::Key_Escape);
        EXPECT_TRUE(sheet->hasFinished());
        EXPECT_EQ(sheet->finishedBy(), TradingSettingsView::Finish::cancel);
        EXPECT_EQ(app.inStore().tradeNotionalUSD, 1600);
        // The edit had already changed the live store, so cancelling has to put the old settings
        // back and write them once.
        EXPECT_EQ(app.writer.bulkWrites.size(), 1u);
        EXPECT_TRUE(sheet->isHidden());
        sheet->close();  // runs no second finish
        EXPECT_EQ(app.writer.bulkWrites.size(), 1u);
    }
    // Return is Save, whichever control has the focus.
    {
        App app(baseSettings());
        auto sheet = app.open();
        sheet->capitalSection()->notionalStepper()->incrementButton()->click();
        // With the focus on Cancel, Return must still save rather than press the focused button.
        sheet->cancelButton()->setFocus();
        QTest::keyClick(sheet.get(), Qt::Key_Return);
        EXPECT_EQ(sheet->finishedBy(), TradingSettingsView::Finish::save);
        EXPECT_EQ(app.inStore().tradeNotionalUSD, 1650);
        EXPECT_EQ(app.writer.bulkWrites.size(), 1u);
        // Saving makes the saved settings the new baseline, so later comparisons start from 1650.
        EXPECT_EQ(sheet->draft().savedBaseline().tradeNotionalUSD, 1650);
        const auto defaults = sheet->findChildren<QPushButton*>();
        int defaultButtons = 0;
        for (QPushButton* b : defaults) defaultButtons += b->isDefault() ? 1 : 0;
        // More than one default button would leave it unclear what Return does, so exactly one may
        // carry the mark.
        EXPECT_EQ(defaultButtons, 1);
    }
    // The window's close button: the disappear rule, once.
    {
        App app(baseSettings());
        auto sheet = app.open();
        sheet->capitalSection()->notionalStepper()->incrementButton()->click();
        sheet->close();
        // Closing the window gives up the edit as Cancel does, but it is recorded as a finish of
        // its own kind.
        EXPECT_EQ(sheet->finishedBy(), TradingSettingsView::Finish::close);
        EXPECT_EQ(app.inStore().tradeNotionalUSD, 1600);
        EXPECT_EQ(app.writer.bulkWrites.size(), 1u);
        // Once the sheet has finished, rejecting or closing it again must neither run the rule nor
        // write a second time.
        sheet->reject();
        sheet->close();
        EXPECT_EQ(app.writer.bulkWrites.size(), 1u);
    }
}

TEST(TradingSettingsView, LockedSheetIsForReviewAndWritesNothing) {
    Snapshot stored = baseSettings();
    // These values make the locked sheet's texts testable: the step gives a card total of 5044
    // instead of 4800, and hold mode with a tenor shows the bankroll group.
    stored.scaleInStepPercent = 5;
    stored.holdUntilProfit = true;
    stored.holdExpiryMonths = 6;
    // The three ways are the Done button, Escape and the window's close button. A sheet finishes
    // only once, so each way gets its own App and sheet.
    for (int way = 0; way < 3; ++way) {
        App app(stored);
        app.runAll.setIsRunning(true);
        auto sheet = app.open(true);
        EXPECT_FALSE(sheet->lockBanner()->isHidden());
        EXPECT_EQ(sheet->lockBanner()->text(),
                  "A backtest is running — you can review these settings, but controls are locked "
                  "until it finishes.");
        EXPECT_TRUE(sheet->unsavedBadge()->isHidden());
        EXPECT_FALSE(sheet->doneButton()->isHidden());
        EXPECT_TRUE(sheet->doneButton()->isDefault());
        // With nothing to save or undo, the editing buttons are hidden rather than greyed out, and
        // Done is left as the default button.
        for (QWidget* b : {static_cast<QWidget*>(sheet->undoButton()),
                           static_cast<QWidget*>(sheet->presetsButton()),
                           static_cast<QWidget*>(sheet->cancelButton()),
                           static_cast<QWidget*>(sheet->saveButton())})
            EXPECT_TRUE(b->isHidden());
        // isEnabled is also false when a parent is disabled, so this holds whether the lock acts
        // on each control or on what contains it.
        for (QWidget* control : dataControls(*sheet))
            EXPECT_FALSE(control->isEnabled()) << control->metaObject()->className();
        // Texts follow the stored settings.
        EXPECT_EQ(sheet->capitalSection()->maxDeployedCaption(),
                  "Max deployed on one card ≈ $5044.");
        EXPECT_TRUE(sheet->capitalSection()->bankrollGroupShown());
        if (way == 0) quillex::testing::saveScreenshot(*sheet, "settings-sheet-locked");

        switch (way) {
            case 0:
                sheet->doneButton()->click();
                break;
            case 1:
                QTest::keyClick(sheet.get(), Qt::Key_Escape);
                break;
            default:
                sheet->close();
                break;
        }
        EXPECT_TRUE(sheet->hasFinished());
        // An unlocked sheet writes once when it is cancelled or closed. A locked one must not
        // write at all, as the running backtest uses settings that this sheet may only show.
        EXPECT_EQ(app.writer.callCount(), 0u) << way;
        EXPECT_EQ(app.inStore(), stored);
    }
}

TEST(TradingSettingsView, LockFollowsTheCoordinatorThroughTheDashboardAction) {
    App app(baseSettings());
    // Two things now hold the lock, Run All and one card's backtest. Ending them one after the
    // other shows that the lock goes only with the last.
    app.runAll.setIsRunning(true);
    app.runAll.cardBacktestDidStart();
    ASSERT_EQ(app.runAll.runningCardCount(), 1);
    // A guarded pointer, because this sheet deletes itself when it closes and the test has to see
    // that happen.
    QPointer<TradingSettingsView> sheet =
        presentTradingSettingsSheet(nullptr, app.store, app.symbols, app.runAll);
    QApplication::processEvents();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isLocked());
    // Kept to show that unlocking changes only what can be used. The draft and the baseline must
    // come through unchanged.
    const Snapshot draft = sheet->draft().draft();
    const Snapshot baseline = sheet->draft().savedBaseline();

    app.runAll.cardBacktestDidFinish();
    EXPECT_TRUE(sheet->isLocked());  // Run All still runs
    EXPECT_FALSE(sheet->lockBanner()->isHidden());
    app.runAll.setIsRunning(false);
    EXPECT_FALSE(sheet->isLocked());
    EXPECT_TRUE(sheet->lockBanner()->isHidden());
    for (QWidget* b :
         {static_cast<QWidget*>(sheet->undoButton()), static_cast<QWidget*>(sheet->presetsButton()),
          static_cast<QWidget*>(sheet->cancelButton()), static_cast<QWidget*>(sheet->saveButton())})
        EXPECT_FALSE(b->isHidden());
    EXPECT_TRUE(sheet->doneButton()->isHidden());
    // The default mark moves from Done to Save together with the visible buttons. Otherwise Return
    // would act on a hidden button.
    EXPECT_TRUE(sheet->saveButton()->isDefault());
    EXPECT_TRUE(sheet->strategySection()->holdTile()->isEnabled());
    EXPECT_TRUE(sheet->capitalSection()->notionalStepper()->isEnabled());
    EXPECT_EQ(sheet->draft().draft(), draft);
    EXPECT_EQ(sheet->draft().savedBaseline(), baseline);
    EXPECT_EQ(app.writer.callCount(), 0u);

    sheet->saveButton()->click();  // a sheet made by the action deletes itself on closing
    // Deferred deletions are not carried out by an ordinary processEvents call, so they are sent
    // here explicitly.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
}

TEST(TradingSettingsView, PresetsMenuListsFiveItemsAndADivider) {
    App app(baseSettings());
    auto sheet = app.open();
    const QList<QAction*> actions = sheet->presetsButton()->menu()->actions();
    ASSERT_EQ(actions.size(), 6);
    const auto& presets = settingsSheetPresets();
    // Maps each menu position to the index of its preset, with −1 for the divider. Positions after
    // the divider are therefore one ahead of their preset.
    const int presetIndex[] = {0, 1, 2, -1, 3, 4};
    for (int i = 0; i < 6; ++i) {
        if (presetIndex[i] < 0) {
            EXPECT_TRUE(actions[i]->isSeparator());
            continue;
        }
        EXPECT_EQ(actions[i]->text().toStdString(), presets[presetIndex[i]].title);
    }
    // A preset acts like any other edit: the control and the live store change at once, and
    // nothing is persisted until the sheet finishes.
    actions[0]->trigger();
    EXPECT_EQ(sheet->capitalSection()->limitStepper()->labelText(), "Limit: $25050");
    EXPECT_EQ(app.inStore().capitalLimitUSD, 25050);
    EXPECT_TRUE(app.writer.bulkWrites.empty());
}

TEST(StrategySection, TilesWriteTheirFieldAndTheHoldRuleApplies) {
    Snapshot stored = baseSettings();
    stored.holdUntilProfit = false;
    // The time exit starts switched on, so that choosing Hold has something to switch off.
    stored.timeBasedExitEnabled = true;
    App app(stored);
    auto sheet = app.open();
    auto* strategy = sheet->strategySection();
    EXPECT_TRUE(strategy->bracketTile()->isSelected());
    strategy->holdTile()->click();
    EXPECT_TRUE(app.inStore().holdUntilProfit);
    // Choosing Hold clears the time exit in the same click, as the two are not kept together.
    EXPECT_FALSE(app.inStore().timeBasedExitEnabled);
    EXPECT_TRUE(strategy->holdTile()->isSelected());
    EXPECT_FALSE(strategy->bracketTile()->isSelected());

    // A selected tile writes once and changes nothing.
    const Snapshot before = app.inStore();
    app.applies->clear();
    strategy->holdTile()->click();
    // The second click is still applied once, although the store ends up equal to what it was.
    EXPECT_EQ(app.applies->size(), 1);
    EXPECT_EQ(app.inStore(), before);
    strategy->longsAndShortsTile()->click();
    EXPECT_TRUE(app.inStore().allowShorts);

    // The badge is on Hold alone; the tiles are at least 52 high and share each row equally.
    EXPECT_EQ(strategy->holdTile()->findChildren<quillex::widgets::BetaBadge*>().size(), 1);
    for (ChoiceTile* tile :
         {strategy->bracketTile(), strategy->longsOnlyTile(), strategy->longsAndShortsTile()})
        EXPECT_TRUE(tile->findChildren<quillex::widgets::BetaBadge*>().isEmpty());
    for (ChoiceTile* tile : {strategy->holdTile(), strategy->bracketTile(),
                             strategy->longsOnlyTile(), strategy->longsAndShortsTile()})
        EXPECT_GE(tile->height(), 52);
    // A tolerance of one pixel, because a row of odd width cannot be split into two equal halves.
    EXPECT_NEAR(strategy->holdTile()->width(), strategy->bracketTile()->width(), 1);
    EXPECT_NEAR(strategy->longsOnlyTile()->width(), strategy->longsAndShortsTile()->width(), 1);
    screenshotCard(*sheet, Section::strategy, "settings-strategy");
}

TEST(UniverseSection, ChipsAndTheEnabledLine) {
    App app(baseSettings());
    auto sheet = app.open();
    auto* universe = sheet->universeSection();
    ASSERT_EQ(universe->chips().size(), 8u);
    EXPECT_EQ(universe->chips().front()->text(), "1h / 60m");
    // The rows cover a mixed set, all eight, none and one with a timeframe that has no chip. They
    // go in through the draft, since clicking alone cannot switch the last chip off.
    const struct {
        std::set<std::string> enabled;
        QString line;
    } cases[] = {
        {{"5m", "15m", "1h"}, "On: 1h / 60m, 15m, 5m"},
        {{"1h", "30m", "20m", "15m", "10m", "5m", "3m", "1m"},
         "On: 1h / 60m, 30m, 20m, 15m, 10m, 5m, 3m, 1m"},
        {{}, "On: "},
        {{"2h", "5m"}, "On: 5m"},
    };
    for (const auto& c : cases) {
        edit(*sheet, [&](Snapshot& s) { s.enabledGranularities = c.enabled; });
        EXPECT_EQ(universe->enabledLine(), c.line);
        // The chips must agree with the draft after each change, including those that have just
        // been switched off.
        for (auto* chip : universe->chips())
            EXPECT_EQ(chip->isOn(), c.enabled.count(chip->granularity().toStdString()) > 0);
    }
    EXPECT_EQ(universe->chip("2h"), nullptr);

    // With a single timeframe left, clicking its chip is refused: it stays on in the accent tint
    // and nothing is applied, so at least one timeframe stays enabled.
    edit(*sheet, [](Snapshot& s) { s.enabledGranularities = {"15m"}; });
    app.applies->clear();
    universe->chip("15m")->click();
    EXPECT_TRUE(universe->chip("15m")->isOn());
    EXPECT_EQ(universe->chip("15m")->tint(), quillex::widgets::Theme::accent());
    EXPECT_EQ(app.applies->size(), 0);
    universe->chip("1h")->click();
    EXPECT_EQ(app.inStore().enabledGranularities, (std::set<std::string>{"15m", "1h"}));
    screenshotCard(*sheet, Section::universe, "settings-universe");
}

TEST(CapitalSection, FiguresAndTextsFollowTheDraftAndTheWatchlist) {
    App app(baseSettings(), 7);
    auto sheet = app.open();
    auto* capital = sheet->capitalSection();

    EXPECT_EQ(capital->maxDeployedCaption(), "Max deployed on one card ≈ $4800.");
    EXPECT_EQ(capital->scaleInStepper()->labelText(), "Scale-in: off");
    // The first 40 characters are exactly the quoted opening, enough to tell this text from the
    // one that lists growing trade sizes.
    EXPECT_EQ(capital->scaleInCaption().left(40), "Each extra open trade on a card is sized");
    EXPECT_EQ(capital->notionalCaption(),
              "Share qty = floor($1600 / price). Live, backtest, and deployed-capital math.");

    capital->scaleInStepper()->incrementButton()->click();  // 0 → 5 %
    EXPECT_EQ(app.inStore().scaleInStepPercent, 5);
    EXPECT_EQ(capital->scaleInStepper()->labelText(), "Scale-in: +5% per extra trade");
    EXPECT_EQ(capital->maxDeployedCaption(), "Max deployed on one card ≈ $5044.");
    EXPECT_TRUE(capital->scaleInCaption().contains("$1600 → $1680 → $1764"));
    EXPECT_EQ(capital->formulaCaption(),
              "Formula: $5044/card (3 open, +5% each) × 4 symbols (½ of 7-symbol watchlist)");
    // The button shows the limit it would set: the card total of 5044 times 4, the rounded half of
    // seven symbols.
    EXPECT_EQ(capital->formulaButton()->text(), "Apply formula ($20176)");
    capital->formulaButton()->click();
    // The figure is applied exactly. It is not rounded to the limit stepper's step of 500.
    EXPECT_EQ(app.inStore().capitalLimitUSD, 20176);
    capital->capFlow()->titleButton()->click();
    screenshotCard(*sheet, Section::capital, "settings-capital-3-open-5-percent");

    // From here the changes come through the draft instead of a control, and the captions have to
    // follow all the same.
    edit(*sheet, [](Snapshot& s) { s.scaleInStepPercent = 100; });
    EXPECT_TRUE(capital->scaleInCaption().contains("$1600 → $3200 → $6400"));

    edit(*sheet, [](Snapshot& s) { s.maxOpenPositionsPerCard = 1; });
    // Spacing concerns a second trade on the card, so its rows go when only one is allowed. The
    // formula also returns to its per-trade form, although the scale-in step is still 100.
    EXPECT_FALSE(capital->spacingGroupShown());
    EXPECT_TRUE(capital->formulaCaption().contains("$1600/trade × 1 open/card"));

    // The watchlist changes while the sheet is open, and the texts must follow without any edit to
    // the draft.
    app.setSymbols(0);
    EXPECT_TRUE(capital->formulaCaption().endsWith("× 1 symbols (½ of 0-symbol watchlist)"));
    // The flowchart counts no cards here and its title drops the number, while the formula still
    // reckons with one symbol.
    EXPECT_EQ(capital->flowchart()->cardCount(), 0);
    EXPECT_EQ(capital->flowchart()->step(0).title(), "Pass 1: run all cards");

    app.setSymbols(10);
    edit(*sheet, [](Snapshot& s) { s.enabledGranularities = {"5m", "15m", "2h"}; });
    // Ten symbols on the two selectable timeframes make 20 cards. "2h" adds none.
    EXPECT_EQ(capital->flowchart()->cardCount(), 20);
    EXPECT_EQ(capital->flowchart()->step(0).title(), "Pass 1: run all 20 cards");
    EXPECT_EQ(capital->flowchartCardCount(), 20);
}

TEST(CapitalSection, GroupsShowAndEnableAsTheDraftSays) {
    App app(baseSettings());
    auto sheet = app.open();
    auto* capital = sheet->capitalSection();

    // Bankroll rows only in hold mode with a tenor; the fields keep their values when hidden.
    const struct {
        bool hold;
        std::int64_t expiry;
        bool shown;
    } bankrollCases[] = {{false, 6, false}, {true, 0, false}, {true, 6, true}};
    // The last row leaves hold mode on with a tenor of 6, which the checks after the loop rely on.
    for (const auto& c : bankrollCases) {
        edit(*sheet, [&](Snapshot& s) {
            s.holdUntilProfit = c.hold;
            s.holdExpiryMonths = c.expiry;
        });
        EXPECT_EQ(capital->bankrollGroupShown(), c.shown) << c.hold << " " << c.expiry;
    }
    // The group is shown, but its stepper stays disabled until the bankroll itself is switched on.
    EXPECT_FALSE(capital->bankrollStepper()->isEnabled());
    capital->bankrollToggle()->click();  // seeds 3 × 1600
    // Switching the bankroll on replaces the stored 3200 with the most that the open trades can
    // take.
    EXPECT_EQ(app.inStore().perCardBankrollUSD, 4800);
    EXPECT_TRUE(capital->bankrollStepper()->isEnabled());
    EXPECT_EQ(capital->matchButton()->text(), "Match max-open × $/trade ($4800)");
    screenshotCard(*sheet, Section::capital, "settings-capital-hold-with-tenor");

    EXPECT_FALSE(capital->brokerStatusShown());
    capital->brokerToggle()->click();
    EXPECT_TRUE(app.inStore().restrictToBrokerCashEnabled);
    EXPECT_TRUE(capital->brokerStatusShown());
    screenshotCard(*sheet, Section::capital, "settings-capital-broker-on");

    // The limit switched off: stepper and formula button off, the explanation hidden with its
    // expansion kept for when it shows again.
    capital->capFlow()->titleButton()->click();
    // The sheet keeps the expanded state, so it can survive the explanation being hidden below.
    EXPECT_TRUE(sheet->showCapFlow());
    capital->limitToggle()->click();
    EXPECT_FALSE(app.inStore().capitalLimitEnabled);
    EXPECT_FALSE(capital->limitStepper()->isEnabled());
    EXPECT_FALSE(capital->formulaButton()->isEnabled());
    EXPECT_FALSE(capital->capFlowShown());
    // Switching the limit on again brings the explanation back and also seeds the amount from the
    // formula, which replaces the stored 50000.
    capital->limitToggle()->click();
    EXPECT_TRUE(capital->capFlowShown());
    EXPECT_TRUE(capital->capFlow()->isExpanded());
    EXPECT_EQ(app.inStore().capitalLimitUSD, 19200);  // the formula seed: 4800 × 4 (7 → 4)
}

TEST(SettingsSteppers, RangesAndStepsIncludeBothEnds) {
    App app(baseSettings());
    auto sheet = app.open();
    auto* c = sheet->capitalSection();
    struct Case {
        LabeledStepper* stepper;
        // A pointer to the field that the stepper edits, so one loop can set and read a different
        // field for each row.
        std::int64_t Snapshot::*field;
        double min, max, step;
    };
    const Case cases[] = {
        {c->notionalStepper(), &Snapshot::tradeNotionalUSD, 100, 25000, 50},
        {c->maxOpenStepper(), &Snapshot::maxOpenPositionsPerCard, 1, 15, 1},
        {c->scaleInStepper(), &Snapshot::scaleInStepPercent, 0, 100, 5},
        {c->bankrollStepper(), &Snapshot::perCardBankrollUSD, 100, 250000, 100},
        {c->limitStepper(), &Snapshot::capitalLimitUSD, 1000, 5000000, 500},
        {sheet->backtestOnlySection()->historyStepper(), &Snapshot::backtestMonths, 12, 120, 12},
    };
    // The bankroll stepper works only with hold mode, a tenor and its own switch on. Without these
    // a click on its buttons would do nothing. The limit is already enabled in the base settings.
    edit(*sheet, [](Snapshot& s) {
        s.perCardBankrollEnabled = true;
        s.holdUntilProfit = true;
        s.holdExpiryMonths = 6;
    });
    // The draft carries over from row to row. Each row ends at its minimum, so the scale-in
    // stepper is tried with only one open trade allowed and must still work.
    for (const Case& k : cases) {
        EXPECT_EQ(k.stepper->minimum(), k.min);
        EXPECT_EQ(k.stepper->maximum(), k.max);
        EXPECT_EQ(k.stepper->step(), k.step);
        // From one step below the top, up reaches the top and stops there.
        edit(*sheet, [&](Snapshot& s) { s.*k.field = static_cast<std::int64_t>(k.max - k.step); });
        k.stepper->incrementButton()->click();
        // For the notional this is 24950 → 25000. The button is then disabled, so the top can be
        // reached but not passed.
        EXPECT_EQ(app.inStore().*k.field, static_cast<std::int64_t>(k.max));
        EXPECT_FALSE(k.stepper->incrementButton()->isEnabled());
        edit(*sheet, [&](Snapshot& s) { s.*k.field = static_cast<std::int64_t>(k.min + k.step); });
        k.stepper->decrementButton()->click();
        // The same at the lower end: 150 → 100 for the notional, and 5 → 0 for the scale-in step.
        EXPECT_EQ(app.inStore().*k.field, static_cast<std::int64_t>(k.min));
        EXPECT_FALSE(k.stepper->decrementButton()->isEnabled());
    }
    auto* history = sheet->backtestOnlySection()->historyStepper();
    // 18 lies between two steps. Up adds a full step to reach 30 instead of moving to 24, and down
    // would give 6, which is held at the minimum of 12.
    edit(*sheet, [](Snapshot& s) { s.backtestMonths = 18; });
    EXPECT_EQ(history->labelText(), "History depth: 18 months");
    history->incrementButton()->click();
    EXPECT_EQ(app.inStore().backtestMonths, 30);
    edit(*sheet, [](Snapshot& s) { s.backtestMonths = 18; });
    history->decrementButton()->click();
    EXPECT_EQ(app.inStore().backtestMonths, 12);
    EXPECT_EQ(history->labelText(), "History depth: 1 year");
}

TEST(BacktestOnlySection, CompoundingControlsFollowTheToggle) {
    App app(baseSettings(), 30);
    auto sheet = app.open();
    auto* b = sheet->backtestOnlySection();
    using P = BacktestCompoundingPeriod;

    EXPECT_FALSE(b->compoundingToggle()->isChecked());
    // The stored period is off, but the disabled picker shows monthly, the period that switching
    // on will choose.
    EXPECT_EQ(b->periodPicker()->selectedId(), static_cast<int>(P::monthly));
    EXPECT_FALSE(b->periodPicker()->isEnabled());
    EXPECT_FALSE(b->allocationPicker()->isEnabled());
    EXPECT_FALSE(b->runAllCaptionShown());
    EXPECT_FALSE(b->allocationGroupShown());
    EXPECT_FALSE(b->taxGroupShown());
    screenshotCard(*sheet, Section::backtestOnly, "settings-backtest-only-off");

    // The stored period doubles as the switch, so turning compounding on writes monthly into it
    // and the detail groups appear.
    b->compoundingToggle()->click();
    EXPECT_EQ(app.inStore().backtestCompoundingPeriod, P::monthly);
    EXPECT_TRUE(b->periodPicker()->isEnabled());
    EXPECT_TRUE(b->runAllCaptionShown());
    EXPECT_TRUE(b->allocationGroupShown());
    EXPECT_TRUE(b->taxGroupShown());
    b->periodPicker()->segmentButton(static_cast<int>(P::quarterly))->click();
    EXPECT_EQ(app.inStore().backtestCompoundingPeriod, P::quarterly);
    EXPECT_TRUE(b->compoundingToggle()->isChecked());

    // The slider moves in fives; the figure and the texts follow.
    b->aggressionSlider()->setValue(15);
    // The slider counts in units of five percent, so its position 15 stands for 75.
    EXPECT_EQ(app.inStore().backtestCompoundingAggressionPercent, 75);
    EXPECT_EQ(b->aggressionFigure(), "75%");
    EXPECT_TRUE(b->allocationText().startsWith("Shared (equal): 75% of period profits"));
    b->allocationPicker()
        ->segmentButton(static_cast<int>(BacktestCompoundingAllocation::perCard))
        ->click();
    EXPECT_EQ(app.inStore().backtestCompoundingAllocation, BacktestCompoundingAllocation::perCard);
    // 75 % of 5000 is 3750, and shared over the 30 symbols that is 125, so the trade goes from
    // 1600 to 1725.
    EXPECT_EQ(b->exampleText(),
              "Example: if one card alone nets +$5000 at 75% → cap +$3750, that card’s trade "
              "$1600 → $1725; other cards unchanged. Losses on a card shrink only that card "
              "(100%).");
    b->taxPicker()->setCurrentIndex(1);
    // Changing the index from code does not emit activated, which Qt sends only for a choice made
    // by the user. The test therefore emits it to act as one.
    Q_EMIT b->taxPicker()->activated(1);
    EXPECT_EQ(app.inStore().backtestCompoundTaxMode, BacktestCompoundTaxMode::capitalGains);
    // With a tax mode the example takes its yearly form, although the allocation is still per
    // card.
    EXPECT_TRUE(b->exampleText().contains("(CG ~23%)"));
    screenshotCard(*sheet, Section::backtestOnly, "settings-backtest-only-on");

    // Off again: the details hide, their fields keep their values.
    b->compoundingToggle()->click();
    // Switching off overwrites the period, so the quarterly choice is gone from the store. The
    // aggression and the tax mode have fields of their own and stay.
    EXPECT_EQ(app.inStore().backtestCompoundingPeriod, P::off);
    EXPECT_FALSE(b->taxGroupShown());
    EXPECT_EQ(app.inStore().backtestCompoundingAggressionPercent, 75);
    EXPECT_EQ(app.inStore().backtestCompoundTaxMode, BacktestCompoundTaxMode::capitalGains);
}
