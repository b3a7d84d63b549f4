// The settings sheet's Exits and Entry filters cards and its Patterns tab, over a real
// settings store: what each control writes, what hides and comes back with its value, the
// steppers' and sliders' ends, the lock switched on and off while the sheet is open, and the
// pattern guide inside the sheet, whose refused flip springs back. Screenshots of the main
// states.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>
#include <functional>
#include <memory>

#include "editors/EntryFiltersSection.h"
#include "editors/ExitsSection.h"
#include "editors/PatternGuideView.h"
#include "editors/SectionCard.h"
#include "editors/TradingSettingsView.h"
#include "platform/DefaultsStore.h"
#include "session/SymbolListStore.h"
#include "settings/MinimumHold.h"
#include "settings/TradingSettingsConstants.h"
#include "settings/TradingSettingsStore.h"
#include "signals/HoldExpiryMonths.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/fakes/RecordingDefaultsWriter.h"
#include "widgets/AdaptiveGridLayout.h"
#include "widgets/DisclosureSection.h"
#include "widgets/LabeledStepper.h"
#include "widgets/SegmentedControl.h"
#include "widgets/SwitchToggle.h"

using namespace quillex::editors;
using quillex::platform::DefaultsStore;
using quillex::session::SymbolListStore;
using quillex::settings::MinimumHold;
using quillex::settings::TradingSettingsStore;
using quillex::signals::HoldExpiryMonths;
using quillex::signals::Pattern;
using quillex::testing::RecordingDefaultsWriter;
using quillex::testing::TempDir;
using quillex::widgets::LabeledStepper;
using quillex::widgets::SegmentedControl;
using Snapshot = quillex::settings::TradingSettingsSnapshot;
using Section = TradingSettingsView::Section;

namespace {

// Everything a sheet needs, with the trading settings and the watchlist kept behind separate
// defaults stores and writers. The member order matters: members are built from top to bottom and
// destroyed in reverse, so the store goes before the writer and the defaults it was given, and the
// temporary directory goes last.
struct App {
    TempDir dir;
    DefaultsStore defaults{dir.path() / "defaults.json"};
    RecordingDefaultsWriter writer{defaults};
    TradingSettingsStore store{writer, defaults};
    DefaultsStore watchlistDefaults{{}};
    RecordingDefaultsWriter watchlistWriter{watchlistDefaults};
    SymbolListStore symbols{{&watchlistWriter, &watchlistDefaults}};
    // Counts emissions of tradeNotionalUSDChanged. It is a pointer because the spy is created
    // late, after the constructor has loaded the store.
    std::unique_ptr<QSignalSpy> applies;

