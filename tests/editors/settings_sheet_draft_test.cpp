// The settings sheet's draft over a real settings store, a temporary defaults file and a
// recording writer: what each way of closing leaves in the store and the defaults, the hold
// rule, the presets, the pattern callbacks and the lock.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>
#include <memory>

#include "editors/DraftBinding.h"
#include "editors/SettingsLockBanner.h"
#include "editors/SettingsSheetPresets.h"
#include "editors/TradingSettingsDraft.h"
#include "platform/DefaultsStore.h"
#include "session/SymbolListStore.h"
#include "settings/TradingSettingsConstants.h"
#include "settings/TradingSettingsStore.h"
#include "settings/TradingSettingsStoreTable.h"
#include "support/TempDir.h"
#include "support/fakes/RecordingDefaultsWriter.h"

using namespace quillex::editors;
using quillex::platform::DefaultsStore;
using quillex::session::SymbolListStore;
using quillex::settings::MinimumHold;
using quillex::settings::TradingSettingsSnapshot;
using quillex::settings::TradingSettingsStore;
using quillex::signals::Pattern;
using quillex::testing::RecordingDefaultsWriter;
using quillex::testing::TempDir;
using Snapshot = TradingSettingsSnapshot;

namespace {

// An installed application: settings in a defaults file, the watchlist, and a sheet over
// them. Start-up writes are cleared, so the writer holds only what the sheet causes.
struct Sheet {
    // The directory is declared first so that it is destroyed last, after the stores that use the
    // file inside it.
    TempDir dir;
    DefaultsStore defaults{dir.path() / "defaults.json"};
    RecordingDefaultsWriter writer{defaults};
    TradingSettingsStore store{writer, defaults};
    DefaultsStore watchlistDefaults{{}};
    RecordingDefaultsWriter watchlistWriter{watchlistDefaults};
    SymbolListStore symbols{{&watchlistWriter, &watchlistDefaults}};
    // Held by pointer so that a test can destroy the sheet alone, as happens at quit, and then
    // look at the store that outlives it.
    std::unique_ptr<TradingSettingsDraft> sheet;
    // Every bulk apply notifies every setting, so this counts applies.
    std::unique_ptr<QSignalSpy> applies;

    // The stored settings are saved to the file as well as applied, so store and defaults start
    // out equal and a later difference comes from the sheet. The spy is created last and does not
    // count this set-up.
    explicit Sheet(bool locked = false, const Snapshot& stored = Snapshot()) {
        store.applySnapshot(stored);
        store.saveAll();
        writer.clear();
        sheet = std::make_unique<TradingSettingsDraft>(store, symbols, locked);
        applies =
            std::make_unique<QSignalSpy>(&store, &TradingSettingsStore::tradeNotionalUSDChanged);
    }
    Snapshot inStore() const { return store.makeSettingsSnapshot(); }
    // The settings as the defaults file holds them.
    Snapshot persisted() const {
        // Loads the file into a fresh store instead of asking the live one, whose memory may hold
        // edits that were not persisted. The writer is there because the store's constructor takes
        // one.
        DefaultsStore reread(dir.path() / "defaults.json");
        RecordingDefaultsWriter unused(reread);
        return TradingSettingsStore(unused, reread).makeSettingsSnapshot();
    }
    void setNotional(std::int64_t dollars) {
        // Goes through the same binding as a control, so the lock applies here too: on a locked
        // sheet this call has no effect.
        draftIntBinding(*sheet, &Snapshot::tradeNotionalUSD).set(dollars);
    }
};

// A pair that the hold rule undoes when hold is chosen in the sheet, but which can still be found
// in stored settings.
Snapshot holdWithTimeExit() {
    Snapshot s;
    s.holdUntilProfit = true;
    s.timeBasedExitEnabled = true;
    return s;
}

}  // namespace

