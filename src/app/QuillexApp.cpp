#include "app/QuillexApp.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>

#include "app/ApplicationStartupSteps.h"
#include "app/DashboardFactory.h"
#include "app/QuillexDisclaimerStore.h"
#include "app/QuillexDisclaimerView.h"
#include "app/QuillexRunOptions.h"
#include "app/SmokeTestDriver.h"
#include "app/StartupProbe.h"
#include "app/StartupState.h"
#include "app/WindowPlacement.h"
#include "platform/AppFolder.h"
#include "platform/ApplicationIdentifier.h"
#include "platform/ConsoleLog.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"
#include "platform/ProfileInstance.h"
#include "platform/TerminationSignals.h"
#include "widgets/BusySpinner.h"
#include "widgets/PaletteFollower.h"
#include "widgets/ScreenRoom.h"
#include "widgets/StyledLabel.h"

// The icon lives in this static library (src/app/resources/app.qrc): keep it linked in.
static void initApplicationResources() {
    Q_INIT_RESOURCE(app);
}

namespace quillex::app {

namespace {

using SteadyClock = std::chrono::steady_clock;
// How long a second launch tries to reach the running instance (which may have taken the lock
// a moment ago): well inside the time a termination signal must end the program in.
constexpr std::chrono::milliseconds kHandOverWait{1000};

QIcon applicationIcon() {
    initApplicationResources();
    // Drawn here, so the icon needs no image-format plugin at run time.
    QSvgRenderer renderer(QStringLiteral(":/quillex/app/io.quillex.Quillex.svg"));
    QIcon icon;
    if (!renderer.isValid()) return icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

struct StartingPage {
    QWidget* page;
    widgets::BusySpinner* spinner;
    QLabel* hint;
    QLabel* countdown;
};

// The spinner and "Starting…", then (once due) what it waits for and how much longer.
StartingPage makeStartingPage(bool withHint, const QString& countdown) {
    auto* page = new QWidget;
    page->setObjectName("startingPage");
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(12);
    layout->addStretch(1);
    auto* spinner = new widgets::BusySpinner(widgets::BusySpinner::kLargeDiameter, page);
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* title = new QLabel(QString::fromUtf8(QuillexApp::kStartingText), page);
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    title->setFont(font);
    layout->addWidget(title);
    // Secondary text follows the palette, so the lines read in a dark appearance too.
    using widgets::StyledLabel;
    auto* hint = new StyledLabel(QString::fromUtf8(QuillexApp::kKeyringHintText),
                                 widgets::FontRole::body, widgets::TextStyle::secondary, page);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint->setVisible(withHint);
    layout->addWidget(hint);
    auto* line =
        new StyledLabel(countdown, widgets::FontRole::body, widgets::TextStyle::secondary, page);
    line->setObjectName("keyringCountdown");
    line->setAlignment(Qt::AlignCenter);
    line->setVisible(withHint);
    layout->addWidget(line);
    layout->addStretch(1);
    return {page, spinner, hint, line};
}

}  // namespace

QuillexApp::QuillexApp() : QuillexApp(Options{}) {}

QuillexApp::QuillexApp(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      disclaimer_(options_.disclaimer ? options_.disclaimer : &QuillexDisclaimerStore::shared()),
      state_(options_.state ? options_.state : &StartupState::shared()),
      clock_(options_.clock ? options_.clock : &platform::Clock::shared()),
      window_(new QMainWindow),
      placement_(nullptr) {
    if (!options_.steps) options_.steps = std::make_shared<ApplicationStartupSteps>();
    if (!options_.makeDashboard) options_.makeDashboard = makeDashboard;
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->resize(kDefaultWidth, kDefaultHeight);
    platform::DefaultsStore& defaults =
        options_.defaults ? *options_.defaults : platform::DefaultsStore::standard();
    restoreWindowPlacement(*window_, defaults,
                           QSize(kDashboardMinimumWidth, kDashboardMinimumHeight),
                           options_.screens ? options_.screens() : availableScreenGeometries());
    placement_ = new WindowPlacementKeeper(*window_, defaults, *clock_, this);
    window_->setWindowTitle(QStringLiteral("Quillex"));
    connect(disclaimer_, &QuillexDisclaimerStore::hasAcceptedChanged, this, [this](bool accepted) {
        if (accepted) onAccepted();
    });
}

QuillexApp::~QuillexApp() {
    delete placement_;
    startingTimer_.cancel();
    hintTimer_.cancel();
    countdownTimer_.cancel();
    delete window_;
}

bool QuillexApp::keyringHintShown() const {
    return content_ == Content::starting && keyringHint_ && !keyringHint_->isHidden();
}

QString QuillexApp::keyringCountdownText() const {
    return content_ == Content::starting && keyringCountdown_ && !keyringCountdown_->isHidden()
               ? keyringCountdown_->text()
               : QString();
}

widgets::BusySpinner* QuillexApp::startingSpinner() const {
    return content_ == Content::starting ? spinner_.data() : nullptr;
}

QString QuillexApp::keyringCountdown() const {
    const auto left = startedAt_ + vaultWait_ - clock_->monotonicNow();
    if (left <= std::chrono::steady_clock::duration::zero())
        return QString::fromUtf8(kKeyringGivenUpText);
    // Whole seconds, rounded up: "in 1 s" until the limit itself.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
    return QString::fromUtf8(kKeyringCountdownText).arg(seconds);
}

void QuillexApp::tickKeyringCountdown() {
    if (finished_) return;
    if (keyringCountdown_) keyringCountdown_->setText(keyringCountdown());
    const auto left = startedAt_ + vaultWait_ - clock_->monotonicNow();
    if (left <= std::chrono::steady_clock::duration::zero()) return;
    // The next tick falls where the shown second changes.
    auto next = left % std::chrono::seconds(1);
    if (next == std::chrono::steady_clock::duration::zero()) next = std::chrono::seconds(1);
    countdownTimer_ = clock_->scheduleOnMain(next, [this] { tickKeyringCountdown(); });
}

void QuillexApp::start() {
    if (started_) return;
    started_ = true;
    if (!disclaimer_->hasAccepted()) {
        setContent(Content::gate);
    } else {
        startingTimer_ = clock_->scheduleOnMain(kStartingPageDelay, [this] {
            if (!finished_ && !content_) showStartingPage();
        });
    }
    StartupLimits limits;
    limits.clock = clock_;
    startedAt_ = clock_->monotonicNow();
    vaultWait_ = limits.vaultWait;
    hintTimer_ = clock_->scheduleOnMain(kKeyringHintDelay, [this] {
        if (finished_) return;
        hintDue_ = true;
        showKeyringHint();
        tickKeyringCountdown();
    });
    StartupCallbacks callbacks;
    QPointer<QuillexApp> self(this);
    callbacks.finished = [self](const StartupTimings& timings) {
        if (self) self->onStartupFinished(timings);
    };
    callbacks.seedingFinished = [self](const StartupTimings& timings) {
        if (!self) return;
        self->timings_ = timings;
        Q_EMIT self->seedingFinished();
    };
    runStartupSequence(options_.steps, *state_, std::move(callbacks), limits);
}

void QuillexApp::bringToFront() {
    if (window_->isMinimized()) window_->showNormal();
    showWindow();
    window_->raise();
    window_->activateWindow();
}

void QuillexApp::onStartupFinished(const StartupTimings& timings) {
    finished_ = true;
    timings_ = timings;
    startingTimer_.cancel();
    hintTimer_.cancel();
    countdownTimer_.cancel();
    if (disclaimer_->hasAccepted()) setContent(Content::dashboard);
    Q_EMIT startupFinished();
}

void QuillexApp::onAccepted() {
    setContent(finished_ ? Content::dashboard : Content::starting);
}

void QuillexApp::showStartingPage() {
    setContent(Content::starting);
}

void QuillexApp::showKeyringHint() {
    if (keyringHint_) keyringHint_->setVisible(true);
    if (keyringCountdown_) keyringCountdown_->setVisible(true);
}

QWidget* QuillexApp::buildContent(Content content) {
    switch (content) {
        case Content::gate:
            return new QuillexDisclaimerView(*disclaimer_, false);
        case Content::starting: {
            const StartingPage page = makeStartingPage(hintDue_, keyringCountdown());
            spinner_ = page.spinner;
            keyringHint_ = page.hint;
            keyringCountdown_ = page.countdown;
            return page.page;
        }
        case Content::dashboard: {
            QWidget* dashboard = options_.makeDashboard(nullptr);
            // Never more than fits framed on the window's screen (a 1366 × 768 laptop with a
            // panel has less than 720 high): the card grid and the pane scroll inside.
            dashboard->setMinimumSize(
                dashboard->minimumSize()
                    .expandedTo(QSize(kDashboardMinimumWidth, kDashboardMinimumHeight))
                    .boundedTo(widgets::roomOnScreen(window_)));
            return dashboard;
        }
    }
    return nullptr;
}

void QuillexApp::setContent(Content content) {
    if (content_ == content) return;
    const auto begin = SteadyClock::now();
    QWidget* widget = buildContent(content);
    // The previous content may be the sender of what led here (Accept & Continue): it goes
    // when control is back in the event loop.
    if (QWidget* old = window_->takeCentralWidget()) old->deleteLater();
    window_->setCentralWidget(widget);
    content_ = content;
    contentBuildSeconds_ += std::chrono::duration<double>(SteadyClock::now() - begin).count();
    showWindow();
    Q_EMIT contentChanged();
}

void QuillexApp::showWindow() {
    if (!window_->isVisible()) window_->show();
}

// ---- The program ---------------------------------------------------------------------------

int runQuillexApp(int argc, char** argv) {
    const auto processStart = SteadyClock::now();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillex"));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(QuillexApp::kDesktopFileName));
    QApplication::setWindowIcon(applicationIcon());
    platform::markMainThread();
    // Views and tooltips take their colours afresh when the desktop turns dark or light.
    widgets::listenToApplicationPalette();

    auto options = parseRunOptions(QCoreApplication::arguments());
    if (!options.error.empty()) {
        std::fprintf(stderr, "quillex: %s\n", options.error.c_str());
        return 2;
    }
    if (options.applicationId) platform::setApplicationIdentifier(*options.applicationId);
    // A terminal's Ctrl+C or a session's end quits without waiting for busy background work.
    platform::quitOnTerminationSignals();

    // Before anything reads or writes the profile: a second instance would write the same
    // settings and caches, and its start-up sweep would remove the first one's temporary files.
    std::unique_ptr<platform::ProfileInstance> instance;
    if (const auto folder = platform::applicationFolder()) {
        instance = std::make_unique<platform::ProfileInstance>(*folder);
        switch (instance->claim()) {
            case platform::ProfileInstance::Claim::first:
                if (!instance->error().empty())
                    platform::writeConsoleLine(
                        "⚠️ Later launches of this profile cannot reach "
                        "this one (" +
                        instance->error() + ")\n");
                break;
            case platform::ProfileInstance::Claim::runningElsewhere:
                if (instance->askRunningToActivate(kHandOverWait))
                    platform::writeConsoleLine(
                        "✅ Quillex is already running for this profile: asked it to bring its "
                        "window to the front\n");
                else
                    platform::writeConsoleLine(
                        "⚠️ Quillex is already running for this profile and did not answer (" +
                        instance->error() + ")\n");
                std::fflush(nullptr);
                std::_Exit(0);
            case platform::ProfileInstance::Claim::unavailable:
                platform::writeConsoleLine("⚠️ Cannot make sure this profile runs only once (" +
                                           instance->error() + ")\n");
                break;
        }
    }

    QuillexApp app;
    if (instance)
        QObject::connect(instance.get(), &platform::ProfileInstance::activationRequested, &app,
                         [&app] {
                             platform::writeConsoleLine(
                                 "🪟 Launched again for this profile: showing this window\n");
                             app.bringToFront();
                         });
    std::unique_ptr<StartupProbe> probe;
    std::unique_ptr<SmokeTestDriver> smoke;
    if (options.startupProbe) probe = std::make_unique<StartupProbe>(app, processStart);
    if (options.smokeTestPng) smoke = std::make_unique<SmokeTestDriver>(app, *options.smokeTestPng);
    app.start();
    const int code = QApplication::exec();
    // Settings that could not be written during the session get one more try.
    if (!platform::DefaultsStore::standard().saveIfUnsaved())
        platform::writeConsoleLine("⚠️ Settings were not saved at quit: " +
                                   platform::DefaultsStore::standard().lastWriteError() + "\n");
    // Leave here, before the locals above are destroyed: tearing down the window would destroy
    // views whose background work (a replay, a snapshot, the candle copy) may still be running,
    // and QApplication's destructor would wait for the busy pools. Nothing else needs saving.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace quillex::app