    // Puts the given values into the store and saves them, so a test starts from stored settings.
    // The writer's record is cleared and the spy attached after that, which keeps this preparation
    // out of what the tests count.
    explicit App(const Snapshot& stored) {
        store.applySnapshot(stored);
        store.saveAll();
        writer.clear();
        symbols.replaceAll({"AAPL", "MSFT", "NVDA"});
        applies =
            std::make_unique<QSignalSpy>(&store, &TradingSettingsStore::tradeNotionalUSDChanged);
    }
    // The caller owns the sheet. It works on this App's store and symbol list, so it has to be
    // destroyed first; the tests get this by declaring the App before the sheet. Pending events
    // run before the spy is cleared, so signals from showing the sheet do not count.
    std::unique_ptr<TradingSettingsView> open(bool locked = false) {
        auto sheet = std::make_unique<TradingSettingsView>(store, symbols, nullptr, locked);
        sheet->show();
        QApplication::processEvents();
        applies->clear();
        return sheet;
    }
    // Reads the store and not the sheet's draft, so an expectation on it proves that a change got
    // past the draft.
    Snapshot inStore() const { return store.makeSettingsSnapshot(); }
};

// Fixes the fields the tests rely on, so their expectations do not hang on the factory values. The
// two sides get different pairs, ratio 13 / 13 = 1 for longs and 16 / 8 = 2 for shorts, to tell
// them apart on screen.
Snapshot baseSettings() {
    Snapshot s;  // the factory values, then what the tests read
    s.holdUntilProfit = false;
    s.allowShorts = false;
    s.timeBasedExitEnabled = false;
    s.minimumHold = MinimumHold::off;
    s.minimumHoldAllowsTakeProfit = false;
    s.rsiUpOffset = s.rsiDownOffset = s.stoUpOffset = s.stoDownOffset = 0;
    s.volumeFilterEnabled = false;
    s.tradingHoursEnabled = false;
    s.tradeNotionalUSD = 1600;
    s.maxOpenPositionsPerCard = 3;
    s.capitalLimitUSD = 50000;
    s.perCardBankrollUSD = 3200;
    s.backtestMonths = 120;
    s.backtestCompoundingAggressionPercent = 100;
    s.enabledGranularities = {"15m", "5m"};
    s.enabledPatterns = {5, 6};
    s.longStopLossBase = 13;
    s.longTakeProfitBase = 13;
    s.shortStopLossBase = 8;
    s.shortTakeProfitBase = 16;
    s.timeExitCandles = 30;
    s.holdExpiryMonths = 0;
    s.volumeMultiplier = 1.5;
    // Minutes since midnight: 570 is 9:30 and 945 is 15:45.
    s.tradingHoursStartMinutes = 570;
    s.tradingHoursEndMinutes = 945;
    return s;
}

// Changes fields without a control: it copies the draft, alters the copy and writes it back whole.
// Since this goes through the draft, the draft's rules apply, for example hold mode switching the
// time exit off, and the open sheet has to follow the result.
void edit(TradingSettingsView& sheet, const std::function<void(Snapshot&)>& change) {
    Snapshot next = sheet.draft().draft();
    change(next);
    sheet.draft().writeDraft(next);
}

// Events are processed first so that pending layout and paint work from the last change is done
// before the card is captured.
void screenshotCard(TradingSettingsView& sheet, Section section, const QString& name) {
    QApplication::processEvents();
    quillex::testing::saveScreenshot(*sheet.sectionCard(section), name);
}

// Every control of both cards that changes data.
std::vector<QWidget*> dataControls(TradingSettingsView& sheet) {
    // The time-exit toggle is left out because hold mode disables it as well as the lock, so the
    // lock test checks it separately. Controls in hidden rows are included: in bracket mode the
    // expiry picker is not shown, yet it has to follow the lock.
    ExitsSection* x = sheet.exitsSection();
    EntryFiltersSection* f = sheet.entryFiltersSection();
    std::vector<QWidget*> controls{x->expiryPicker(),
                                   x->longStopLossStepper(),
                                   x->longTakeProfitStepper(),
                                   x->shortStopLossStepper(),
                                   x->shortTakeProfitStepper(),
                                   x->timeExitStepper(),
                                   x->minimumHoldPicker(),
                                   x->stillTakeProfitToggle(),
                                   f->volumeToggle(),
                                   f->multiplierSlider(),
                                   f->hoursToggle(),
                                   f->fromStepper(),
                                   f->toStepper()};
    for (int i = 0; i < 4; ++i) controls.push_back(f->thresholdSlider(i));
    return controls;
}

}  // namespace

