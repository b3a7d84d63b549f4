// The application's window and start-up routine over a recorder of the steps: order, the
// keyring wait off the main thread, the seeding that only holds backtests, and which content
// the window shows when.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QSplitterHandle>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/QuillexApp.h"
#include "app/QuillexDisclaimerStore.h"
#include "app/QuillexDisclaimerView.h"
#include "app/StartupSequence.h"
#include "app/StartupState.h"
#include "app/WindowPlacement.h"
#include "app/cards/ActivityPanePreference.h"
#include "app/cards/CardsActivitySplitView.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"
#include "support/Screenshot.h"
#include "support/TextContrast.h"
#include "support/ViewFit.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeClock.h"
#include "widgets/BusySpinner.h"
#include "widgets/ScreenRoom.h"
#include "widgets/Theme.h"

using namespace std::chrono_literals;
using quillex::app::QuillexApp;
using quillex::app::QuillexDisclaimerStore;
using quillex::app::SeedProgress;
using quillex::app::StartupState;
using quillex::app::StartupStep;
using quillex::app::StartupSteps;
using quillex::platform::DefaultsStore;
using quillex::platform::FakeClock;
using quillex::testing::waitUntil;
using Content = QuillexApp::Content;

namespace {

// Records every call; step 1 and the seeding can be held until released.
class RecordingSteps final : public StartupSteps {
public:
    explicit RecordingSteps(bool holdVault, bool seedingDue = true)
        : vaultHeld_(holdVault), seedingDue_(seedingDue) {}

    void loadSecretsVault() override {
        std::unique_lock lock(mutex_);
        log_.push_back(std::string(quillex::app::startupStepName(StartupStep::loadSecretsVault)));
        vaultOnMain_ = vaultOnMain_ || quillex::platform::isMainThread();
        released_.wait(lock, [this] { return !vaultHeld_; });
    }
    void run(StartupStep step) override {
        record(std::string(quillex::app::startupStepName(step)));
    }
    void vaultWaitExpired(std::chrono::milliseconds waited) override {
        record("vaultWaitExpired " + std::to_string(waited.count()));
    }
    bool seedingDue() override {
        record("seedingDue");
        return seedingDue_;
    }
    void seedCandleCache(const SeedProgress& progress) override {
        progress(0, 2);
        progress(1, 2);
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return !seedingHeld_; });
        lock.unlock();
        progress(2, 2);
    }
    void wireStores() override { record("wireStores"); }
    void wireRunAll() override { record("wireRunAll"); }

    void releaseVault() {
        std::lock_guard lock(mutex_);
        vaultHeld_ = false;
        released_.notify_all();
    }
    void holdSeeding() { seedingHeld_ = true; }
    void releaseSeeding() {
        std::lock_guard lock(mutex_);
        seedingHeld_ = false;
        released_.notify_all();
    }
    std::vector<std::string> log() {
        std::lock_guard lock(mutex_);
        return log_;
    }
    bool vaultOnMain() {
        std::lock_guard lock(mutex_);
        return vaultOnMain_;
    }

private:
    void record(std::string entry) {
        std::lock_guard lock(mutex_);
        log_.push_back(std::move(entry));
    }

    std::mutex mutex_;
    std::condition_variable released_;
    bool vaultHeld_;
    bool seedingHeld_ = false;
    bool vaultOnMain_ = false;
    const bool seedingDue_;
    std::vector<std::string> log_;
};

const std::vector<std::string> kExpectedOrder = {
    "loadSecretsVault",
    "installCandleProviderFactory",
    "pinProductName",
    "pinAppFolderName",
    "setAccountMode",
    "installTickerDisplayNames",
    "createReplaySpeedStore",
    "seedCandleCache",
    "seedingDue",
    "createDeviceNotifier",
    "mergeCloudChanges",
    "reloadWatchlist",
    "reloadSettings",
    "wireStores",
    "trackAppLaunched",
    "installCredentialsGetter",
    "startSplitWatch",
    "enableTestMode",
    "wireRunAll",
};

