#pragma once
// What the window needs to know about start-up: whether the start-up steps have finished and
// whether the bundled starter history is still being copied into the candle cache (with its
// file counts). Backtests are held while seeding runs, since a replay would find the cache
// half filled. Main thread only; the seeding worker reports through postToMain.
#include <QObject>

namespace quillex::app {

class StartupState final : public QObject {
    Q_OBJECT

public:
    explicit StartupState(QObject* parent = nullptr) : QObject(parent) {}

    static StartupState& shared();

    bool finished() const { return finished_; }
    bool seeding() const { return seeding_; }
    int seededFiles() const { return seededFiles_; }
    int shippedFiles() const { return shippedFiles_; }
    bool backtestsHeld() const { return seeding_; }

    void setFinished(bool finished);
    // Seeding began (true) or ended (false); ending keeps the last counts.
    void setSeeding(bool seeding);
    void setSeedProgress(int seeded, int shipped);

Q_SIGNALS:
    // Any of the values above changed.
    void changed();

private:
    bool finished_ = false;
    bool seeding_ = false;
    int seededFiles_ = 0;
    int shippedFiles_ = 0;
};

}  // namespace quillex::app