// Starts in hold mode with a tenor, goes through the tenors and an unmapped value, then to bracket
// mode and back. The steps build on one another, as they share one sheet and one store.
TEST(ExitsSection, HoldModeShowsTheTenorAndItsNotes) {
    Snapshot stored = baseSettings();
    stored.holdUntilProfit = true;
    stored.holdExpiryMonths = 6;
    stored.timeBasedExitEnabled = true;  // as stored; the sheet's own writes switch it off
    App app(stored);
    auto sheet = app.open();
    ExitsSection* exits = sheet->exitsSection();
    ASSERT_EQ(sheet->sectionCard(Section::exits)->content(), exits);

    EXPECT_TRUE(exits->holdBlockShown());
    EXPECT_FALSE(exits->bracketTextShown());
    // The picker's segment ids are the month counts themselves, so the stored 6 selects segment 6.
    EXPECT_EQ(exits->expiryPicker()->selectedId(), 6);
    EXPECT_EQ(exits->expiryPicker()->segmentText(12), "1 yr");
    EXPECT_EQ(exits->expiryHelpText().toStdString(),
              quillex::signals::helpText(HoldExpiryMonths::six));
    EXPECT_TRUE(exits->optionNoteShown());
    // The time exit is off in hold mode: its toggle disabled, the note instead of the stepper.
    EXPECT_FALSE(exits->timeExitToggle()->isEnabled());
    EXPECT_TRUE(exits->holdModeNoteShown());
    EXPECT_FALSE(exits->timeExitDetailShown());
    // These two do not depend on hold mode: the shorts box follows allowShorts and the take-profit
    // toggle follows the minimum hold, and both are off in the base settings.
    EXPECT_FALSE(exits->shortsBoxShown());
    EXPECT_FALSE(exits->stillTakeProfitShown());
    screenshotCard(*sheet, Section::exits, "settings-exits-hold-6-months");

    // The tenors write their tag; "Off" keeps the help and drops the note.
    exits->expiryPicker()->segmentButton(3)->click();
    EXPECT_EQ(app.inStore().holdExpiryMonths, 3);
    exits->expiryPicker()->segmentButton(0)->click();
    EXPECT_EQ(app.inStore().holdExpiryMonths, 0);
    EXPECT_FALSE(exits->optionNoteShown());
    EXPECT_EQ(exits->expiryHelpText().toStdString(),
              quillex::signals::helpText(HoldExpiryMonths::off));

    // A stored value that is no tenor: the off help, no note, no segment.
    edit(*sheet, [](Snapshot& s) { s.holdExpiryMonths = 5; });
    EXPECT_EQ(exits->expiryHelpText().toStdString(),
              quillex::signals::helpText(HoldExpiryMonths::off));
    EXPECT_FALSE(exits->optionNoteShown());
    // The help falls back to the off text, but the picker must not claim that Off is chosen, since
    // the store still holds 5.
    EXPECT_EQ(exits->expiryPicker()->selectedId(), SegmentedControl::kNoSegment);
    EXPECT_EQ(app.inStore().holdExpiryMonths, 5);  // showing it wrote nothing

    // Bracket mode: the mode text alone; the tenor comes back with hold mode.
    edit(*sheet, [](Snapshot& s) { s.holdExpiryMonths = 12; });
    // The tenor was set to 12 just before, so finding 12 selected at the end shows that the field
    // survived bracket mode.
    edit(*sheet, [](Snapshot& s) { s.holdUntilProfit = false; });
    EXPECT_FALSE(exits->holdBlockShown());
    EXPECT_TRUE(exits->bracketTextShown());
    EXPECT_FALSE(exits->holdModeNoteShown());
    EXPECT_TRUE(exits->timeExitToggle()->isEnabled());
    edit(*sheet, [](Snapshot& s) { s.holdUntilProfit = true; });
    EXPECT_EQ(exits->expiryPicker()->selectedId(), 12);
}

