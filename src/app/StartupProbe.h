#pragma once
// --startup-probe: reports how start-up went and quits. The first line is printed as soon as
// the window has painted its first frame; the rest once start-up and any seeding have ended:
// the keyring wait, the main thread's share (steps and building the content), the seeding's
// duration with the longest main-thread stall meanwhile (once start-up's own work is done and
// its content painted), the shipped candles' folder, then (once the keyring work start-up
// handed to the vault's queue is done) how late a 100 ms timer ran at worst over all of it,
// apart from start-up's own main-thread work (the steps, building a content and its first
// paint, which the figures before report), and how long a key read takes afterwards (on a worker:
// it must not wait for a keyring that failed already).
#include <QObject>
#include <QTimer>
#include <chrono>

namespace quillex::app {

class QuillexApp;

class StartupProbe final : public QObject {
    Q_OBJECT

public:
    StartupProbe(QuillexApp& app, std::chrono::steady_clock::time_point processStart);
    ~StartupProbe() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onFramePainted(int generation);
    void finishWhenDone();
    void tick();
    void lateTick();
    void readKeysThenQuit();

    QuillexApp& app_;
    const std::chrono::steady_clock::time_point processStart_;
    std::chrono::steady_clock::time_point lastTick_;
    double longestSeedingStallMs_ = 0;
    bool framed_ = false;
    bool contentPainted_ = false;  // the content on screen has finished a paint
    bool paintPending_ = false;
    int contentGeneration_ = 0;  // counts content changes
    bool settledAtLastTick_ = false;
    bool reported_ = false;
    QTimer ticker_;
    QTimer lateTicker_;  // 100 ms
    std::chrono::steady_clock::time_point lastLateTick_;
    double mostLateMs_ = 0;
    bool ownWorkSinceLateTick_ = false;
};

}  // namespace quillex::app