TEST(TradingSettingsDraft, ClosingLeavesTheStoreAndTheDefaultsAsTheTableSays) {
    // Describes the store in memory, not the file. The two part ways in the case destroyed at
    // quit, where the store keeps the edit and the file keeps the baseline.
    enum class After { baseline, edited };
    struct Case {
        const char* steps;
        bool locked;
        std::function<void(Sheet&)> run;
        After storeAfter;
        // Closing writes in bulk once if the draft has unsaved changes, whether to keep them or to
        // put the baseline back. With nothing unsaved, or under the lock, it writes nothing.
        std::size_t bulkWrites;
        // Cancel, save and done ask for the sheet to be dismissed. Disappear does not, as the
        // sheet is already going away.
        bool dismissed;
    };
    const Case cases[] = {
        {"appear, cancel", false, [](Sheet& s) { s.sheet->cancel(); }, After::baseline, 0, true},
        {"appear, notional 2000, cancel", false,
         [](Sheet& s) {
             s.setNotional(2000);
             s.sheet->cancel();
         },
         After::baseline, 1, true},
        {"appear, edit, disappear", false,
         [](Sheet& s) {
             s.setNotional(2000);
             s.sheet->disappear();
         },
         After::baseline, 1, false},
        {"appear, edit, save", false,
         [](Sheet& s) {
             s.setNotional(2000);
             s.sheet->save();
         },
         After::edited, 1, true},
        {"appear, edit, save, disappear", false,
         [](Sheet& s) {
             s.setNotional(2000);
             s.sheet->save();
             // A disappear follows a save in normal use. It must see the saved draft as the new
             // baseline, or it would roll the edit back and write a second time.
             s.sheet->disappear();
         },
         After::edited, 1, true},
        {"appear, edit, undo, cancel", false,
         [](Sheet& s) {
             s.setNotional(2000);
             // Undo puts the baseline back, so the cancel after it finds nothing to restore and
             // leaves the defaults unwritten.
             s.sheet->undo();
             s.sheet->cancel();
         },
         After::baseline, 0, true},
        {"appear, edit, destroyed at quit", false,
         [](Sheet& s) {
             s.setNotional(2000);
             // Destruction alone neither rolls back nor saves. The edit stays in the store, and
             // the next start reads the old value from the file.
             s.sheet.reset();
         },
         After::edited, 0, false},
        {"locked: appear, done", true, [](Sheet& s) { s.sheet->done(); }, After::baseline, 0, true},
        {"locked: appear, edit, disappear", true,
         [](Sheet& s) {
             s.setNotional(2000);
             s.sheet->disappear();
         },
         After::baseline, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        Sheet s(c.locked);
        // Taken before appear(), so the comparison also covers what appearing itself might change.
        const Snapshot baseline = s.inStore();
        s.sheet->appear();
        EXPECT_EQ(s.applies->count(), 1);  // appear applies, also when locked
        // Connected before the steps run, because a dismissal is a signal and cannot be read from
        // the sheet afterwards. The count stays readable when the case destroys the sheet.
        QSignalSpy dismiss(s.sheet.get(), &TradingSettingsDraft::dismissRequested);
        c.run(s);

        if (c.storeAfter == After::baseline) {
            EXPECT_EQ(s.inStore(), baseline);
        } else {
            EXPECT_EQ(s.inStore().tradeNotionalUSD, 2000);
        }
        if (c.locked) {
            EXPECT_EQ(s.applies->count(), 1);
        }
        // Closing persists through bulk writes alone; no setting is written one by one.
        EXPECT_EQ(s.writer.sets.size(), 0u);
        EXPECT_EQ(s.writer.bulkWrites.size(), c.bulkWrites);
        EXPECT_EQ(dismiss.count(), c.dismissed ? 1 : 0);
        // The defaults hold the baseline unless the edit was saved.
        EXPECT_EQ(s.persisted().tradeNotionalUSD,
                  c.storeAfter == After::edited && c.bulkWrites > 0 ? 2000 : 1600);
        // The pointer is tested first because one case has destroyed the sheet. The std::string
        // makes this a comparison of text, where two plain literals would compare addresses.
        if (s.sheet && c.steps == std::string("appear, edit, save")) {
            EXPECT_EQ(s.sheet->savedBaseline(), s.sheet->draft());
            EXPECT_FALSE(s.sheet->isUnsaved());
        }
    }
}

TEST(TradingSettingsDraft, TheStoreHoldsTheDraftAfterEveryEdit) {
    Sheet s;
    s.sheet->appear();
    EXPECT_FALSE(s.sheet->isUnsaved());
    EXPECT_FALSE(s.sheet->canUndo());

    // The edits build on each other, so their order counts. The preset replaces the whole draft,
    // including the earlier edits, and hammer is then added to the preset's patterns.
    const std::function<void()> edits[] = {
        [&] { s.setNotional(2500); },
        [&] { draftIntBinding(*s.sheet, &Snapshot::maxOpenPositionsPerCard).set(4); },
        [&] { draftBoolBinding(*s.sheet, &Snapshot::allowShorts).set(true); },
        // A control in tenths yields n / 10.0; the store keeps that very double.
        [&] { draftDoubleBinding(*s.sheet, &Snapshot::volumeMultiplier).set(13 / 10.0); },
        [&] { draftDoubleBinding(*s.sheet, &Snapshot::rsiUpOffset).set(-7 / 10.0); },
        [&] { s.sheet->writeDraft(bracketRunPreset()); },
        [&] { s.sheet->onSetEnabled(Pattern::hammer, true); },
    };
    for (std::size_t i = 0; i < std::size(edits); ++i) {
        SCOPED_TRACE(i);
        edits[i]();
        // Whole snapshots are compared, so an edit that reached the store only in part, or changed
        // another setting on the way, would show.
        EXPECT_EQ(s.inStore(), s.sheet->draft());
        EXPECT_TRUE(s.sheet->isUnsaved());
        EXPECT_TRUE(s.sheet->canUndo());
    }
    EXPECT_EQ(s.writer.callCount(), 0u);  // nothing persisted while editing
}

// Hold and the time exit do not go together, so the change of hold from off to on switches the
// exit off. The baseline here has hold off and the exit on.
TEST(TradingSettingsDraft, ChoosingHoldSwitchesTheTimeExitOffAndUndoBringsBothBack) {
    Snapshot bracketWithTimeExit;
    bracketWithTimeExit.holdUntilProfit = false;
    bracketWithTimeExit.timeBasedExitEnabled = true;
    Sheet s(false, bracketWithTimeExit);
    s.sheet->appear();
    const int appliesBefore = s.applies->count();

    draftBoolBinding(*s.sheet, &Snapshot::holdUntilProfit).set(true);
    EXPECT_EQ(s.applies->count(), appliesBefore + 2);  // the edit, then the exit switched off
    EXPECT_TRUE(s.inStore().holdUntilProfit);
    EXPECT_FALSE(s.inStore().timeBasedExitEnabled);
    EXPECT_EQ(s.inStore(), s.sheet->draft());

    // Undo writes the baseline, which turns hold off. The rule acts on the change to on, so it
    // stays out of the way and both settings return.
    s.sheet->undo();
    EXPECT_FALSE(s.inStore().holdUntilProfit);
    EXPECT_TRUE(s.inStore().timeBasedExitEnabled);
    EXPECT_FALSE(s.sheet->isUnsaved());

    // A preset in hold mode that keeps the time exit gets the rule too.
    Snapshot preset = holdWithTimeExit();
    // After the undo hold is off, so this preset is again a change from off to on, and the rule
    // acts on it as on a single edit.
    s.sheet->writeDraft(preset);
    EXPECT_FALSE(s.sheet->draft().timeBasedExitEnabled);
    // Switching hold off changes nothing else; switching the exit on in hold mode is allowed.
    draftBoolBinding(*s.sheet, &Snapshot::timeBasedExitEnabled).set(true);
    EXPECT_TRUE(s.inStore().timeBasedExitEnabled);
    draftBoolBinding(*s.sheet, &Snapshot::holdUntilProfit).set(false);
    EXPECT_TRUE(s.inStore().timeBasedExitEnabled);
}

// The baseline itself breaks the hold rule. Undo writes it as an edit and the rule changes it
// again; cancel restores it as it was, without the rule.
TEST(TradingSettingsDraft, UndoToABaselineWithHoldAndTimeExitEndsUnsavedAndCancelRestoresIt) {
    Sheet s(false, holdWithTimeExit());
    s.sheet->appear();
    // Appearing takes the baseline as it is: no rule on the way in.
    EXPECT_TRUE(s.sheet->draft().timeBasedExitEnabled);
    EXPECT_EQ(s.inStore(), holdWithTimeExit());

    // The exit stays on after this edit. The change prepares the undo below, which has to turn
    // hold from off to on to set off the rule.
    draftBoolBinding(*s.sheet, &Snapshot::holdUntilProfit).set(false);
    s.sheet->undo();
    EXPECT_TRUE(s.sheet->draft().holdUntilProfit);
    // The rule has switched the exit off, so the draft differs from the baseline in this one
    // setting. That keeps the sheet unsaved, and a further undo would end in the same state.
    EXPECT_FALSE(s.sheet->draft().timeBasedExitEnabled);
    EXPECT_TRUE(s.sheet->isUnsaved());
    EXPECT_TRUE(s.sheet->canUndo());

    s.sheet->cancel();
    EXPECT_EQ(s.inStore(), holdWithTimeExit());
    EXPECT_EQ(s.sheet->draft(), holdWithTimeExit());
    EXPECT_TRUE(s.persisted().timeBasedExitEnabled);
    // The cancel writes because the draft was still unsaved after the undo, and what it writes is
    // the untouched baseline with the exit on.
    EXPECT_EQ(s.writer.bulkWrites.size(), 1u);
}

TEST(TradingSettingsDraft, PresetsCarryTheirTextsAndSnapshots) {
    const auto& presets = settingsSheetPresets();
    ASSERT_EQ(presets.size(), 5u);
    const char* titles[] = {
        "Best run · 2-week hold, $25k cap (Oct 12 — 1005%, DD −28.3%)",
        "Best run · 1-week hold (Oct 8 — 923%, DD −26.6%)",
        "Best return · 2-week hold (Oct 8 — 948%, DD −28.1%)",
        "Hold (best run)",
        "Bracket (2026-09-13)",
    };
    const Snapshot snapshots[] = {
        quillex::settings::bestRunPreset(MinimumHold::twoWeeks, 25050),
        quillex::settings::bestRunPreset(MinimumHold::oneWeek, 28050),
        quillex::settings::bestRunPreset(MinimumHold::twoWeeks, 28050),
        holdBestRunPreset(),
        bracketRunPreset(),
    };
    for (std::size_t i = 0; i < presets.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(presets[i].title, titles[i]);
        EXPECT_EQ(presets[i].snapshot, snapshots[i]);
        // The divider comes after the third entry and separates the three presets built by
        // bestRunPreset() from the sheet's own two.
        EXPECT_EQ(presets[i].dividerAfter, i == 2);
    }

    Sheet s;
    s.sheet->appear();
    s.sheet->writeDraft(presets[0].snapshot);
    EXPECT_EQ(s.store.capitalLimitUSD(), 25050);
    // The sheet opened on default settings, so the baseline still equals a plain Snapshot and the
    // preset can be undone like an edit.
    EXPECT_EQ(s.sheet->savedBaseline(), Snapshot());  // a preset leaves the baseline alone
}

// The expected values are written out by hand and not taken from the preset code, so a changed
// preset fails here under the name of the setting. A new setting needs a row in this table.
TEST(TradingSettingsDraft, TheSheetsOwnPresetsMatchTheirTablesFieldByField) {
    // Each setting in its stored form: [hold (best run), bracket].
    const nlohmann::json table = nlohmann::json::parse(R"({
        "holdUntilProfit": [true, false], "allowShorts": [false, false],
        "widenStopLoss": [false, false], "timeBasedExitEnabled": [false, false],
        "timeExitCandles": [30, 30], "holdExpiryMonths": [6, 0],
        "longStopLossBase": [13.0, 13.0], "longTakeProfitBase": [13.0, 32.0],
        "shortStopLossBase": [8.0, 8.0], "shortTakeProfitBase": [16.0, 16.0],
        "maxOpenPositionsPerCard": [2, 2], "tradeNotionalUSD": [1600, 600],
        "scaleInStepPercent": [0, 0], "entrySpacing": ["week", "week"],
        "minimumHold": ["off", "off"], "minimumHoldAllowsTakeProfit": [false, false],
        "capitalLimitEnabled": [true, true], "capitalLimitUSD": [50000, 30000],
        "perCardBankrollEnabled": [false, false], "perCardBankrollUSD": [3200, 1200],
        "restrictToBrokerCashEnabled": [false, false],
        "backtestCompoundingPeriod": ["off", "monthly"],
        "backtestCompoundingAllocation": ["sharedEqual", "sharedEqual"],
        "backtestCompoundTaxMode": ["off", "off"],
        "backtestCompoundingAggressionPercent": [100, 100],
        "rsiUpOffset": [0.0, -6.0], "rsiDownOffset": [0.0, 6.0],
        "stoUpOffset": [0.0, -6.0], "stoDownOffset": [0.0, 6.0],
        "volumeFilterEnabled": [true, true], "volumeMultiplier": [1.2, 1.0],
        "tradingHoursEnabled": [false, false],
        "tradingHoursStartMinutes": [570, 570], "tradingHoursEndMinutes": [945, 945],
        "enabledGranularities": [["15m", "10m", "5m", "3m"],
                                 ["1h", "30m", "20m", "15m", "10m", "5m"]],
        "enabledPatterns": [[5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21],
                            [5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21]],
        "backtestMonths": [120, 120]
    })");
    const Snapshot presets[] = {holdBestRunPreset(), bracketRunPreset()};
    std::size_t rows = 0;
    // Walks the same table of settings that the store module defines, so a setting added there is
    // checked without a change to this loop.
    quillex::settings::forEachTradingSetting([&](std::size_t, const auto& row) {
        ++rows;
        const std::string name(row.name);
        SCOPED_TRACE(name);
        // A failed ASSERT leaves the lambda and not the test: the walk goes on with the next
        // setting. The row is counted before this line, so the total below stays right.
        ASSERT_TRUE(table.contains(name));
        for (std::size_t p = 0; p < 2; ++p) {
            // Lists compare element by element in stored order, which for timeframes runs from
            // longest to shortest and not in the string order of the set.
            const nlohmann::json stored = row.stored(presets[p].*row.field);
            // Floats compare by value: 13 and 13.0 are the same setting.
            if (stored.is_number())
                EXPECT_EQ(stored.template get<double>(), table[name][p].template get<double>());
            else
                EXPECT_EQ(stored, table[name][p]) << (p == 0 ? "hold" : "bracket");
        }
    });
    // Every row was looked up in the table, so equal counts mean that the table has no leftover
    // entry for a setting that is gone.
    EXPECT_EQ(rows, table.size());
    // Today the factory values are the hold preset.
    EXPECT_EQ(holdBestRunPreset(), quillex::settings::factoryPreset());
}