// Covers the bracket side of the card. The longer part steps the four coefficients and the candle
// count to their ends, then hides rows and brings them back to see that their values were kept.
TEST(ExitsSection, BracketWithShortsAndAMinimumHold) {
    Snapshot stored = baseSettings();
    stored.allowShorts = true;
    stored.minimumHold = MinimumHold::oneWeek;
    stored.minimumHoldAllowsTakeProfit = true;
    App app(stored);
    auto sheet = app.open();
    ExitsSection* exits = sheet->exitsSection();

    EXPECT_TRUE(exits->shortsBoxShown());
    // The text is stop-loss / take-profit with two decimals. The captions below divide the other
    // way round: 16 / 8 = 2.00 for the short side.
    EXPECT_EQ(exits->longValueText(), "13.00 / 13.00");
    EXPECT_EQ(exits->shortValueText(), "8.00 / 16.00");
    EXPECT_EQ(exits->longRatioCaption(),
              "Reward:risk ≈ 1.00 : 1 (TP ÷ SL) · break-even win rate ≈ 50%");
    EXPECT_EQ(exits->shortRatioCaption(),
              "Reward:risk ≈ 2.00 : 1 (TP ÷ SL) · break-even win rate ≈ 33%");
    EXPECT_TRUE(exits->stillTakeProfitShown());
    EXPECT_TRUE(exits->stillTakeProfitToggle()->isChecked());
    // The minimum-hold picker uses the enumerator's number as segment id, unlike the expiry picker
    // with its month counts.
    EXPECT_EQ(exits->minimumHoldPicker()->selectedId(), static_cast<int>(MinimumHold::oneWeek));
    EXPECT_EQ(exits->minimumHoldExplanation().toStdString(),
              quillex::settings::explanation(MinimumHold::oneWeek));
    // Clicking the toggle has to write the store and reveal the stepper with the stored 30
    // candles.
    exits->timeExitToggle()->click();
    EXPECT_TRUE(app.inStore().timeBasedExitEnabled);
    EXPECT_TRUE(exits->timeExitDetailShown());
    EXPECT_EQ(exits->timeExitStepper()->labelText(), "Exit after 30 candles");
    screenshotCard(*sheet, Section::exits, "settings-exits-bracket-shorts-minimum-hold");

    // Coefficient steps keep the fraction and stop at 1 and 100; each writes its own field.
    const struct {
        // A stepper together with the one field it may write, so that the same checks run for all
        // four.
        LabeledStepper* stepper;
        double Snapshot::*field;
    } rows[] = {{exits->longStopLossStepper(), &Snapshot::longStopLossBase},
                {exits->longTakeProfitStepper(), &Snapshot::longTakeProfitBase},
                {exits->shortStopLossStepper(), &Snapshot::shortStopLossBase},
                {exits->shortTakeProfitStepper(), &Snapshot::shortTakeProfitBase}};
    for (const auto& row : rows) {
        // Taken anew for each row, because the rows before it have left their own fields at 1.
        const Snapshot before = app.inStore();
        edit(*sheet, [&](Snapshot& s) { s.*row.field = 13.5; });
        row.stepper->incrementButton()->click();
        // Comparing the whole snapshot, with just this field changed from 13.5 to 14.5, also
        // catches a stepper that writes a second field or the other side's.
        Snapshot expected = before;
        expected.*row.field = 14.5;
        EXPECT_EQ(app.inStore(), expected);
        // A full step would reach 100.5, so the result is cut to 100 and the button is disabled
        // there. The lower end mirrors this: 1.5 - 1 = 0.5 becomes 1.
        edit(*sheet, [&](Snapshot& s) { s.*row.field = 99.5; });
        row.stepper->incrementButton()->click();
        EXPECT_EQ(app.inStore().*row.field, 100);
        EXPECT_FALSE(row.stepper->incrementButton()->isEnabled());
        edit(*sheet, [&](Snapshot& s) { s.*row.field = 1.5; });
        row.stepper->decrementButton()->click();
        EXPECT_EQ(app.inStore().*row.field, 1);
        EXPECT_FALSE(row.stepper->decrementButton()->isEnabled());
    }
    // The loop left both long fields at 1, so a new pair is needed for a telling caption: 32 / 13
    // = 2.46, and 100 / 3.46 = 28.9 rounds to 29.
    edit(*sheet, [](Snapshot& s) {
        s.longStopLossBase = 13;
        s.longTakeProfitBase = 32;
    });
    EXPECT_EQ(exits->longValueText(), "13.00 / 32.00");
    EXPECT_TRUE(exits->longRatioCaption().contains("2.46 : 1") &&
                exits->longRatioCaption().endsWith("≈ 29%"));

    // The time exit moves by 5 within 5 … 200.
    LabeledStepper* candles = exits->timeExitStepper();
    EXPECT_EQ(candles->minimum(), 5);
    EXPECT_EQ(candles->maximum(), 200);
    candles->incrementButton()->click();
    EXPECT_EQ(app.inStore().timeExitCandles, 35);
    edit(*sheet, [](Snapshot& s) { s.timeExitCandles = 200; });
    EXPECT_FALSE(candles->incrementButton()->isEnabled());
    // From 10 the first click gives 5, and the second must leave it there instead of going to 0.
    edit(*sheet, [](Snapshot& s) { s.timeExitCandles = 10; });
    candles->decrementButton()->click();
    candles->decrementButton()->click();
    EXPECT_EQ(app.inStore().timeExitCandles, 5);

    // Hidden rows keep their fields: hold mode and back shows the candle count again.
    edit(*sheet, [](Snapshot& s) { s.timeExitCandles = 45; });
    // The candle count is hidden by this and not cleared. The time-exit flag is different: hold
    // mode really changes it to false in the store.
    edit(*sheet, [](Snapshot& s) { s.holdUntilProfit = true; });
    EXPECT_FALSE(exits->timeExitDetailShown());
    EXPECT_FALSE(app.inStore().timeBasedExitEnabled);  // the hold rule switched it off
    // Both fields go into one edit. Hold mode has cleared the time-exit flag, so it must be set
    // again for the stepper's row to come back.
    edit(*sheet, [](Snapshot& s) {
        s.holdUntilProfit = false;
        s.timeBasedExitEnabled = true;
    });
    EXPECT_EQ(candles->labelText(), "Exit after 45 candles");

    // No minimum hold: no still-take-profit toggle, and its value stays.
    exits->minimumHoldPicker()->segmentButton(static_cast<int>(MinimumHold::off))->click();
    EXPECT_EQ(app.inStore().minimumHold, MinimumHold::off);
    EXPECT_FALSE(exits->stillTakeProfitShown());
    // The flag was stored as true and its toggle is now hidden; hiding it must not reset it.
    EXPECT_TRUE(app.inStore().minimumHoldAllowsTakeProfit);
    // Shorts off and on again: the box comes back with the stored short coefficients.
    const QString shortValues = exits->shortValueText();
    // The text to compare with was read from the card just before. The stepper loop left both
    // short coefficients at 1, so it no longer shows the base values.
    edit(*sheet, [](Snapshot& s) { s.allowShorts = false; });
    EXPECT_FALSE(exits->shortsBoxShown());
    edit(*sheet, [](Snapshot& s) { s.allowShorts = true; });
    EXPECT_TRUE(exits->shortsBoxShown());
    EXPECT_EQ(exits->shortValueText(), shortValues);
}