// One application over its own stores, a fake clock and a counting dashboard.
struct Harness {
    // shared: the defaults of an earlier launch (a restart); dashboard: the content to show.
    explicit Harness(std::optional<int> storedVersion, bool holdVault, bool seedingDue = true,
                     DefaultsStore* shared = nullptr,
                     std::function<QWidget*(QWidget* parent)> dashboard = {},
                     std::vector<QRect> screens = {})
        : store(shared ? *shared : defaults),
          steps(std::make_shared<RecordingSteps>(holdVault, seedingDue)) {
        if (storedVersion) store.set("quillex_disclaimer_acceptedVersion", *storedVersion);
        disclaimer = std::make_unique<QuillexDisclaimerStore>(store, clock,
                                                              quillex::app::ApplicationVersion{});
        QuillexApp::Options options;
        options.steps = steps;
        options.disclaimer = disclaimer.get();
        options.state = state;
        options.clock = &clock;
        options.defaults = &store;
        if (!screens.empty()) options.screens = [screens] { return screens; };
        options.makeDashboard = [this, dashboard](QWidget* parent) -> QWidget* {
            ++dashboards;
            if (dashboard) return dashboard(parent);
            auto* label = new QLabel(QStringLiteral("dashboard"), parent);
            label->setMinimumSize(200, 100);
            return label;
        };
        app = std::make_unique<QuillexApp>(std::move(options));
    }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;
    ~Harness() {
        // The workers may still report: let them finish before the state goes.
        steps->releaseVault();
        steps->releaseSeeding();
        // A state a worker may still report into is left alone rather than freed.
        if (!waitUntil([this] { return state->finished() && !state->seeding(); }))
            (void)ownedState.release();
    }

    DefaultsStore defaults{std::filesystem::path()};
    DefaultsStore& store;
    FakeClock clock;
    // Reported into from worker threads through the main thread.
    std::unique_ptr<StartupState> ownedState = std::make_unique<StartupState>();
    StartupState* state = ownedState.get();
    std::shared_ptr<RecordingSteps> steps;
    std::unique_ptr<QuillexDisclaimerStore> disclaimer;
    std::unique_ptr<QuillexApp> app;
    int dashboards = 0;
};

TEST(QuillexApp, StepsAndWiringRunOnceInOrderAndSeedingOnlyHoldsBacktests) {
    Harness h(1, false);
    h.steps->holdSeeding();
    std::vector<std::pair<int, int>> progress;
    QObject::connect(h.state, &StartupState::changed, [&] {
        const std::pair<int, int> now{h.state->seededFiles(), h.state->shippedFiles()};
        if (progress.empty() || progress.back() != now) progress.push_back(now);
    });
    h.app->start();
    h.app->start();  // once only
    ASSERT_TRUE(waitUntil([&] { return h.state->finished(); }));
    EXPECT_EQ(h.steps->log(), kExpectedOrder);
    EXPECT_FALSE(h.steps->vaultOnMain()) << "the keyring is asked on a worker thread";

    // The dashboard came with the last step; the copy still runs and holds backtests.
    EXPECT_EQ(h.app->content(), Content::dashboard);
    EXPECT_EQ(h.dashboards, 1);
    EXPECT_TRUE(h.state->seeding());
    EXPECT_TRUE(h.state->backtestsHeld());
    h.steps->releaseSeeding();
    ASSERT_TRUE(waitUntil([&] { return !h.state->seeding(); }));
    EXPECT_FALSE(h.state->backtestsHeld());
    EXPECT_EQ(progress.back(), (std::pair<int, int>{2, 2}));
    EXPECT_TRUE(h.app->timings().seedingSeconds.has_value());
    EXPECT_EQ(h.steps->log(), kExpectedOrder) << "nothing ran twice";
}

