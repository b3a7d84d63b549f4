#pragma once
// How the dashboard's watchlist action opens the editor: locked while Run All or any card
// backtest runs, and following that state while the sheet stays open.
#include <QObject>

#include "editors/WatchlistEditorView.h"

namespace quillex::runall {
class BacktestRunAllCoordinator;
}

namespace quillex::editors {

// Whether a backtest runs now, and a signal when that changes. Main thread.
class WatchlistLockSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual bool isLocked() const = 0;

Q_SIGNALS:
    void lockedChanged();
};

// Locked while the coordinator runs Run All or counts a running card backtest.
class RunAllWatchlistLock final : public WatchlistLockSource {
    Q_OBJECT

public:
    // The shared coordinator when none is given.
    explicit RunAllWatchlistLock(runall::BacktestRunAllCoordinator* coordinator = nullptr,
                                 QObject* parent = nullptr);
    bool isLocked() const override;

private:
    runall::BacktestRunAllCoordinator* coordinator_;
};

// Opens the editor window-modally over parent (deleted when closed), locked as the source
// says and following it while open. With a null lock source, the shared coordinator's.
WatchlistEditorView* openWatchlistEditor(QWidget* parent, session::SymbolListStore& store,
                                         WatchlistLockSource* lock = nullptr,
                                         WatchlistEditorView::Options options = {});

}  // namespace quillex::editors