// Goes through the three groups of the card in turn, then switches the volume gate and the entry
// hours off and on to see their values return.
TEST(EntryFiltersSection, ThresholdsVolumeGateAndEntryHours) {
    App app(baseSettings());
    auto sheet = app.open();
    EntryFiltersSection* filters = sheet->entryFiltersSection();
    ASSERT_EQ(sheet->sectionCard(Section::entryFilters)->content(), filters);

    // The thresholds group opens collapsed; its title escapes the ampersand.
    EXPECT_FALSE(filters->thresholdsGroup()->isExpanded());
    // Qt takes a single & in a button's text as the mark of a shortcut key, so a doubled one is
    // needed to show the character.
    EXPECT_EQ(filters->thresholdsGroup()->titleButton()->text(), "RSI && Stochastic thresholds");
    const char* values[] = {"75", "25", "85", "15"};
    const char* helps[] = {"Base 75 · offset +0", "Base 25 · offset +0", "Base 85 · offset +0",
                           "Base 15 · offset +0"};
    // The sliders hold the offset and not the threshold, so all four share the range -30 to 30 and
    // the base is added for display.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(filters->thresholdValue(i), values[i]);
        EXPECT_EQ(filters->thresholdHelp(i), helps[i]);
        EXPECT_EQ(filters->thresholdSlider(i)->minimum(), -30);
        EXPECT_EQ(filters->thresholdSlider(i)->maximum(), 30);
    }
    // Setting the value in code stands in for a drag. The figure becomes 75 - 30 = 45, and it is
    // the offset -30 that goes to the store.
    filters->thresholdSlider(0)->setValue(-30);
    EXPECT_EQ(app.inStore().rsiUpOffset, -30);
    EXPECT_EQ(filters->thresholdValue(0), "45");
    EXPECT_EQ(filters->thresholdHelp(0), "Base 75 · offset -30");
    // The last row moves the other way, 15 + 30 = 45. The field of a row that was not touched must
    // still be 0 afterwards.
    filters->thresholdSlider(3)->setValue(30);
    EXPECT_EQ(app.inStore().stoDownOffset, 30);
    EXPECT_EQ(filters->thresholdValue(3), "45");
    EXPECT_EQ(app.inStore().rsiDownOffset, 0);

    // The volume gate: its multiplier row only while on; the slider reads n / 10.
    EXPECT_FALSE(filters->multiplierRowShown());
    filters->volumeToggle()->click();
    EXPECT_TRUE(app.inStore().volumeFilterEnabled);
    EXPECT_TRUE(filters->multiplierRowShown());
    EXPECT_EQ(filters->multiplierValue(), "1.5×");
    QSlider* multiplier = filters->multiplierSlider();
    // The exact comparison holds because the position is divided by 10. Multiplying 12 by 0.1 in
    // doubles gives a value slightly above 1.2, which would fail here.
    multiplier->setValue(12);
    EXPECT_EQ(app.inStore().volumeMultiplier, 1.2);
    EXPECT_EQ(filters->multiplierValue(), "1.2×");
    // QSlider cuts a value to its range, so 0 and 99 land on the end positions 5 and 30, which
    // write 0.5 and 3.0.
    multiplier->setValue(0);
    EXPECT_EQ(app.inStore().volumeMultiplier, 0.5);
    multiplier->setValue(99);
    EXPECT_EQ(app.inStore().volumeMultiplier, 3.0);
    // A stored value off the grid shows the nearest step and is not written back.
    edit(*sheet, [](Snapshot& s) { s.volumeMultiplier = 1.25; });
    // Moving the handle to match the draft must not count as a user's change, or the store would
    // turn from 1.25 into 1.2 or 1.3 just by being shown.
    EXPECT_EQ(app.inStore().volumeMultiplier, 1.25);
    // 1.25 lies midway between positions 12 and 13, so either is accepted as nearest.
    EXPECT_TRUE(multiplier->value() == 12 || multiplier->value() == 13);

    // Entry hours: steppers and the note only while on.
    EXPECT_FALSE(filters->hoursRowsShown());
    // The rows appear with the stored window: 570 minutes read as 9:30 and 945 as 15:45.
    filters->hoursToggle()->click();
    EXPECT_TRUE(filters->hoursRowsShown());
    EXPECT_EQ(filters->fromStepper()->labelText(), "From 9:30");
    EXPECT_EQ(filters->toStepper()->labelText(), "To 15:45 (exclusive)");
    EXPECT_EQ(filters->windowNote(),
              "Window: 9:30–15:45 ET. Example 9:30–15:00 blocks entries from 3:00 PM onward.");
    // Opened here so that the picture shows the threshold rows as well as the two gates.
    filters->thresholdsGroup()->titleButton()->click();
    EXPECT_TRUE(filters->thresholdsGroup()->isExpanded());
    screenshotCard(*sheet, Section::entryFilters, "settings-entry-filters-expanded-gates-on");

    // The hour steppers move by 15 minutes, 570 to 585.
    filters->fromStepper()->incrementButton()->click();
    EXPECT_EQ(app.inStore().tradingHoursStartMinutes, 585);
    // One step above the lower end: 255 - 15 = 240, which is 4:00, and the button is disabled
    // there. The other stepper ends at 1185 + 15 = 1200, which is 20:00.
    edit(*sheet, [](Snapshot& s) { s.tradingHoursStartMinutes = 255; });
    filters->fromStepper()->decrementButton()->click();
    EXPECT_EQ(app.inStore().tradingHoursStartMinutes, 240);
    EXPECT_FALSE(filters->fromStepper()->decrementButton()->isEnabled());
    edit(*sheet, [](Snapshot& s) { s.tradingHoursEndMinutes = 1185; });
    filters->toStepper()->incrementButton()->click();
    EXPECT_EQ(app.inStore().tradingHoursEndMinutes, 1200);
    EXPECT_FALSE(filters->toStepper()->incrementButton()->isEnabled());
    EXPECT_EQ(filters->toStepper()->labelText(), "To 20:00 (exclusive)");
    // An end before the start is kept as it is.
    edit(*sheet, [](Snapshot& s) {
        s.tradingHoursStartMinutes = 900;
        s.tradingHoursEndMinutes = 600;
    });
    // With the start at 15:00 and the end at 10:00, a step moves the end from 600 to 615 and
    // leaves the start alone; neither is pulled towards the other.
    filters->toStepper()->incrementButton()->click();
    EXPECT_EQ(app.inStore().tradingHoursStartMinutes, 900);
    EXPECT_EQ(app.inStore().tradingHoursEndMinutes, 615);

    // Off and on again: the earlier multiplier and window come back.
    filters->volumeToggle()->click();
    filters->hoursToggle()->click();
    EXPECT_FALSE(filters->multiplierRowShown());
    EXPECT_FALSE(filters->hoursRowsShown());
    filters->volumeToggle()->click();
    filters->hoursToggle()->click();
    EXPECT_EQ(filters->multiplierValue(), "1.2×");  // 1.25 printed to one decimal
    // This is the edited start, 900 / 60 = 15, and not the 9:30 the sheet was opened with.
    EXPECT_EQ(filters->fromStepper()->labelText(), "From 15:00");
    EXPECT_EQ(app.inStore().tradingHoursEndMinutes, 615);
}

