// The preparation task of chart panels on a fake clock: debounce, supersession, the loading
// rules, the main-thread shortcut, a panel that dies or hides while work runs, and work kept
// off the main thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "charts/PreparedPanelController.h"
#include "platform/MainThread.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeClock.h"

using namespace quillex::charts;
using namespace std::chrono_literals;
using quillex::platform::FakeClock;
using quillex::testing::waitUntil;

namespace {

using Controller = PreparedPanelController<std::string>;

// What the panel saw, shared so it outlives a panel the test deletes.
struct Record {
    std::vector<std::string> published;
    std::vector<bool> loading;
};

// Members are destroyed in reverse order, so the clock, declared first, outlives the widget and
// the controller that goes with it. The controller pointer is non-owning and dangles once the
// widget is reset.
struct Panel {
    explicit Panel(PreparedLoadingRule rule = PreparedLoadingRule::whenEmpty, bool shown = true)
        : widget(std::make_unique<QWidget>()), record(std::make_shared<Record>()) {
        widget->resize(100, 100);
        if (shown) widget->show();
        // The callbacks hold the shared record and not the Panel, so even a callback that came too
        // late would write to live memory and be seen by the test.
        auto seen = record;
        controller = new Controller(
            widget.get(), rule, [seen](bool loading) { seen->loading.push_back(loading); },
            [seen](std::string result) { seen->published.push_back(std::move(result)); }, clock);
    }

    FakeClock clock;
    std::unique_ptr<QWidget> widget;
    std::shared_ptr<Record> record;
    Controller* controller;
};

// The counter is atomic and shared because the work increments it on another thread while the test
// reads it, and the work may outlive the test's own variables.
Controller::Work answer(std::string text, std::shared_ptr<std::atomic<int>> runs = nullptr) {
    return [text, runs](const PreparationCancel&) {
        if (runs) ++*runs;
        return text;
    };
}

// Lets posted results arrive for a while, for checks that nothing more comes.
void settle() {
    // This is real time and leaves the fake clock alone: no debounce can expire here, only results
    // already under way can arrive.
    QTest::qWait(50);
    QCoreApplication::processEvents();
}

}  // namespace

TEST(PreparedPanelController, ABurstOfKeyChangesRunsOnceWithTheLastInput) {
    Panel panel;
    auto runs = std::make_shared<std::atomic<int>>(0);
    // The token moves with every key change, not with every run, so five changes add five although
    // the work runs once.
    const std::uint64_t before = panel.controller->loadToken();
    for (int i = 0; i < 5; ++i) {
        panel.controller->setKey(QString("key-%1").arg(i),
                                 answer("input " + std::to_string(i), runs));
        panel.clock.advance(30ms);
    }
    EXPECT_EQ(panel.controller->loadToken(), before + 5);
    EXPECT_TRUE(panel.record->published.empty());
    // The loop already advanced 30 ms after the last change, so 149 ms more make 179. The next
    // millisecond reaches the 180 ms wait, which each change started anew.
    panel.clock.advance(179ms - 30ms);  // 0.179 s after the last change
    settle();
    EXPECT_EQ(*runs, 0);
    panel.clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return !panel.record->published.empty(); }));
    settle();
    EXPECT_EQ(*runs, 1);
    EXPECT_EQ(panel.record->published, std::vector<std::string>{"input 4"});
}

// The old work is blocked on a future the test controls, so it is certain to be still running when
// the new key arrives.
TEST(PreparedPanelController, ARunSupersededWhileHeldPublishesNothing) {
    Panel panel;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto sawCancel = std::make_shared<std::atomic<bool>>(false);
    panel.controller->setKey("old", [=](const PreparationCancel& cancel) {
        *started = true;
        released.wait();
        *sawCancel = cancel.isCancelled();
        return std::string("old");
    });
    panel.clock.advance(180ms);
    // Without this wait the new key might come before the old work has begun, and no running work
    // would be superseded.
    ASSERT_TRUE(waitUntil([&] { return started->load(); }));

    panel.controller->setKey("new", answer("new"));
    panel.clock.advance(180ms);
    // The new result arrives while the old work is still blocked, so a new run must not wait for
    // the one it replaces.
    ASSERT_TRUE(waitUntil([&] { return !panel.record->published.empty(); }));
    release.set_value();
    settle();
    settle();
    // Cancelling only sets a flag for the work to look at. This work returns its text all the
    // same, and the controller has to drop it.
    EXPECT_TRUE(*sawCancel);
    EXPECT_EQ(panel.record->published, std::vector<std::string>{"new"});
}

TEST(PreparedPanelController, TheSameKeyStartsNothing) {
    Panel panel;
    auto runs = std::make_shared<std::atomic<int>>(0);
    panel.controller->setKey("same", answer("first", runs));
    panel.clock.advance(180ms);
    ASSERT_TRUE(waitUntil([&] { return !panel.record->published.empty(); }));
    const std::uint64_t token = panel.controller->loadToken();

    // The work differs but the key doesn't, and the key alone decides: no timer, no new token, no
    // second run.
    panel.controller->setKey("same", answer("second", runs));
    EXPECT_EQ(panel.clock.pendingTimers(), 0u);
    panel.clock.advance(1s);
    settle();
    EXPECT_EQ(panel.controller->loadToken(), token);
    EXPECT_EQ(*runs, 1);
    EXPECT_EQ(panel.record->published, std::vector<std::string>{"first"});
}

