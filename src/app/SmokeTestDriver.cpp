#include "app/SmokeTestDriver.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QMainWindow>
#include <QPixmap>
#include <QPushButton>
#include <cstdio>

#include "app/QuillexApp.h"
#include "app/StartupState.h"
#include "engine/BotStarter.h"
#include "engine/CardEngineRegistry.h"
#include "runall/BacktestRunLogWriter.h"

namespace quillex::app {

namespace {
constexpr const char* kSymbol = "AAPL";
constexpr const char* kGranularity = "5m";
constexpr std::int64_t kMonths = 12;
}  // namespace

SmokeTestDriver::SmokeTestDriver(QuillexApp& app, QString pngPath)
    : app_(app), pngPath_(std::move(pngPath)) {
    poll_.setInterval(50);
    connect(&poll_, &QTimer::timeout, this, &SmokeTestDriver::step);
    poll_.start();
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        if (done_) return;
        done_ = true;
        std::fputs("smoke test: no result within 120 s\n", stderr);
        QCoreApplication::exit(kTimedOut);
    });
    deadline_.start(kTimeout);
}

void SmokeTestDriver::step() {
    if (done_ || backtestStarted_) return;
    const auto content = app_.content();
    if (content == QuillexApp::Content::gate) {
        acceptDisclosure();
        return;
    }
    const StartupState& state = app_.state();
    if (content != QuillexApp::Content::dashboard || !state.finished() || state.backtestsHeld())
        return;
    runBacktest();
}

void SmokeTestDriver::acceptDisclosure() {
    QWidget* gate = app_.window().centralWidget();
    if (!gate) return;
    for (QCheckBox* box : gate->findChildren<QCheckBox*>())
        if (!box->isChecked()) box->click();
    auto* accept = gate->findChild<QPushButton*>(QStringLiteral("acceptButton"));
    if (!accept) return fail("the disclosure gate has no Accept & Continue button");
    if (!accept->isEnabled())
        return fail("Accept & Continue stays disabled with both boxes ticked");
    accept->click();
}

void SmokeTestDriver::runBacktest() {
    backtestStarted_ = true;
    engine::BotStarter& card = engine::botStarterFor(kSymbol, kGranularity);
    QPointer<SmokeTestDriver> self(this);
    card.runCardBacktest(kMonths, [self, &card](std::optional<capital::BacktestSummary> summary) {
        if (!self || self->done_) return;
        if (!summary) {
            const auto& error = card.backtestLastError();
            return self->fail("the AAPL 5m backtest ended without a summary: " +
                              (error ? *error : card.backtestProgress()));
        }
        if (const auto& error = card.backtestLastError(); error && !error->empty())
            return self->fail("the AAPL 5m backtest reported: " + *error);
        // The card's run log is queued before the completion: let it reach the disk.
        runall::BacktestRunLogWriter::shared().waitUntilIdle();
        self->finish();
    });
}

void SmokeTestDriver::finish() {
    const QPixmap picture = app_.window().grab();
    if (picture.isNull() || !picture.save(pngPath_, "PNG"))
        return fail("could not save the window picture to " + pngPath_.toStdString());
    done_ = true;
    std::fputs("smoke test: passed\n", stdout);
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

void SmokeTestDriver::fail(const std::string& reason) {
    if (done_) return;
    done_ = true;
    std::fputs(("smoke test: " + reason + "\n").c_str(), stderr);
    QCoreApplication::exit(kFailed);
}

}  // namespace quillex::app
