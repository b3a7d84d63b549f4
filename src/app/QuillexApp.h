#pragma once
// The application: one main window whose content is the risk-disclosure gate until it is
// accepted and the dashboard afterwards, and the start-up routine, run once when the event
// loop starts turning.
//
// The window opens where the user left it (on a screen that exists now), else at the default
// size; its place is kept as it changes.
//
// The window shows the gate at once. With the disclosure accepted it waits for start-up: it
// appears with the dashboard when start-up ends within 0.3 s, otherwise with a "Starting…"
// page with a turning spinner, which after 3 s also asks the user to unlock the desktop keyring
// (step 1 can wait on an unlock prompt, up to the vault wait limit) and counts down the seconds
// left before start-up goes on without stored keys, so a wait never looks like a hang. The
// dashboard is built only after the last step, so no view creates a store before the folder
// names are pinned and the settings merged.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/StartupSequence.h"
#include "platform/Clock.h"

namespace quillex::platform {
class DefaultsStore;
}
namespace quillex::widgets {
class BusySpinner;
}

class QMainWindow;
class QWidget;
class QLabel;

namespace quillex::app {

class QuillexDisclaimerStore;
class StartupState;
class WindowPlacementKeeper;

class QuillexApp final : public QObject {
    Q_OBJECT

public:
    enum class Content { gate, starting, dashboard };

    static constexpr int kDefaultWidth = 1280;
    static constexpr int kDefaultHeight = 840;
    static constexpr int kDashboardMinimumWidth = 1100;
    static constexpr int kDashboardMinimumHeight = 720;
    static constexpr std::chrono::milliseconds kStartingPageDelay{300};
    static constexpr std::chrono::milliseconds kKeyringHintDelay{3000};
    static constexpr const char* kStartingText = "Starting…";
    static constexpr const char* kKeyringHintText =
        "Waiting for the desktop keyring — unlock it if your desktop asks.";
    // With the seconds left before start-up gives the keyring up.
    static constexpr const char* kKeyringCountdownText = "Going on without stored keys in %1 s";
    static constexpr const char* kKeyringGivenUpText = "Going on without stored keys\u2026";
    static constexpr const char* kDesktopFileName = "io.quillex.Quillex";

    struct Options {
        std::shared_ptr<StartupSteps> steps;                     // null: ApplicationStartupSteps
        std::function<QWidget*(QWidget* parent)> makeDashboard;  // empty: makeDashboard
        QuillexDisclaimerStore* disclaimer = nullptr;            // shared()
        StartupState* state = nullptr;                           // shared()
        platform::Clock* clock = nullptr;                        // Clock::shared()
        // Where the window's place is kept; null: DefaultsStore::standard().
        platform::DefaultsStore* defaults = nullptr;
        // The screens' available geometries, the primary first; empty: the attached screens.
        std::function<std::vector<QRect>()> screens;
    };

    QuillexApp();
    explicit QuillexApp(Options options, QObject* parent = nullptr);
    ~QuillexApp() override;

    // Once: shows the window as described above and starts the start-up routine.
    void start();

    QMainWindow& window() const { return *window_; }
    // Nothing while the window waits for start-up.
    std::optional<Content> content() const { return content_; }
    QuillexDisclaimerStore& disclaimer() const { return *disclaimer_; }
    StartupState& state() const { return *state_; }
    const StartupTimings& timings() const { return timings_; }
    // Main-thread time spent building the contents shown so far.
    double contentBuildSeconds() const { return contentBuildSeconds_; }
    bool keyringHintShown() const;
    // The starting page's countdown line as shown and its spinner (null off that page).
    QString keyringCountdownText() const;
    widgets::BusySpinner* startingSpinner() const;
    // Another launch of this profile handed over: the window comes to the front, restored
    // when minimised.
    void bringToFront();

Q_SIGNALS:
    void contentChanged();
    void startupFinished();
    void seedingFinished();

private:
    void onStartupFinished(const StartupTimings& timings);
    void onAccepted();
    void showStartingPage();
    void showKeyringHint();
    // The countdown line for the time now; it ticks each whole second until start-up ends.
    QString keyringCountdown() const;
    void tickKeyringCountdown();
    void setContent(Content content);
    QWidget* buildContent(Content content);
    void showWindow();

    Options options_;
    QuillexDisclaimerStore* disclaimer_;
    StartupState* state_;
    platform::Clock* clock_;
    QMainWindow* window_;
    WindowPlacementKeeper* placement_;
    std::optional<Content> content_;
    QPointer<QLabel> keyringHint_;
    QPointer<QLabel> keyringCountdown_;
    QPointer<widgets::BusySpinner> spinner_;
    std::chrono::steady_clock::time_point startedAt_;
    std::chrono::milliseconds vaultWait_{0};
    bool started_ = false;
    bool finished_ = false;
    bool hintDue_ = false;
    StartupTimings timings_;
    double contentBuildSeconds_ = 0;
    platform::TimerHandle startingTimer_;
    platform::TimerHandle hintTimer_;
    platform::TimerHandle countdownTimer_;
};

// The program: parses the hidden options (--startup-probe, --smoke-test=<png>,
// --application-id=<id>) and runs the application, unless the profile already runs: then it
// hands over to the running instance (its window comes to the front) and exits 0. It returns
// only a bad option's exit code; when the application ends it leaves the process with its exit
// code, running no destructors.
int runQuillexApp(int argc, char** argv);

}  // namespace quillex::app
