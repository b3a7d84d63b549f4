#include "app/StartupProbe.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QWidget>
#include <cstdio>
#include <string>
#include <thread>

#include "app/QuillexApp.h"
#include "app/StartupState.h"
#include "marketdata/ShippedCandleSeeding.h"
#include "platform/MainThread.h"
#include "platform/NumberText.h"
#include "settings/SecretsVault.h"

namespace quillex::app {

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(5);
constexpr auto kLateTick = std::chrono::milliseconds(100);

std::string ms(double milliseconds) {
    return platform::fixedText(milliseconds, 1);
}

const char* contentName(const std::optional<QuillexApp::Content>& content) {
    if (!content) return "none";
    switch (*content) {
        case QuillexApp::Content::gate:
            return "gate";
        case QuillexApp::Content::starting:
            return "starting";
        case QuillexApp::Content::dashboard:
            return "dashboard";
    }
    return "none";
}

void printLine(const std::string& line) {
    std::fputs(("startup-probe: " + line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

StartupProbe::StartupProbe(QuillexApp& app, SteadyClock::time_point processStart)
    : app_(app), processStart_(processStart), lastTick_(SteadyClock::now()) {
    qApp->installEventFilter(this);
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(kTick);
    connect(&ticker_, &QTimer::timeout, this, &StartupProbe::tick);
    ticker_.start();
    lastLateTick_ = SteadyClock::now();
    lateTicker_.setTimerType(Qt::PreciseTimer);
    lateTicker_.setInterval(kLateTick);
    connect(&lateTicker_, &QTimer::timeout, this, &StartupProbe::lateTick);
    lateTicker_.start();
    connect(&app_, &QuillexApp::startupFinished, this, &StartupProbe::finishWhenDone);
    connect(&app_, &QuillexApp::seedingFinished, this, &StartupProbe::finishWhenDone);
    // New content is start-up work until its first paint is done.
    // The steps and building the content run in one go when start-up finishes.
    connect(&app_, &QuillexApp::startupFinished, this, [this] { ownWorkSinceLateTick_ = true; });
    connect(&app_, &QuillexApp::contentChanged, this, [this] {
        ownWorkSinceLateTick_ = true;
        ++contentGeneration_;
        contentPainted_ = false;
        paintPending_ = false;
    });
}

StartupProbe::~StartupProbe() {
    qApp->removeEventFilter(this);
}

bool StartupProbe::eventFilter(QObject* watched, QEvent* event) {
    if (!contentPainted_ && !paintPending_ && event->type() == QEvent::Paint) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == &app_.window()) {
            paintPending_ = true;
            ownWorkSinceLateTick_ = true;
            if (!framed_) {
                framed_ = true;
                const double elapsed =
                    std::chrono::duration<double, std::milli>(SteadyClock::now() - processStart_)
                        .count();
                printLine("first-frame " + ms(elapsed) +
                          " ms content=" + contentName(app_.content()));
            }
            // The rest once the frame is done (and only for the content it showed).
            QMetaObject::invokeMethod(
                this, [this, generation = contentGeneration_] { onFramePainted(generation); },
                Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

void StartupProbe::onFramePainted(int generation) {
    if (generation != contentGeneration_) return;
    paintPending_ = false;
    contentPainted_ = true;
    finishWhenDone();
}

void StartupProbe::tick() {
    const auto now = SteadyClock::now();
    // The copy's effect on a window the user can already use: the steps, building the content
    // and its first paint are start-up work, reported on their own. A gap counts only when the
    // tick before it already found start-up settled.
    const bool settled = app_.state().finished() && contentPainted_;
    if (settled && settledAtLastTick_ && app_.state().seeding()) {
        const double gap =
            std::chrono::duration<double, std::milli>(now - lastTick_ - kTick).count();
        if (gap > longestSeedingStallMs_) longestSeedingStallMs_ = gap;
    }
    settledAtLastTick_ = settled;
    lastTick_ = now;
}

void StartupProbe::lateTick() {
    const auto now = SteadyClock::now();
    // A gap that held start-up's own main-thread work (the steps, building a content, its
    // first paint) is reported by the main-thread and first-frame figures instead; every other
    // gap, the whole wait for the keyring included, counts.
    const double late =
        std::chrono::duration<double, std::milli>(now - lastLateTick_ - kLateTick).count();
    if (!ownWorkSinceLateTick_ && late > mostLateMs_) mostLateMs_ = late;
    ownWorkSinceLateTick_ = false;
    lastLateTick_ = now;
}

void StartupProbe::readKeysThenQuit() {
    QPointer<StartupProbe> self(this);
    std::thread([self] {
        // First what the window handed to the keyring while starting (the phone link code's
        // write may wait on a password prompt), then a read as any later use would make.
        const auto start = SteadyClock::now();
        settings::SecretsVault::shared().waitUntilIdle();
        const auto idle = SteadyClock::now();
        (void)settings::SecretsVault::shared().contents();
        const auto read = SteadyClock::now();
        const double idleMs = std::chrono::duration<double, std::milli>(idle - start).count();
        const double readMs = std::chrono::duration<double, std::milli>(read - idle).count();
        platform::postToMain([self, idleMs, readMs] {
            if (!self) return;
            self->lateTicker_.stop();
            printLine("keyring work done " + ms(idleMs) + " ms after start-up");
            printLine("100 ms timer late at most " + ms(self->mostLateMs_) +
                      " ms outside start-up's own work");
            printLine("key read " + ms(readMs) + " ms");
            printLine("content " + std::string(contentName(self->app_.content())));
            QCoreApplication::exit(0);
        });
    }).detach();
}

void StartupProbe::finishWhenDone() {
    if (reported_ || !contentPainted_ || !app_.state().finished() || app_.state().seeding()) return;
    reported_ = true;
    ticker_.stop();
    const auto& t = app_.timings();
    const double steps = t.mainThreadSeconds * 1000;
    const double content = app_.contentBuildSeconds() * 1000;
    printLine("keyring " + ms(t.vaultSeconds * 1000) + " ms" +
              (t.vaultWaitExpired ? " (no answer: went on without it)" : ""));
    printLine("main-thread " + ms(steps + content) + " ms (steps " + ms(steps) + ", content " +
              ms(content) + ")");
    if (t.seedingSeconds)
        printLine("seeding " + ms(*t.seedingSeconds * 1000) + " ms, longest main-thread stall " +
                  ms(longestSeedingStallMs_) + " ms");
    else
        printLine("seeding not needed");
    const auto folder = marketdata::shippedCandlesFolder();
    printLine("shipped-candles " + (folder ? folder->string() : std::string("none")));
    readKeysThenQuit();
}

}  // namespace quillex::app
