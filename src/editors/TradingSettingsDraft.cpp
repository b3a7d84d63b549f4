/*
 * Keeps three states of the settings in step: the draft, the baseline and the live store. User
 * edits go through writeDraft to setDraft, which replaces the draft, applies it to the store and
 * then signals; save moves the baseline up to the draft, while cancel and disappear move the store
 * back to the baseline. appear() has to run before any edit, because until then draft and baseline
 * hold only a preset.
 */
#include "editors/TradingSettingsDraft.h"

#include <utility>

#include "editors/SettingsSheetPresets.h"
#include "platform/MainThread.h"
#include "session/SymbolListStore.h"
#include "settings/TradingSettingsConstants.h"
#include "settings/TradingSettingsStore.h"

namespace quillex::editors {

using settings::TradingSettingsSnapshot;

TradingSettingsDraft::TradingSettingsDraft(settings::TradingSettingsStore& settings,
                                           const session::SymbolListStore& symbolList, bool locked,
                                           QObject* parent)
    : QObject(parent),
      settings_(settings),
      symbolList_(symbolList),
      locked_(locked),
      draft_(holdBestRunPreset()),  // placeholders until the sheet appears
      savedBaseline_(draft_) {}

void TradingSettingsDraft::assertMainThread() const {
    Q_ASSERT_X(platform::isMainThread(), "TradingSettingsDraft",
               "the settings sheet runs on the main thread only");
}

void TradingSettingsDraft::setLocked(bool locked) {
    assertMainThread();
    if (locked_ == locked) return;
    locked_ = locked;
    Q_EMIT lockedChanged();
}

bool TradingSettingsDraft::isUnsaved() const {
    // While locked this is false even if the draft differs, whereas canUndo ignores the lock.
    return !locked_ && !(draft_ == savedBaseline_);
}

bool TradingSettingsDraft::canUndo() const {
    return !(draft_ == savedBaseline_);
}

std::int64_t TradingSettingsDraft::symbolCount() const {
    return static_cast<std::int64_t>(symbolList_.symbols().size());
}

void TradingSettingsDraft::setDraft(TradingSettingsSnapshot snapshot) {
    // The signal comes last, so a listener finds the new values both in the draft and in the
    // store.
    draft_ = std::move(snapshot);
    settings_.applySnapshot(draft_);
    Q_EMIT draftChanged();
}

void TradingSettingsDraft::appear() {
    assertMainThread();
    TradingSettingsSnapshot snapshot = settings_.makeSettingsSnapshot();
    savedBaseline_ = snapshot;
    // Opens a new round: without the reset, disappear() would skip the restore after an earlier
    // commit.
    didCommit_ = false;
    setDraft(std::move(snapshot));
}

void TradingSettingsDraft::writeDraft(TradingSettingsSnapshot snapshot) {
    assertMainThread();
    if (locked_) return;  // review only: the controls are disabled
    // Has to be worked out before setDraft overwrites the old value. Only the step from off to on
    // counts: a snapshot that keeps hold mode on may carry a time exit, and it stays.
    const bool holdTurnedOn = !draft_.holdUntilProfit && snapshot.holdUntilProfit;
    setDraft(std::move(snapshot));
    // Hold mode closes only at a profit or at expiry: a time exit would contradict it.
    if (holdTurnedOn && draft_.timeBasedExitEnabled) {
        // This second pass emits draftChanged again, so one edit can notify listeners twice, first
        // with the time exit still on.
        TradingSettingsSnapshot withoutTimeExit = draft_;
        withoutTimeExit.timeBasedExitEnabled = false;
        setDraft(std::move(withoutTimeExit));
    }
}

void TradingSettingsDraft::undo() {
    assertMainThread();
    if (locked_) return;
    writeDraft(savedBaseline_);
}

void TradingSettingsDraft::commit() {
    // Set before the signal, so that a disappear() called while the sheet is being dismissed does
    // not restore the baseline over saved values.
    didCommit_ = true;
    Q_EMIT dismissRequested();
}

void TradingSettingsDraft::save() {
    assertMainThread();
    if (!locked_) {
        settings_.applySnapshot(draft_);
        settings_.saveAll();
        savedBaseline_ = draft_;
    }
    commit();
}

void TradingSettingsDraft::restoreBaseline() {
    // Persisting re-stamps every key for the cloud mirror: only when there is something to
    // put back, so an unchanged sheet never outranks a newer value from another computer.
    if (settings_.makeSettingsSnapshot() == savedBaseline_) return;
    settings_.applySnapshot(savedBaseline_);
    settings_.saveAll();
}

void TradingSettingsDraft::cancel() {
    assertMainThread();
    if (!locked_) {
        restoreBaseline();
        if (!(draft_ == savedBaseline_)) {
            // Assigned directly because restoreBaseline has already dealt with the store; setDraft
            // would only apply the same values again.
            draft_ = savedBaseline_;  // exactly the baseline: no hold rule on the way back
            Q_EMIT draftChanged();
        }
    }
    commit();
}

void TradingSettingsDraft::done() {
    save();
}

void TradingSettingsDraft::disappear() {
    assertMainThread();
    if (didCommit_ || locked_) return;
    restoreBaseline();
}

void TradingSettingsDraft::onSetEnabled(signals::Pattern pattern, bool isOn) {
    assertMainThread();
    if (locked_) return;
    TradingSettingsSnapshot next = draft_;
    if (isOn) {
        next.enabledPatterns.insert(signals::rawValue(pattern));
    } else {
        // With one pattern enabled the call ends here without a signal, so the caller has to
        // refresh its own control; with two, one is erased and one remains.
        if (next.enabledPatterns.size() < 2) return;  // the last pattern stays on
        next.enabledPatterns.erase(signals::rawValue(pattern));
    }
    writeDraft(std::move(next));
}

void TradingSettingsDraft::onReplaceEnabled(std::set<std::int64_t> patternRawValues) {
    assertMainThread();
    if (locked_) return;
    TradingSettingsSnapshot next = draft_;
    next.enabledPatterns =
        patternRawValues.empty() ? settings::proPatternRawValues() : std::move(patternRawValues);
    writeDraft(std::move(next));
}

}  // namespace quillex::editors
