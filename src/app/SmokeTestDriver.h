#pragma once
// --smoke-test=<png>: drives the application end to end the way a first-time user would.
// It ticks both acknowledgements and accepts the disclosure (when the gate shows), waits for
// start-up and for the shipped candles, adds TQQQ (the first shipped ticker) to the watchlist
// when it is not listed, scrolls the card grid to the TQQQ 5-minute card, clicks its Run
// button, waits for the card's finished state (a summary, no error) and its run log, and for
// the card's statistics and the activity pane to show the trades. Then it presses Run All,
// waits for the run and its log, and checks the log: every card with shipped history has
// candles and at least one card has a trade, and every other card ended with the missing-key
// message. It prints the run's time and the trades per shipped card, waits for the activity
// pane's final state, scrolls back to the TQQQ card, saves a picture of the window and quits
// with 0. Any failure quits with 2 (the
// reason on stderr); no result within the time-out quits with 3.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <optional>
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
    static constexpr std::chrono::seconds kTimeout{420};

    SmokeTestDriver(QuillexApp& app, QString pngPath);

private:
    enum class Phase { startingUp, scrolled, running, settling, runningAll, settlingAll, done };

    void step();
    void acceptDisclosure();
    void scrollToCard();
    bool cardScrolledIntoView();  // false: not yet (scrolled now) or failed
    void clickRun();
    void checkRun();
    void checkSettled();
    bool activityPaneSettled() const;
    bool cardStatsShown() const;  // the TQQQ 5m card's statistics show its trades
    void pressRunAll();
    void checkRunAll();
    void checkSettledAll();
    std::string runAllLogProblem() const;  // empty: the log is as it should be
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
    bool seenRunAllRunning_ = false;
    std::chrono::steady_clock::time_point runAllStart_;
    // When the card's run first showed settled, and how long Run All may take to be offered after.
    std::optional<std::chrono::steady_clock::time_point> settledAt_;
    static constexpr std::chrono::seconds kRunAllOfferedWithin{30};
};

}  // namespace quillex::app