TEST(PreparedPanelController, LoadingShowsByItsRule) {
    for (PreparedLoadingRule rule : {PreparedLoadingRule::whenEmpty, PreparedLoadingRule::always}) {
        Panel panel(rule);
        for (const char* key : {"a", "b"}) {
            panel.controller->setKey(key, answer(key));
            // During the debounce nothing is shown as loading yet; the indicator comes on only
            // when the wait ends.
            EXPECT_TRUE(panel.record->loading.empty() || !panel.record->loading.back());
            panel.clock.advance(180ms);
            ASSERT_TRUE(
                waitUntil([&] { return panel.record->published.size() == 1u + (*key - 'a'); }));
            EXPECT_FALSE(panel.controller->isLoading());
        }
        // With whenEmpty the second key loads silently, since the first result is still on show.
        // With always each run switches the indicator on and off.
        const std::vector<bool> expected = rule == PreparedLoadingRule::always
                                               ? std::vector<bool>{true, false, true, false}
                                               : std::vector<bool>{true, false};
        EXPECT_EQ(panel.record->loading, expected) << static_cast<int>(rule);
    }
}

TEST(PreparedPanelController, AMainThreadStepMayAnswerWithoutTheWork) {
    Panel panel;
    auto runs = std::make_shared<std::atomic<int>>(0);
    panel.controller->setKey("cached", answer("computed", runs),
                             [] { return std::optional<std::string>("from cache"); });
    panel.clock.advance(180ms);
    // Answered inside the timer, on the main thread, before any event is processed.
    EXPECT_EQ(panel.record->published, std::vector<std::string>{"from cache"});
    // The shortcut still reports loading on and off, so a panel sees the same sequence whichever
    // way the answer came.
    EXPECT_EQ(panel.record->loading, (std::vector<bool>{true, false}));

    // An empty optional means no answer, and the work runs after all. It is the only run counted
    // at the end.
    panel.controller->setKey("miss", answer("computed", runs),
                             [] { return std::optional<std::string>(); });
    panel.clock.advance(180ms);
    ASSERT_TRUE(waitUntil([&] { return panel.record->published.size() == 2; }));
    EXPECT_EQ(panel.record->published.back(), "computed");
    EXPECT_EQ(*runs, 1);
}

TEST(PreparedPanelController, APanelDestroyedWhileWorkRunsGetsNoCallback) {
    Panel panel;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    panel.controller->setKey("k", [=](const PreparationCancel&) {
        *started = true;
        released.wait();
        *finished = true;
        return std::string(1000, 'x');
    });
    panel.clock.advance(180ms);
    ASSERT_TRUE(waitUntil([&] { return started->load(); }));
    const auto loadingCalls = panel.record->loading.size();
    // The work is still blocked at this point, so a destructor that waited for it would hang the
    // test: the release comes only afterwards.
    panel.widget.reset();  // the controller goes with its panel
    release.set_value();
    ASSERT_TRUE(waitUntil([&] { return finished->load(); }));
    settle();
    settle();
    EXPECT_TRUE(panel.record->published.empty());
    EXPECT_EQ(panel.record->loading.size(), loadingCalls);
}

TEST(PreparedPanelController, WorkNeverRunsOnTheMainThread) {
    Panel panel;
    // Starts at -1, so a value that was never written can't pass for 0, the answer for off the
    // main thread.
    auto onMain = std::make_shared<std::atomic<int>>(-1);
    const auto mainId = std::this_thread::get_id();
    panel.controller->setKey("k", [=](const PreparationCancel&) {
        *onMain = (quillex::platform::isMainThread() || std::this_thread::get_id() == mainId);
        return std::string("done");
    });
    panel.clock.advance(180ms);
    ASSERT_TRUE(waitUntil([&] { return !panel.record->published.empty(); }));
    EXPECT_EQ(*onMain, 0);
}

TEST(PreparedPanelController, AHiddenPanelWaitsUntilShown) {
    Panel panel(PreparedLoadingRule::whenEmpty, /*shown=*/false);
    auto runs = std::make_shared<std::atomic<int>>(0);
    panel.controller->setKey("k", answer("shown", runs));
    // A hidden panel doesn't even start the wait; it just keeps the key and the work for later.
    EXPECT_EQ(panel.clock.pendingTimers(), 0u);
    panel.clock.advance(1s);
    settle();
    EXPECT_EQ(*runs, 0);

    panel.widget->show();
    // No events are processed between show() and this step, so the wait must already have started
    // inside show().
    panel.clock.advance(180ms);
    ASSERT_TRUE(waitUntil([&] { return !panel.record->published.empty(); }));
    EXPECT_EQ(*runs, 1);

    // Hidden during the wait: the pending run is dropped; shown again: one new run.
    panel.controller->setKey("k2", answer("second", runs));
    panel.widget->hide();
    panel.clock.advance(1s);
    settle();
    EXPECT_EQ(*runs, 1);
    panel.widget->show();
    // The key isn't set again: being shown is enough to start a fresh wait for the latest one.
    panel.clock.advance(180ms);
    ASSERT_TRUE(waitUntil([&] { return panel.record->published.size() == 2; }));
    EXPECT_EQ(panel.record->published.back(), "second");
    EXPECT_EQ(*runs, 2);
}