// Locks and unlocks a sheet that is already open and checks the controls of both cards and of the
// guide after each change. The stored settings switch on shorts, both gates and a minimum hold, so
// their rows are on the cards in the pictures.
TEST(TradingSettingsView, LockSwitchedWhileOpenReachesBothCardsAndTheGuide) {
    Snapshot stored = baseSettings();
    stored.allowShorts = true;
    stored.volumeFilterEnabled = true;
    stored.tradingHoursEnabled = true;
    stored.minimumHold = MinimumHold::twoDays;
    App app(stored);
    auto sheet = app.open();
    // The guide does not exist until the Patterns tab is first selected, so the tab is visited
    // once to create it. The pointer is then used with the Trading tab in front, which needs the
    // guide to outlive the switch.
    sheet->selectTab(TradingSettingsView::Tab::patterns);
    PatternGuideView* guide = sheet->patternGuide();
    ASSERT_NE(guide, nullptr);
    sheet->selectTab(TradingSettingsView::Tab::trading);

    // Locked first and unlocked second, so the second turn shows that the lock is fully lifted
    // from the same widgets.
    for (bool locked : {true, false}) {
        sheet->setLocked(locked);
        for (QWidget* control : dataControls(*sheet))
            EXPECT_EQ(control->isEnabled(), !locked) << control->metaObject()->className();
        // In bracket mode the time-exit toggle follows the lock too.
        EXPECT_EQ(sheet->exitsSection()->timeExitToggle()->isEnabled(), !locked);
        for (Pattern p : quillex::signals::selectablePatterns())
            EXPECT_EQ(guide->patternSwitch(p)->isEnabled(), !locked);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(guide->presetButton(i)->isEnabled(), !locked);
        // The thresholds group still opens and closes.
        auto* group = sheet->entryFiltersSection()->thresholdsGroup();
        EXPECT_TRUE(group->titleButton()->isEnabled());
        // Opening a group changes no data, so it is allowed under the lock. The state is read
        // before the click because it differs between the two turns.
        const bool expanded = group->isExpanded();
        group->titleButton()->click();
        EXPECT_NE(group->isExpanded(), expanded);
        if (locked) {
            // Captions still follow the draft (the store changed underneath, as a preset would).
            sheet->draft().setLocked(false);
            // The draft's own lock is lifted just for this edit while the sheet stays locked. The
            // new caption comes from 26 / 13 = 2 and 100 / 3 = 33.
            edit(*sheet, [](Snapshot& s) { s.longTakeProfitBase = 26; });
            sheet->draft().setLocked(true);
            EXPECT_EQ(sheet->exitsSection()->longRatioCaption(),
                      "Reward:risk ≈ 2.00 : 1 (TP ÷ SL) · break-even win rate ≈ 33%");
            QApplication::processEvents();
            quillex::testing::saveScreenshot(*sheet->sectionCard(Section::exits),
                                             "settings-exits-locked");
            quillex::testing::saveScreenshot(*sheet->sectionCard(Section::entryFilters),
                                             "settings-entry-filters-locked");
        }
    }
    // The constructor cleared the record after its own save, so this counts from the opening of
    // the sheet: neither locking nor the edit above sent a bulk write.
    EXPECT_EQ(app.writer.bulkWrites.size(), 0u);
}

