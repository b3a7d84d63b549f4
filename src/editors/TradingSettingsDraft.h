#pragma once
// The settings sheet's draft: the copy of the 37 strategy settings the user edits, the
// baseline it started from, and the sheet's toolbar actions. Every edit is applied to the
// settings store at once (cards and charts follow it while the sheet is open) but nothing is
// persisted until Save; Cancel and closing put the baseline back.
//
// Persisting stamps every "trading_" key as new for the cloud mirror, so Cancel and closing
// write only when the store no longer holds the baseline: a sheet opened and closed without a
// net change must not overwrite a newer value another computer has put in the cloud. Save
// always writes. Destroyed at quit, the draft writes nothing (the defaults hold the baseline).
//
// A locked draft (a backtest is running) is for review only: edits, Undo and the pattern
// callbacks do nothing, and Save, Cancel, Done and closing leave the store alone.
//
// Main thread only.
#include <QObject>
#include <cstddef>
#include <cstdint>
#include <set>

#include "settings/TradingSettingsSnapshot.h"
#include "signals/Pattern.h"

namespace quillex::settings {
class TradingSettingsStore;
}
namespace quillex::session {
class SymbolListStore;
}

namespace quillex::editors {

class TradingSettingsDraft final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool locked READ locked WRITE setLocked NOTIFY lockedChanged)

public:
    // Both stores must outlive the draft. The watchlist is only read (its size seeds the
    // suggested capital limit).
    TradingSettingsDraft(settings::TradingSettingsStore& settings,
                         const session::SymbolListStore& symbolList, bool locked,
                         QObject* parent = nullptr);

    const settings::TradingSettingsSnapshot& draft() const { return draft_; }
    const settings::TradingSettingsSnapshot& savedBaseline() const { return savedBaseline_; }
    bool didCommit() const { return didCommit_; }
    bool locked() const { return locked_; }
    // The main window re-evaluates the lock while the sheet is open (a run ends or starts).
    void setLocked(bool locked);

    // The "Unsaved" badge: the draft differs from the baseline and the sheet is not locked.
    bool isUnsaved() const;
    // Undo is offered while the draft differs from the baseline.
    bool canUndo() const;
    // The watchlist's current size.
    std::int64_t symbolCount() const;

    // Takes the store's settings as draft and baseline and applies them (also when locked).
    void appear();
    // Stores the snapshot as the draft and applies it to the store. Choosing hold mode while
    // the time exit is on switches the exit off and applies once more.
    void writeDraft(settings::TradingSettingsSnapshot snapshot);
    // Back to the baseline, through writeDraft; the sheet stays open.
    void undo();
    // Applies and persists the draft, which becomes the baseline; then dismisses.
    void save();
    // Restores the baseline (persisting it only when the store had moved away); dismisses.
    void cancel();
    // The locked toolbar's only button: the Save action, which a locked sheet skips.
    void done();
    // The sheet closed: without Save, Cancel or Done, restores the baseline as cancel does.
    void disappear();

    // The pattern guide's callbacks. Switching off the last enabled pattern is refused
    // without an apply; an empty replacement enables the seventeen pro patterns.
    void onSetEnabled(signals::Pattern pattern, bool isOn);
    void onReplaceEnabled(std::set<std::int64_t> patternRawValues);

Q_SIGNALS:
    void draftChanged();
    void lockedChanged();
    // The sheet should close (Save, Cancel, Done).
    void dismissRequested();

private:
    void assertMainThread() const;
    void setDraft(settings::TradingSettingsSnapshot snapshot);
    void restoreBaseline();
    void commit();

    settings::TradingSettingsStore& settings_;
    const session::SymbolListStore& symbolList_;
    bool locked_;
    settings::TradingSettingsSnapshot draft_;
    settings::TradingSettingsSnapshot savedBaseline_;
    bool didCommit_ = false;
};

}  // namespace quillex::editors