// Unsaved is decided by comparing values, not by remembering that something was edited. Going to
// the bracket preset and back to hold therefore ends with nothing to save or undo.
TEST(TradingSettingsDraft, APresetEqualToTheBaselineIsNotUnsaved) {
    Sheet s(false, holdBestRunPreset());
    s.sheet->appear();
    s.sheet->writeDraft(bracketRunPreset());
    EXPECT_TRUE(s.sheet->isUnsaved());
    // Index 3 is the hold preset, equal to the baseline this sheet opened with, so reordering the
    // preset list breaks this test.
    s.sheet->writeDraft(settingsSheetPresets()[3].snapshot);
    EXPECT_FALSE(s.sheet->isUnsaved());
    EXPECT_FALSE(s.sheet->canUndo());
}

// The two callbacks treat an empty choice differently: switching off the last pattern is refused,
// while replacing the choice with an empty set falls back to the 17 default patterns.
TEST(TradingSettingsDraft, PatternCallbacksKeepOnePatternAndRefillAnEmptyChoice) {
    Snapshot single;
    single.enabledPatterns = {5};
    Sheet s(false, single);
    s.sheet->appear();
    const int appliesBefore = s.applies->count();

    s.sheet->onSetEnabled(Pattern::five, false);
    EXPECT_EQ(s.applies->count(), appliesBefore);  // refused: no apply
    EXPECT_EQ(s.sheet->draft().enabledPatterns, (std::set<std::int64_t>{5}));

    // Hammer has the raw value 101. With {5, 101} enabled, removing 5 is allowed, as one pattern
    // remains.
    s.sheet->onSetEnabled(Pattern::hammer, true);
    EXPECT_EQ(s.store.enabledPatterns(), (std::set<std::int64_t>{5, 101}));
    s.sheet->onSetEnabled(Pattern::five, false);
    EXPECT_EQ(s.store.enabledPatterns(), (std::set<std::int64_t>{101}));

    s.sheet->onReplaceEnabled({});
    EXPECT_EQ(s.store.enabledPatterns(), quillex::settings::proPatternRawValues());
    EXPECT_EQ(s.store.enabledPatterns().size(), 17u);
    // A choice that is not empty replaces the old one as a whole; nothing of the 17 patterns is
    // kept.
    s.sheet->onReplaceEnabled({102, 103});
    EXPECT_EQ(s.store.enabledPatterns(), (std::set<std::int64_t>{102, 103}));
}

