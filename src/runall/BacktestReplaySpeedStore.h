#pragma once
// The user's fast-replay choice: while it is on, card replays report progress sparsely and
// publish no live chart or indicator data (results are the same either way). Kept under the
// local defaults key "quillex_fast_replay" (not a trading setting, never mirrored to the cloud,
// not written into run logs) and mirrored into platform::fastReplayActive, which replays read
// without a lock.
#include <QObject>

namespace quillex::platform {
class DefaultsStore;
}

namespace quillex::runall {

class BacktestReplaySpeedStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool fastReplay READ fastReplay WRITE setFastReplay NOTIFY fastReplayChanged)

public:
    static constexpr const char* kFastReplayKey = "quillex_fast_replay";

    // Reads the stored choice (off when absent) and sets the mirror. Main thread.
    explicit BacktestReplaySpeedStore(platform::DefaultsStore& defaults, QObject* parent = nullptr);
    // Over DefaultsStore::standard(); start-up creates it before the first replay.
    static BacktestReplaySpeedStore& shared();

    bool fastReplay() const { return fastReplay_; }
    // Main thread: stores the value and sets the mirror on every write.
    void setFastReplay(bool value);

Q_SIGNALS:
    void fastReplayChanged();

private:
    platform::DefaultsStore& defaults_;
    bool fastReplay_ = false;
};

}  // namespace quillex::runall
