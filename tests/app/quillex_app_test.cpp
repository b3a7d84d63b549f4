// The application's window and start-up routine over a recorder of the steps: order, the
// keyring wait off the main thread, the seeding that only holds backtests, and which content
// the window shows when.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/QuillexApp.h"
#include "app/QuillexDisclaimerStore.h"
#include "app/QuillexDisclaimerView.h"
#include "app/StartupSequence.h"
#include "app/StartupState.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"
#include "support/Screenshot.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeClock.h"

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
    explicit Harness(std::optional<int> storedVersion, bool holdVault, bool seedingDue = true)
        : steps(std::make_shared<RecordingSteps>(holdVault, seedingDue)) {
        if (storedVersion) defaults.set("quillex_disclaimer_acceptedVersion", *storedVersion);
        disclaimer = std::make_unique<QuillexDisclaimerStore>(defaults, clock,
                                                              quillex::app::ApplicationVersion{});
        QuillexApp::Options options;
        options.steps = steps;
        options.disclaimer = disclaimer.get();
        options.state = state;
        options.clock = &clock;
        options.makeDashboard = [this](QWidget* parent) {
            ++dashboards;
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

}  // namespace
