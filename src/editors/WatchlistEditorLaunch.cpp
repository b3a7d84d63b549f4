/*
 * Opens the watchlist editor and keeps its lock in step with running backtests. The lock source
 * forwards coordinator signals as lockedChanged, and the opened view reads isLocked() again each
 * time.
 */
#include "editors/WatchlistEditorLaunch.h"

#include <memory>

#include "runall/BacktestRunAllCoordinator.h"

namespace quillex::editors {

RunAllWatchlistLock::RunAllWatchlistLock(runall::BacktestRunAllCoordinator* coordinator,
                                         QObject* parent)
    : WatchlistLockSource(parent),
      coordinator_(coordinator != nullptr ? coordinator
                                          : &runall::BacktestRunAllCoordinator::shared()) {
    // Either signal may arrive without the combined answer changing, for example when the card
    // count drops from 2 to 1. Listeners must ask isLocked() again; setLocked() ignores repeats.
    connect(coordinator_, &runall::BacktestRunAllCoordinator::isRunningChanged, this,
            &WatchlistLockSource::lockedChanged);
    connect(coordinator_, &runall::BacktestRunAllCoordinator::runningCardCountChanged, this,
            &WatchlistLockSource::lockedChanged);
}

bool RunAllWatchlistLock::isLocked() const {
    return coordinator_->isRunning() || coordinator_->runningCardCount() > 0;
}

WatchlistEditorView* openWatchlistEditor(QWidget* parent, session::SymbolListStore& store,
                                         WatchlistLockSource* lock,
                                         WatchlistEditorView::Options options) {
    std::unique_ptr<RunAllWatchlistLock> ownLock;
    if (lock == nullptr) {
        ownLock = std::make_unique<RunAllWatchlistLock>();
        lock = ownLock.get();
    }
    auto* view = new WatchlistEditorView(store, lock->isLocked(), options, parent);
    view->setAttribute(Qt::WA_DeleteOnClose);
    // The view now owns the fallback lock, which keeps forwarding until the view is deleted. The
    // raw lock pointer stays valid after release().
    if (ownLock) ownLock.release()->setParent(view);
    QObject::connect(lock, &WatchlistLockSource::lockedChanged, view,
                     [view, lock] { view->setLocked(lock->isLocked()); });
    view->open();
    return view;
}

}  // namespace quillex::editors