// Either a true flag or a count above zero is enough for the backtest text. The bots text is what
// remains when neither holds.
TEST(TradingSettingsDraft, LockBannerNamesWhatIsRunning) {
    const std::string backtest =
        "A backtest is running — you can review these settings, but controls are locked until "
        "it finishes.";
    const std::string bots = "Bots are running — stop and restart the app to change settings.";
    EXPECT_EQ(lockBannerText(true, 0), backtest);
    EXPECT_EQ(lockBannerText(false, 1), backtest);
    EXPECT_EQ(lockBannerText(true, 3), backtest);
    EXPECT_EQ(lockBannerText(false, 0), bots);
}

TEST(TradingSettingsDraft, UnlockingWhileOpenLetsTheHandlersWrite) {
    Sheet s(true);
    s.sheet->appear();
    QSignalSpy lockedChanged(s.sheet.get(), &TradingSettingsDraft::lockedChanged);

    // All three handlers check the lock themselves, so a call that gets past disabled controls
    // still changes neither draft nor store.
    s.setNotional(2000);
    s.sheet->onReplaceEnabled({101});
    s.sheet->undo();
    EXPECT_EQ(s.applies->count(), 1);  // only the appear
    EXPECT_FALSE(s.sheet->isUnsaved());

    // The lock is read at each call, so the open sheet accepts edits from here on without another
    // appear().
    s.sheet->setLocked(false);
    EXPECT_EQ(lockedChanged.count(), 1);
    s.setNotional(2000);
    EXPECT_EQ(s.store.tradeNotionalUSD(), 2000);
    EXPECT_TRUE(s.sheet->isUnsaved());

    // Locked again, the badge hides (Undo still sees the difference) and closing writes nothing.
    s.sheet->setLocked(true);
    EXPECT_FALSE(s.sheet->isUnsaved());
    EXPECT_TRUE(s.sheet->canUndo());
    // Unlocked before the cancel, so that it sees the unsaved edit, restores 1,600 and makes the
    // one bulk write counted below.
    s.sheet->setLocked(false);
    s.sheet->cancel();
    EXPECT_EQ(s.store.tradeNotionalUSD(), 1600);
    EXPECT_EQ(s.writer.bulkWrites.size(), 1u);
}
