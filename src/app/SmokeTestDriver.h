#pragma once
// --smoke-test=<png>: drives the application end to end the way a first-time user would.
// It ticks both acknowledgements and accepts the disclosure (when the gate shows), waits for
// start-up and for the shipped candles, runs a 12-month backtest of the AAPL 5-minute card,
// waits for its summary and its run log, then saves a picture of the window and quits with 0.
// Any failure quits with 2 (the reason on stderr); no result within 120 s quits with 3.
#include <QObject>
#include <QString>
#include <QTimer>
#include <string>

namespace quillex::app {

class QuillexApp;

class SmokeTestDriver final : public QObject {
    Q_OBJECT

public:
    static constexpr int kFailed = 2;
    static constexpr int kTimedOut = 3;
    static constexpr std::chrono::seconds kTimeout{120};

    SmokeTestDriver(QuillexApp& app, QString pngPath);

private:
    void step();
    void acceptDisclosure();
    void runBacktest();
    void finish();
    void fail(const std::string& reason);

    QuillexApp& app_;
    const QString pngPath_;
    QTimer poll_;
    QTimer deadline_;
    bool backtestStarted_ = false;
    bool done_ = false;
};

}  // namespace quillex::app