TEST(QuillexApp, NoSeedingWhenTheCacheIsAlreadySeeded) {
    Harness h(1, false, /*seedingDue=*/false);
    h.app->start();
    ASSERT_TRUE(waitUntil([&] { return h.state->finished(); }));
    EXPECT_FALSE(h.state->seeding());
    EXPECT_FALSE(h.state->backtestsHeld());
    EXPECT_FALSE(h.app->timings().seedingSeconds.has_value());
}

TEST(QuillexApp, WhileTheKeyringWaitsTheGateShowsAndTheLoopTurns) {
    Harness h(std::nullopt, true);
    h.app->start();
    // The window shows the gate at once, before any step has run on the main thread.
    EXPECT_EQ(h.app->content(), Content::gate);
    EXPECT_TRUE(h.app->window().isVisible());

    // The event loop keeps turning while step 1 waits on its worker (measured once the gate's
    // first frame is painted).
    QTest::qWait(100);
    QElapsedTimer elapsed;
    elapsed.start();
    std::optional<qint64> last;
    qint64 longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = elapsed.elapsed();
        if (last) longestGap = std::max(longestGap, now - *last);
        last = now;
    });
    ticker.start(5);
    QTest::qWait(300);
    ticker.stop();
    EXPECT_LE(longestGap, 50);
    EXPECT_EQ(h.steps->log(), std::vector<std::string>{"loadSecretsVault"}) << "steps 2+ wait";
    EXPECT_EQ(h.dashboards, 0);
    EXPECT_FALSE(h.state->finished());

    // Accepting meanwhile swaps in the starting page; after 3 s it asks for the keyring.
    h.disclaimer->accept();
    QTest::qWait(0);
    EXPECT_EQ(h.app->content(), Content::starting);
    EXPECT_FALSE(h.app->keyringHintShown());
    h.clock.advance(3s);
    EXPECT_TRUE(h.app->keyringHintShown());
    quillex::testing::saveScreenshot(h.app->window(), "startup-waiting-for-keyring");

    h.steps->releaseVault();
    ASSERT_TRUE(waitUntil([&] { return h.state->finished(); }));
    EXPECT_EQ(h.app->content(), Content::dashboard);
    EXPECT_EQ(h.dashboards, 1);
    EXPECT_EQ(h.steps->log(), kExpectedOrder);
}

// A keyring that never answers: start-up waits with its hint up to the limit, then goes on
// without it; the late answer changes nothing.
TEST(QuillexApp, AKeyringThatNeverAnswersIsGivenUpAtTheWaitLimit) {
    Harness h(1, true);
    h.app->start();
    // Step 1's worker has asked the keyring (and waits).
    ASSERT_TRUE(waitUntil([&] { return !h.steps->log().empty(); }));
    h.clock.advance(3s);
    EXPECT_TRUE(h.app->keyringHintShown());
    h.clock.advance(quillex::app::kVaultWaitLimit - 3s - 1ms);
    EXPECT_EQ(h.steps->log(), std::vector<std::string>{"loadSecretsVault"});
    h.clock.advance(1ms);
    EXPECT_TRUE(h.state->finished());
    EXPECT_EQ(h.app->content(), Content::dashboard);
    EXPECT_TRUE(h.app->timings().vaultWaitExpired);
    auto expected = kExpectedOrder;
    expected.insert(expected.begin() + 1, "vaultWaitExpired 20000");
    EXPECT_EQ(h.steps->log(), expected);

    h.steps->releaseVault();
    QTest::qWait(50);
    EXPECT_EQ(h.steps->log(), expected) << "nothing runs twice";
    EXPECT_EQ(h.dashboards, 1);
}

TEST(QuillexApp, AnAcceptedLaunchWaitsBrieflyThenShowsTheStartingPage) {
    Harness h(1, true);
    h.app->start();
    EXPECT_FALSE(h.app->content().has_value());
    EXPECT_FALSE(h.app->window().isVisible());
    h.clock.advance(299ms);
    EXPECT_FALSE(h.app->content().has_value());
    h.clock.advance(1ms);
    EXPECT_EQ(h.app->content(), Content::starting);
    EXPECT_TRUE(h.app->window().isVisible());
    EXPECT_FALSE(h.app->keyringHintShown());
    h.clock.advance(2700ms);
    EXPECT_TRUE(h.app->keyringHintShown());
    h.steps->releaseVault();
    ASSERT_TRUE(waitUntil([&] { return h.app->content() == Content::dashboard; }));
}