// Follows the guide from its creation through a refused flip, an accepted one and a preset to the
// cards with their short sides. One pattern is stored, so the first flip would leave none enabled.
TEST(TradingSettingsView, PatternsTabHoldsTheGuideOverTheDraft) {
    Snapshot stored = baseSettings();
    stored.enabledPatterns = {5};
    App app(stored);
    auto sheet = app.open();
    // The guide is built on the first visit to its tab; until then the accessor returns null.
    EXPECT_EQ(sheet->patternGuide(), nullptr);
    sheet->tabBar()->segmentButton(static_cast<int>(TradingSettingsView::Tab::patterns))->click();
    PatternGuideView* guide = sheet->patternGuide();
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(guide->cardCount(), 23);
    EXPECT_FALSE(guide->shortSideShown(Pattern::five));
    QApplication::processEvents();
    quillex::testing::saveScreenshot(*sheet, "settings-patterns-longs-only");

    // Switching off the only pattern is reported, refused by the draft, and springs back.
    QAbstractButton* five = guide->patternSwitch(Pattern::five);
    // A click flips a checkable button by itself before anything can refuse it, so finding it
    // checked afterwards means the view has set it back.
    five->click();
    EXPECT_TRUE(five->isChecked());
    EXPECT_EQ(app.inStore().enabledPatterns, (std::set<std::int64_t>{5}));
    // The spy was cleared when the sheet opened, so zero here covers the refused flip too: it did
    // not reach the store.
    EXPECT_EQ(app.applies->size(), 0);

    // With a second pattern the set may change. The store keeps raw values, so the hammer appears
    // as 101 beside the 5.
    guide->patternSwitch(Pattern::hammer)->click();
    EXPECT_EQ(app.inStore().enabledPatterns, (std::set<std::int64_t>{5, 101}));
    EXPECT_TRUE(guide->patternSwitch(Pattern::hammer)->isChecked());
    EXPECT_EQ(guide->sampleOpacity(Pattern::hammer), 1.0);
    // This preset enables all selectable patterns. The button of a preset that matches the current
    // set is disabled, which also marks it as the active one.
    guide->presetButton(2)->click();
    EXPECT_EQ(app.inStore().enabledPatterns, quillex::settings::selectablePatternRawValues());
    EXPECT_FALSE(guide->presetButton(2)->isEnabled());
    // Just the count at the end of the line is compared, which is five characters long.
    EXPECT_EQ(guide->activeLine().right(5), "23/23");

    // Shorts allowed (from the Strategy card): every card shows its short side.
    edit(*sheet, [](Snapshot& s) {
        s.allowShorts = true;
        s.enabledPatterns = quillex::settings::proPatternRawValues();
    });
    for (Pattern p : quillex::signals::selectablePatterns()) EXPECT_TRUE(guide->shortSideShown(p));
    // The edit wrote the set of the first preset, so the disabled button has moved from the third
    // to the first although no preset was clicked.
    EXPECT_FALSE(guide->presetButton(0)->isEnabled());
    EXPECT_TRUE(guide->presetButton(1)->isEnabled());
    QApplication::processEvents();
    quillex::testing::saveScreenshot(*sheet, "settings-patterns-with-shorts");
    // The page's content is as high as its two-column layout needs, not the one-column one.
    auto* scroll =
        qobject_cast<QScrollArea*>(sheet->patternsPage()->parentWidget()->parentWidget());
    // A scroll area places its content inside a viewport widget, so the area is two parents up
    // from the page. The cast gives null if that nesting changes.
    ASSERT_NE(scroll, nullptr);
    const int contentHeight = sheet->patternsPage()->height();
    // At a width of 300 the pro grid falls back to a single tall column. The whole page being
    // lower than that one grid shows that its height was taken from the real width; events were
    // processed above so that the layout is settled.
    EXPECT_LT(contentHeight, guide->proGrid()->heightForWidth(300));
    // Locked last, as the picture is all that still depends on it.
    sheet->setLocked(true);
    QApplication::processEvents();
    quillex::testing::saveScreenshot(*sheet, "settings-patterns-locked");
}
