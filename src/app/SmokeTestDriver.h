#pragma once
// --smoke-test=<png>: drives the application end to end the way a first-time user would.
// It ticks both acknowledgements and accepts the disclosure (when the gate shows), waits for
// start-up and for the shipped candles, sets the backtest period to 12 months in the settings
// (the offline run has only the shipped history), adds AAPL to the watchlist when it is not
// listed, scrolls the card grid to the AAPL 5-minute card, clicks its Run button, waits for the
// card's finished state (a summary, no error) and its run log, waits for the card's statistics
// and the activity pane to show the trades, then saves a picture of the window and quits
// with 0. Any failure quits with 2 (the reason on stderr); no result within 120 s quits
// with 3.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <string>

#include "engine/BotStarter.h"

namespace quillex::app {

class CardModel;
class QuillexApp;
class WatchlistCardGrid;

class SmokeTestDriver final : public QObject {
    Q_OBJECT

public:
    static constexpr int kFailed = 2;
    static constexpr int kTimedOut = 3;
    static constexpr std::chrono::seconds kTimeout{120};

    SmokeTestDriver(QuillexApp& app, QString pngPath);

private:
    enum class Phase { startingUp, scrolled, running, settling, done };

    void step();
    void acceptDisclosure();
    void scrollToCard();
    bool cardScrolledIntoView();  // false: not yet (scrolled now) or failed
    void clickRun();
    void checkRun();
    void checkSettled();
    void finish();
    void fail(const std::string& reason);
    std::string waitingFor() const;

    QuillexApp& app_;
    const QString pngPath_;
    QTimer poll_;
    QTimer deadline_;
    Phase phase_ = Phase::startingUp;
    QPointer<WatchlistCardGrid> grid_;
    QPointer<CardModel> model_;
    engine::SummaryRef summaryBefore_;
    bool seenRunning_ = false;
};

}  // namespace quillex::app