// While the keyring keeps start-up waiting, the starting page shows it is alive: its spinner
// turns from the first frame, and from the hint on a line counts down the whole seconds left
// before start-up goes on without stored keys, by the same limit the start-up uses.
TEST(QuillexApp, TheStartingPageTurnsAndCountsDownToTheKeyringLimit) {
    using quillex::app::kVaultWaitLimit;
    Harness h(1, true);
    h.app->start();
    h.clock.advance(300ms);
    ASSERT_EQ(h.app->content(), Content::starting);
    h.app->window().resize(1366, 768);
    auto* spinner = h.app->startingSpinner();
    ASSERT_NE(spinner, nullptr);
    ASSERT_TRUE(waitUntil([&] { return spinner->isVisible(); }, 2000));
    const int firstStep = spinner->step();
    EXPECT_TRUE(waitUntil([&] { return spinner->step() != firstStep; }, 2000))
        << "the spinner never moved on";
    EXPECT_TRUE(h.app->keyringCountdownText().isEmpty()) << "no countdown before the hint";

    const auto left = [](std::chrono::seconds s) {
        return QString::fromUtf8(QuillexApp::kKeyringCountdownText).arg(s.count());
    };
    struct Step {
        std::chrono::milliseconds advance;  // from the step before
        QString shown;
    };
    const Step steps[] = {
        {2700ms, left(kVaultWaitLimit - 3s)},
        {999ms, left(kVaultWaitLimit - 3s)},
        {1ms, left(kVaultWaitLimit - 4s)},
        {500ms, left(kVaultWaitLimit - 4s)},
        {kVaultWaitLimit - 4s - 500ms - 1ms, left(1s)},
    };
    auto elapsed = 300ms;
    for (const Step& step : steps) {
        h.clock.advance(step.advance);
        elapsed += step.advance;
        SCOPED_TRACE(std::to_string(elapsed.count()) + " ms");
        EXPECT_TRUE(h.app->keyringHintShown());
        EXPECT_EQ(h.app->keyringCountdownText().toStdString(), step.shown.toStdString());
    }
    EXPECT_TRUE(spinner->isTurning());

    // The page at a laptop's size, light and dark, every line readable.
    for (const QPalette& palette : {QApplication::palette(), quillex::testing::darkTestPalette()}) {
        const bool dark = !(palette == QApplication::palette());
        h.app->window().setPalette(palette);
        const QColor window = quillex::widgets::Theme::windowBackground(palette);
        EXPECT_EQ(quillex::testing::lowContrastLabels(h.app->window(), window),
                  std::vector<std::string>{})
            << (dark ? "dark" : "light");
        quillex::testing::saveScreenshot(h.app->window(), dark ? "startup-keyring-countdown-dark"
                                                               : "startup-keyring-countdown-light");
    }

    h.clock.advance(1ms);
    EXPECT_EQ(h.app->content(), Content::dashboard) << "given up at the limit";
    EXPECT_EQ(h.app->startingSpinner(), nullptr);
}

TEST(QuillexApp, TheStoredAcceptanceChoosesTheContent) {
    struct Case {
        std::optional<int> stored;
        Content content;
    };
    for (const Case& c : {Case{std::nullopt, Content::gate}, Case{0, Content::gate},
                          Case{1, Content::dashboard}, Case{2, Content::dashboard}}) {
        SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : std::string("absent"));
        Harness h(c.stored, false);
        h.app->start();
        ASSERT_TRUE(waitUntil([&] { return h.state->finished(); }));
        EXPECT_EQ(h.app->content(), c.content);
        EXPECT_EQ(h.dashboards, c.content == Content::dashboard ? 1 : 0);
    }
}

TEST(QuillexApp, AcceptSwapsTheContentInPlaceWithEachMinimum) {
    Harness h(std::nullopt, false);
    h.app->start();
    ASSERT_TRUE(waitUntil([&] { return h.state->finished(); }));
    QMainWindow& window = h.app->window();
    EXPECT_EQ(window.size(), QSize(QuillexApp::kDefaultWidth, QuillexApp::kDefaultHeight));
    EXPECT_EQ(window.menuWidget(), nullptr) << "no menus";
    auto* gate = qobject_cast<quillex::app::QuillexDisclaimerView*>(window.centralWidget());
    ASSERT_NE(gate, nullptr);
    EXPECT_FALSE(gate->reviewOnly());
    EXPECT_FALSE(gate->understandsResearch());
    EXPECT_FALSE(gate->understandsHypothetical());
    EXPECT_GE(window.minimumSizeHint().width(), 680);
    EXPECT_GE(window.minimumSizeHint().height(), 560);
    quillex::testing::saveScreenshot(window, "startup-gate");

    h.disclaimer->accept();
    QTest::qWait(0);
    EXPECT_EQ(h.app->content(), Content::dashboard);
    EXPECT_EQ(&h.app->window(), &window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_GE(window.minimumSizeHint().width(), QuillexApp::kDashboardMinimumWidth);
    EXPECT_GE(window.minimumSizeHint().height(), QuillexApp::kDashboardMinimumHeight);
    EXPECT_EQ(window.size(), QSize(QuillexApp::kDefaultWidth, QuillexApp::kDefaultHeight));
}

// The stored place is moved onto the screen it overlaps most, or the first when it overlaps
// none, and shrunk to fit; never below the minimum a screen can hold.
TEST(WindowPlacement, PlacedOnAScreenThatExists) {
    using quillex::app::placedOnScreens;
    const QRect laptop(0, 0, 1600, 1000);
    const QRect right(1600, -200, 1920, 1200);
    const std::vector<QRect> both{laptop, right};
    const QSize minimum(1100, 720);
    struct Case {
        const char* name;
        QRect saved;
        std::vector<QRect> screens;
        QRect placed;
        QMargins frame{};  // title bar and borders around the window
    };
    const Case cases[] = {
        {"inside", {100, 80, 1280, 840}, both, {100, 80, 1280, 840}},
        {"on the second screen", {1700, 0, 1280, 840}, both, {1700, 0, 1280, 840}},
        {"second screen unplugged", {1700, 0, 1280, 840}, {laptop}, {320, 0, 1280, 840}},
        {"mostly on the second", {1400, 100, 1280, 840}, both, {1600, 100, 1280, 840}},
        {"off every screen", {-5000, -4000, 1280, 840}, both, {0, 0, 1280, 840}},
        {"taller than the screen", {50, 300, 1300, 1400}, {laptop}, {50, 0, 1300, 1000}},
        {"below the minimum", {10, 10, 600, 400}, {laptop}, {10, 10, 1100, 720}},
        {"screen below the minimum", {10, 10, 1280, 840}, {{0, 0, 1024, 600}}, {0, 0, 1024, 600}},
        {"no screen", {10, 10, 640, 480}, {}, {10, 10, 640, 480}},
        // The frame lies on the screen too: a window saved on a larger screen comes back on a
        // 1366 × 768 laptop with its title bar in sight, and below a panel.
        {"title bar on the laptop",
         {0, 0, 1280, 840},
         {{0, 0, 1366, 768}},
         {0, 37, 1280, 731},
         {0, 37, 0, 0}},
        {"below a panel",
         {100, -20, 1280, 840},
         {{0, 27, 1366, 741}},
         {84, 64, 1280, 702},
         {2, 37, 2, 2}},
        {"framed past the right edge",
         {400, 100, 1200, 760},
         {laptop},
         {396, 100, 1200, 760},
         {4, 30, 4, 4}},
        {"framed on the second screen",
         {3400, 0, 1280, 840},
         both,
         {2236, 0, 1280, 840},
         {4, 30, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placedOnScreens(c.saved, c.screens, minimum, c.frame), c.placed);
    }
}

// A restart opens the window where it was left (on a screen that exists), the cards as wide
// as the divider was dragged, and the activity pane shown or hidden as it was.
TEST(QuillexApp, ARestartRestoresThePlaceTheSplitAndThePane) {
    using quillex::app::ActivityPanePreference;
    using quillex::app::CardsActivitySplitView;
    DefaultsStore defaults{std::filesystem::path()};
    std::unique_ptr<ActivityPanePreference> preference;
    QPointer<CardsActivitySplitView> split;
    auto dashboard = [&](QWidget* parent) -> QWidget* {
        split = new CardsActivitySplitView(
            false, true, new QLabel(QStringLiteral("cards")), parent, preference.get(),
            [](bool, bool, QWidget* paneParent) -> QWidget* {
                return new QLabel(QStringLiteral("Trading Activity"), paneParent);
            });
        return split;
    };
    // A desk of two screens; the second is unplugged before the last launch.
    const QRect laptop(0, 0, 1920, 1080);
    const QRect monitor(1920, 0, 2560, 1440);
    std::vector<QRect> screens{laptop, monitor};
    auto launch = [&] {
        preference = std::make_unique<ActivityPanePreference>(defaults);
        auto h = std::make_unique<Harness>(1, false, false, &defaults, dashboard, screens);
        h->app->start();
        EXPECT_TRUE(waitUntil([&] { return h->app->content() == Content::dashboard; }));
        QTest::qWait(0);
        return h;
    };
    const QRect place(2100, 120, 1500, 900);  // on the monitor

    // First launch: the default size; the user moves and resizes the window and drags the
    // divider 50 px to the right.
    int dragged = 0;
    QMargins frame;
    {
        auto h = launch();
        QMainWindow& window = h->app->window();
        EXPECT_EQ(window.size(), QSize(QuillexApp::kDefaultWidth, QuillexApp::kDefaultHeight));
        window.setGeometry(place);
        ASSERT_TRUE(split && split->pane());
        ASSERT_TRUE(waitUntil([&] { return split->width() == place.width(); }));
        QTest::qWait(0);
        const int before = split->sizes().front();
        QSplitterHandle* handle = split->handle(1);
        // The pointer's path in global coordinates: the handle moves under it.
        const QPoint at = handle->rect().center();
        const QPoint start = handle->mapToGlobal(at);
        auto mouse = [&](QEvent::Type type, int dx, Qt::MouseButtons buttons) {
            const QPoint global = start + QPoint(dx, 0);
            QMouseEvent event(type, handle->mapFromGlobal(global), global, Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(handle, &event);
        };
        mouse(QEvent::MouseButtonPress, 0, Qt::LeftButton);
        mouse(QEvent::MouseMove, 25, Qt::LeftButton);
        EXPECT_EQ(preference->cardsWidth(), std::nullopt) << "written when the drag ends";
        mouse(QEvent::MouseMove, 50, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, 50, Qt::NoButton);
        EXPECT_EQ(split->sizes().front(), before + 50);
        EXPECT_EQ(preference->cardsWidth(), before + 50);
        dragged = before + 50;
        // Written 0.5 s after the last change, or when the window closes.
        h->clock.advance(500ms);
        const auto stored = quillex::app::loadWindowPlacement(defaults);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->normal, window.geometry());
        EXPECT_FALSE(stored->maximized);
        EXPECT_EQ(stored->frame, quillex::widgets::drawnWindowFrame(&window));
        frame = stored->frame.value_or(QMargins());
        window.close();
    }
    // Second launch: the same place and divider; the user hides the pane.
    {
        auto h = launch();
        QMainWindow& window = h->app->window();
        EXPECT_EQ(window.geometry(), place);
        ASSERT_TRUE(split && split->pane());
        EXPECT_EQ(split->sizes().front(), dragged);
        quillex::testing::saveScreenshot(window, "restart-restored");
        preference->setShowActivity(false);
        window.close();
    }
    // Third launch: the pane stays hidden; shown again, it keeps the dragged width.
    {
        auto h = launch();
        ASSERT_TRUE(split);
        EXPECT_EQ(split->pane(), nullptr);
        preference->setShowActivity(true);
        QTest::qWait(0);
        ASSERT_TRUE(split->pane());
        EXPECT_EQ(split->sizes().front(), dragged);
    }
    // The monitor is gone: the window comes back on the laptop's screen, as large as it was.
    screens = {laptop};
    {
        auto h = launch();
        EXPECT_EQ(h->app->window().geometry(), QRect(1920 - frame.right() - 1500, 120, 1500, 900));
        quillex::testing::saveScreenshot(h->app->window(), "restart-on-the-remaining-screen");
    }
}

// On the screen the suite runs on (and in a run of its own on a 1366 × 768 laptop screen) the
// window opens with its frame, title bar included, on the screen: at the default size on a
// first launch, and from places saved on a larger screen, with the frame kept and from before
// frames were kept.
TEST(QuillexApp, TheWindowOpensFramedOnItsScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // As a 1280 × 840 window left on a larger monitor is to a 1366 × 768 screen.
    const QRect larger(area.x() - 40, area.y() - 30, area.width() + 300, area.height() + 200);
    struct Case {
        const char* name;
        std::optional<quillex::app::WindowPlacement> stored;
        QSize dashboardMinimum = QSize(200, 100);
    };
    const Case cases[] = {
        {"first launch", std::nullopt},
        // As the dashboard's 1100 × 720 is to a 1366 × 768 laptop under a panel: the window
        // cuts the dashboard's minimum to the screen's room, and the grid scrolls inside.
        {"a dashboard asking for more than the screen", std::nullopt,
         area.size() + QSize(300, 200)},
        {"saved larger, frame kept",
         quillex::app::WindowPlacement{larger, false, QMargins(2, 2, 2, 2)}},
        {"saved larger, before frames were kept", quillex::app::WindowPlacement{larger, false, {}}},
        {"saved past the bottom right",
         quillex::app::WindowPlacement{
             QRect(area.right() - 200, area.bottom() - 100, 1280, 840), false, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DefaultsStore defaults{std::filesystem::path()};
        if (c.stored) quillex::app::saveWindowPlacement(defaults, *c.stored);
        Harness h(1, false, false, &defaults, [minimum = c.dashboardMinimum](QWidget* parent) {
            auto* dashboard = new QLabel(QStringLiteral("dashboard"), parent);
            dashboard->setMinimumSize(minimum);
            return dashboard;
        });
        h.app->start();
        ASSERT_TRUE(waitUntil([&] { return h.app->content() == Content::dashboard; }));
        QTest::qWait(0);
        QMainWindow& window = h.app->window();
        const auto problems = quillex::testing::windowOffScreen(window);
        EXPECT_TRUE(problems.empty()) << quillex::testing::describeFitProblems(problems);
        // As large as fits the screen with the frame it had or the one assumed for it.
        const QSize wanted = c.stored
                                 ? c.stored->normal.size()
                                 : QSize(QuillexApp::kDefaultWidth, QuillexApp::kDefaultHeight);
        const QSize room = area.marginsRemoved(quillex::widgets::kAssumedWindowFrame).size();
        EXPECT_GE(window.width(), std::min(wanted.width(), room.width()));
        EXPECT_GE(window.height(), std::min(wanted.height(), room.height()));
        quillex::testing::saveScreenshot(window,
                                         QStringLiteral("restored-on-%1x%2-%3")
                                             .arg(area.width())
                                             .arg(area.height())
                                             .arg(QString::fromLatin1(c.name)
                                                      .replace(QLatin1Char(' '), QLatin1Char('-'))
                                                      .remove(QLatin1Char(','))));
        window.close();
    }
}

}  // namespace
