// The Run All summary line: the model over a real coordinator for each run state (hint, pass 1
// preview, pass 2, done with and without a return, failures), the widget applying it, the
// chart slot hidden rather than squeezed in a narrow row, a publish burst coalesced on a fake
// clock, and screenshots of the main states.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <chrono>
#include <memory>

#include "app/RunAllSummaryLine.h"
#include "app/RunAllSummaryModel.h"
#include "platform/DefaultsStore.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "session/CapitalTimelineStore.h"
#include "settings/TradingSettingsStore.h"
#include "support/LabelPaints.h"
#include "support/Screenshot.h"
#include "support/fakes/FakeClock.h"
#include "support/fakes/RecordingDefaultsWriter.h"
#include "widgets/ElidedLabel.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

using namespace quillex;
using namespace std::chrono_literals;
using app::RunAllSummaryLine;
using app::SummaryProgressSlot;
using app::SummaryTone;
using widgets::Theme;

namespace {

// Two layers are checked here. Inputs read from the coordinator, or filled by hand, go through
// runAllSummaryModel to give plain texts, tones and a progress slot; the widget then has to show
// that same result. The fixture holds the settings, clock, timeline and coordinator, and pass1()
// and done() move the coordinator between run states. Widget tests follow a fixed order: change
// the coordinator, advance the fake clock, flush the refresh, settle the layout, then read labels
// and geometry.
const QString kHint = QString::fromUtf8(
    "Hit Run All \xE2\x80\x94 each card fetches from Alpaca (or cache), then replays. Watch the "
    "active card\xE2\x80\x99s chart fill in.");

// Member order matters: the coordinator is declared last and so destroyed first, while the
// settings and the compounding reading it reaches through its collaborators still exist. The lines
// that tests create are locals of the test body, so they go before any of these members.
class SummaryLine : public ::testing::Test {
protected:
    SummaryLine() {
        // The expected texts use US grouping and decimals, such as "+$1,000.00", so the default
        // locale is pinned instead of inherited from the machine. This is process-wide and is not
        // restored afterwards.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        settings.setCapitalLimitEnabled(true);
        // This cap is the basis of the returns expected below: a gain of 1,000 on 25,000 reads
        // "4.0%", and a loss of 500 reads "-2.0%".
        settings.setCapitalLimitUSD(25'000);
        settings.setBacktestCompoundingPeriod(settings::BacktestCompoundingPeriod::off);
        runall::BacktestRunAllCoordinator::Collaborators c;
        c.settings = &settings;
        // The closure reads the fixture's member at each call, so a test can assign a new reading
        // after the coordinator exists and the next model sees it.
        c.compounding = [this] { return compounding; };
        c.setActivityReason = [](bool, const std::string&) {};
        c.setMergesDeferred = [](bool) {};
        coordinator = std::make_unique<runall::BacktestRunAllCoordinator>(std::move(c));
    }

    // Inputs are read afresh from the coordinator on each call and nothing is kept, so a test can
    // change one field and call again to see the effect of that field alone.
    app::RunAllSummaryModel model() const {
        return app::runAllSummaryModel(app::readRunAllSummaryInputs(*coordinator));
    }

    // Line and chart share the fixture's fake clock, so time passes for them only when a test
    // advances it. The line refers to the fixture's coordinator and timeline and must not outlive
    // the fixture.
    std::unique_ptr<RunAllSummaryLine> makeLine() {
        auto* trailing = new QPushButton(QStringLiteral("Alpaca connected"));
        app::RunAllSummaryLineOptions options;
        options.chart = {&settings, [] { return std::int64_t{25'000}; }, &clock};
        options.clock = &clock;
        return std::make_unique<RunAllSummaryLine>(
            kHint, Theme::purple(), [] {}, trailing, *coordinator, timeline, options);
    }

    // Puts the coordinator in the mapping pass, 3 of 12 cards in. The discovery profit (812.5) and
    // the total (-40) differ in both size and sign, so a model that read the wrong one would fail
    // on text and tone alike.
    void pass1() {
        coordinator->setHasStarted(true);
        coordinator->usingCapitalCapPass = true;
        coordinator->capitalEnforcementPass = false;
        coordinator->setIsRunning(true);
        coordinator->setDiscoveryPassPnL(812.5);
        coordinator->setTotalNetPnL(-40);
        coordinator->setTotalCount(12);
        coordinator->setCompletedCount(3);
        coordinator->setCurrentLabel("AAPL \xC2\xB7 5m");
    }

    // Ends the run but leaves the counts, card label and pass flags as they were, so a test that
    // calls pass1() first also checks that leftovers of the run don't show in the finished state.
    void done(double pnl, int failed) {
        coordinator->setHasStarted(true);
        coordinator->setIsRunning(false);
        coordinator->setTotalNetPnL(pnl);
        coordinator->setFailedCount(failed);
        coordinator->setStatusMessage("Done \xC2\xB7 12 cards \xC2\xB7 log saved");
    }

    void fillTimeline() {
        session::CardCapitalTimeline card;
        card.symbol = "AAPL";
        card.granularity = "5m";
        for (int i = 0; i < 400; ++i) {
            // Since 37 and 100 share no factor, the remainder takes each value from 0 to 99 once
            // per 100 events, giving a jagged but repeatable curve. Amounts run from 8,000 to
            // 16,910, below the 25,000 cap.
            const double deployed = 8'000 + 9'000 * ((i * 37) % 100) / 100.0;
            card.events.push_back({1.7e9 + i * 3600.0, deployed});
            // The peak is kept by hand while the events are built, so that it agrees with them:
            // here it ends at 16,910.
            card.maxDeployedPeak = std::max(card.maxDeployedPeak, deployed);
        }
        // The card is moved into the store, so nothing may read it after this call.
        timeline.ingestCardTimeline(std::move(card), 12);
    }

    // Lets nested layouts settle (each level answers its own layout request), then gives the
    // line its preferred height at the given width, as a header layout would.
    static void settle(QWidget& line, int width) {
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
        // The height hint is read only after the first round of events, because labels that were
        // just changed or hidden alter it. The second round lets the children take up the new
        // size.
        line.resize(width, line.sizeHint().height());
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    }

    platform::FakeClock clock;
    platform::DefaultsStore defaults{{}};
    quillex::testing::RecordingDefaultsWriter writer{defaults};
    settings::TradingSettingsStore settings{writer, defaults};
    runall::CompoundingReading compounding;
    session::CapitalTimelineStore timeline{&clock};
    std::unique_ptr<runall::BacktestRunAllCoordinator> coordinator;
};

// Nothing is set on the coordinator, so this is the state straight after construction. It checks
// that each other slot stays off, not only that the hint is on.
TEST_F(SummaryLine, ModelNeverStartedShowsOnlyTheHint) {
    const auto m = model();
    EXPECT_TRUE(m.showsHint);
    EXPECT_FALSE(m.showsPnL);
    EXPECT_FALSE(m.showsReturn);
    EXPECT_EQ(m.progress, SummaryProgressSlot::empty);
    EXPECT_FALSE(m.offersChart);
    EXPECT_FALSE(m.showsFailures);
}

TEST_F(SummaryLine, ModelPassOneShowsThePreviewAndTheMappingLabel) {
    pass1();
    const auto m = model();
    EXPECT_EQ(m.pnlText, "+$812.50");  // discoveryPassPnL, not the total
    EXPECT_EQ(m.pnlTone, SummaryTone::positive);
    EXPECT_EQ(m.pnlCaption, QString::fromUtf8("Preview P/L (mapping \xC2\xB7 uncapped)"));
    EXPECT_FALSE(m.showsReturn);  // no return while running
    EXPECT_EQ(m.progress, SummaryProgressSlot::running);
    EXPECT_EQ(m.progressLabel,
              QString::fromUtf8("AAPL \xC2\xB7 5m \xC2\xB7 Pass 1/2 \xC2\xB7 3/12 cards mapped"));
    // 3 of 12 cards gives 0.25; in this pass the fraction comes from the card counts.
    EXPECT_DOUBLE_EQ(m.progressFraction, 0.25);
    EXPECT_TRUE(m.offersChart);
}

TEST_F(SummaryLine, ModelPassTwoWithoutDetailRepeatsThePassWord) {
    pass1();
    coordinator->capitalEnforcementPass = true;
    // The card counts are still 3 of 12, which would give 0.25. Expecting 0.4 shows that the
    // second pass takes its fraction from this setter instead. The "AAPL" card label is also still
    // set, yet the expected text starts with the pass word.
    coordinator->setPass2ProgressFraction(0.4);
    const auto m = model();
    EXPECT_EQ(m.progressLabel,
              QString::fromUtf8("Pass 2/2 \xC2\xB7 Pass 2/2 \xC2\xB7 starting\xE2\x80\xA6"));
    EXPECT_DOUBLE_EQ(m.progressFraction, 0.4);
    coordinator->setPass2DetailLine("Pass 2/2 \xC2\xB7 1,200/4,000 events");
    EXPECT_EQ(model().progressLabel,
              QString::fromUtf8("Pass 2/2 \xC2\xB7 Pass 2/2 \xC2\xB7 1,200/4,000 events"));
}

// The progress label joins the card label and the progress line, leaving out what is empty (no
// separator before the first card); the download part goes apart, whole.
TEST_F(SummaryLine, ModelJoinsOnlyWhatThereIsAndKeepsTheDownloadPartApart) {
    const struct {
        const char* name;
        const char* currentLabel;
        // An absent progress line must leave the card label on its own, with no trailing
        // separator.
        std::optional<std::string> progressLine;
        const char* downloads;
        const char* label;
    } cases[] = {
        {"before the first card", "", "Pass 1/2 \xC2\xB7 0/160 cards mapped", "",
         "Pass 1/2 \xC2\xB7 0/160 cards mapped"},
        {"checking splits", "", "Checking splits for 160 symbols\xE2\x80\xA6", "",
         "Checking splits for 160 symbols\xE2\x80\xA6"},
        {"a card and its downloads", "AAPL \xC2\xB7 5m", "Pass 1/2 \xC2\xB7 4/160 cards mapped",
         "4/160 windows \xC2\xB7 ~25 min left",
         "AAPL \xC2\xB7 5m \xC2\xB7 Pass 1/2 \xC2\xB7 4/160 cards mapped"},
        {"a single pass before any card is booked", "AAPL \xC2\xB7 5m", std::nullopt, "0/8 windows",
         "AAPL \xC2\xB7 5m"},
        {"nothing yet", "", std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Filling the inputs by hand reaches combinations that would take a longer run to set up
        // on a coordinator, such as a progress line with no card label.
        app::RunAllSummaryInputs in;
        in.hasStarted = true;
        in.isRunning = true;
        in.usingCapitalCapPass = true;
        in.currentLabel = c.currentLabel;
        in.progressLine = c.progressLine;
        in.downloadProgress = c.downloads;
        const auto m = app::runAllSummaryModel(in);
        EXPECT_EQ(m.progressLabel, QString::fromUtf8(c.label));
        EXPECT_EQ(m.downloadText, QString::fromUtf8(c.downloads));
    }

    // Read from the coordinator: the line without the download part, the part on its own.
    pass1();
    coordinator->setDownloadProgressText("4/12 windows \xC2\xB7 ~25 min left");
    EXPECT_EQ(model().progressLabel,
              QString::fromUtf8("AAPL \xC2\xB7 5m \xC2\xB7 Pass 1/2 \xC2\xB7 3/12 cards mapped"));
    EXPECT_EQ(model().downloadText, QString::fromUtf8("4/12 windows \xC2\xB7 ~25 min left"));
    // The downloads text is still set on the coordinator at this point, so the empty result comes
    // from the cancel request alone.
    coordinator->requestCancel();
    EXPECT_EQ(model().downloadText, QString()) << "the cancel is what the line says";
}

// In the 1280-px window of a 1366 × 768 screen the summary line gets about 1,000 px: a long card
// label is cut, the download estimate beside the bar stays whole.
TEST_F(SummaryLine, TheDownloadEstimateStaysWholeWhereTheCardLabelIsCut) {
    auto line = makeLine();
    line->show();
    pass1();
    coordinator->setTotalCount(160);
    coordinator->setCompletedCount(4);
    coordinator->setCurrentLabel("BRK.B \xC2\xB7 15m");
    coordinator->setFailedCount(2);
    coordinator->setDownloadProgressText("4/160 windows \xC2\xB7 ~1 h 25 min left");
    // The fake clock stands still unless moved, so the test steps it past the burst of setters
    // above, then flushes to bring the widget to the final state before measuring.
    clock.advance(1s);
    line->flushRefresh();
    for (const int width : {1000, 760}) {
        settle(*line, width);
        const auto& download = line->downloadLabel();
        ASSERT_TRUE(download.isVisibleTo(line.get()));
        EXPECT_EQ(download.text(), QString::fromUtf8("4/160 windows \xC2\xB7 ~1 h 25 min left"));
        // A label narrower than its size hint would have to cut its text. Checking the text alone
        // would not show this, since text() is compared with the full string while the paint may
        // be shorter.
        EXPECT_GE(download.width(), download.sizeHint().width()) << width;
        // The label may sit inside a nested block, so its corner is mapped into the line's
        // coordinates before testing that it lies within the line. Its own geometry() is relative
        // to its direct parent only.
        const QRect shown(download.mapTo(line.get(), QPoint(0, 0)), download.size());
        EXPECT_TRUE(line->rect().contains(shown)) << width;
        EXPECT_GE(line->progressBar().width(), RunAllSummaryLine::kProgressBarMinimumWidth);
        // Nothing overlaps: the chart slot was sized from the widths the slots really take.
        std::vector<QRect> placed;
        for (QWidget* child : line->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Hidden children keep the geometry they last had, which may lie under a visible one,
            // so counting them would report false overlaps.
            if (child->isHidden()) continue;
            // Each child is compared with those already placed and added afterwards, which covers
            // each pair once and never compares a child with itself.
            for (const QRect& other : placed) EXPECT_FALSE(child->geometry().intersects(other));
            placed.push_back(child->geometry());
        }
        quillex::testing::saveScreenshot(
            *line, QStringLiteral("run-all-summary-downloading-") + QString::number(width));
    }
}

// Works through the return arithmetic: 1,000 on 25,000 is 4.0%, 1,000 on the compounded 30,000 cap
// is 3.3%, and -500 on 25,000 is -2.0%. The headline figure stays on the starting cap even when
// compounding is on; the compounded one appears only in the caption.
TEST_F(SummaryLine, ModelDoneShowsReturnsAndFailures) {
    struct Case {
        double pnl;
        bool limitOn;
        bool compounded;
        const char* pnlText;
        SummaryTone tone;
        const char* returnText;  // null: no return block
        const char* returnCaption;
    };
    const Case cases[] = {
        {1'000, true, false, "+$1,000.00", SummaryTone::positive, "4.0%", "on $25k starting cap"},
        {1'000, true, true, "+$1,000.00", SummaryTone::positive, "4.0%",
         "on $25k starting cap \xC2\xB7 3.3% compounded to $30k cap"},
        {-500, true, false, "-$500.00", SummaryTone::negative, "-2.0%", "on $25k starting cap"},
        // The limit off and no peak: the basis is 0, so no return.
        {-500, false, false, "-$500.00", SummaryTone::negative, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // The cases share one fixture, so each sets the limit, the period and the reading in full;
        // otherwise the compounded case would leak into the one after it.
        settings.setCapitalLimitEnabled(c.limitOn);
        settings.setBacktestCompoundingPeriod(c.compounded
                                                  ? settings::BacktestCompoundingPeriod::monthly
                                                  : settings::BacktestCompoundingPeriod::off);
        compounding = c.compounded ? runall::CompoundingReading{3, 30'000, 25'000}
                                   : runall::CompoundingReading{};
        done(c.pnl, 0);
        const auto m = model();
        EXPECT_EQ(m.pnlText, c.pnlText);
        EXPECT_EQ(m.pnlTone, c.tone);
        EXPECT_EQ(m.pnlCaption, "Total backtest P/L");
        // An assert, not an expect: the text checks below make sense only when the model and the
        // case agree on whether a return block exists.
        ASSERT_EQ(m.showsReturn, c.returnText != nullptr) << c.pnl;
        if (c.returnText) {
            EXPECT_EQ(m.returnText, c.returnText);
            EXPECT_EQ(m.returnTone, c.tone);
            EXPECT_EQ(m.returnCaption, QString::fromUtf8(c.returnCaption));
        }
        EXPECT_EQ(m.progress, SummaryProgressSlot::status);
        EXPECT_EQ(m.statusText, QString::fromUtf8("Done \xC2\xB7 12 cards \xC2\xB7 log saved"));
        EXPECT_FALSE(m.showsFailures);
    }
    done(0, 1);
    EXPECT_TRUE(model().showsFailures);
    EXPECT_EQ(model().failuresText, "1 failed");
    EXPECT_EQ(model().pnlTone, SummaryTone::positive);  // 0 counts as a gain
    // A finished run with no message leaves the slot empty instead of showing a blank status. The
    // failure count is held separately and doesn't depend on this text.
    coordinator->setStatusMessage("");
    EXPECT_EQ(model().progress, SummaryProgressSlot::empty);
}

// The hint and the status beside the Alpaca badge never contradict it: before a run the hint
// names the problem the badge shows, and a finished run's status leaves out the cause it names
// (with its "last:" item) once a later request found the service otherwise.
TEST(SummaryLineBesideTheBadge, HintAndStatusFollowTheBadge) {
    using Health = marketdata::MarketDataServiceHealth;
    using State = Health::State;
    // A default snapshot stands for a service that answers: it yields no replacement hint and
    // drops any cause that a finished run had named.
    const Health::Snapshot answering;
    const Health::Snapshot unreachable{State::unreachable, "Could not connect to the server.", 0};
    const Health::Snapshot keyRefused{State::keyRefused, {}, 401};
    const Health::Snapshot failing500{State::failing, {}, 500};
    const Health::Snapshot failing503{State::failing, {}, 503};

    struct HintCase {
        Health::Snapshot service;
        const char* hint;  // empty: the host's
    };
    for (const HintCase& c : {
             HintCase{answering, ""},
             HintCase{unreachable,
                      "Alpaca unreachable \u2014 Run All falls back on each card\u2019s cached "
                      "history"},
             HintCase{keyRefused, "Alpaca key refused \u2014 check the keys in Connect Alpaca"},
             HintCase{failing500,
                      "Alpaca failing (HTTP 500) \u2014 Run All falls back on each card\u2019s "
                      "cached history"},
         }) {
        app::RunAllSummaryInputs in;
        in.service = c.service;
        // hasStarted is left at its default, so the model takes the not-started branch and the
        // hint is shown. An empty hintText tells the widget to keep the host's own hint.
        const auto m = app::runAllSummaryModel(in);
        EXPECT_TRUE(m.showsHint);
        EXPECT_EQ(m.hintText, QString::fromUtf8(c.hint));
    }

    const std::string head = "Done \u00B7 12/12 cards \u00B7 12 failed";
    const std::string tail = " \u00B7 log saved";
    struct StatusCase {
        const char* name;
        const char* cause;  // empty: the status names none
        // Set for the offline cases, whose cause reads "market data unreachable" while the hint
        // says "Alpaca unreachable". The flag links such a cause to the unreachable state without
        // relying on matching words.
        bool unreachable;
        Health::Snapshot service;
        bool causeShown;
    };
    // The cause stays only while the service is still in the same trouble. For failures the HTTP
    // status counts too: a run that ended on 500 loses its cause once the service answers 503,
    // although the state is failing in both.
    for (const StatusCase& c : {
             StatusCase{"key refused, still refused", "Alpaca key refused", false, keyRefused,
                        true},
             StatusCase{"key refused, then a refused port", "Alpaca key refused", false,
                        unreachable, false},
             StatusCase{"key refused, then served", "Alpaca key refused", false, answering, false},
             StatusCase{"offline, still offline", "market data unreachable", true, unreachable,
                        true},
             StatusCase{"offline, then reached", "market data unreachable", true, answering, false},
             StatusCase{"offline, then refused", "market data unreachable", true, keyRefused,
                        false},
             StatusCase{"failing, still failing", "Alpaca failing (HTTP 500)", false, failing500,
                        true},
             StatusCase{"failing, now with another status", "Alpaca failing (HTTP 500)", false,
                        failing503, false},
             StatusCase{"no cause named", "", false, unreachable, true},
         }) {
        SCOPED_TRACE(c.name);
        app::RunAllSummaryInputs in;
        in.hasStarted = true;
        in.failedCount = 12;
        const std::string cause = c.cause;
        // Builds the exact piece to be cut, leading separator included, so removing it joins head
        // and tail cleanly: "12 failed" is followed directly by " · log saved". With no cause the
        // piece is empty and the message is the same either way.
        const std::string part =
            cause.empty() ? std::string()
                          : " \u2014 " + cause + " \u00B7 last: AAPL 5m: Fetch failed: " + cause;
        in.statusMessage = head + part + tail;
        in.statusServiceCause = cause;
        in.statusServicePart = part;
        in.statusCauseUnreachable = c.unreachable;
        in.service = c.service;
        const auto m = app::runAllSummaryModel(in);
        EXPECT_EQ(m.progress, SummaryProgressSlot::status);
        EXPECT_EQ(m.statusText.toStdString(), c.causeShown ? in.statusMessage : head + tail);
        // The failure count comes from failedCount, not from the message, so cutting the cause
        // must leave it unchanged.
        EXPECT_EQ(m.failuresText, "12 failed");
    }
}

// The widget takes the badge's state from its host: the hint follows it.
TEST_F(SummaryLine, TheHintFollowsTheServiceHealthItIsGiven) {
    using Health = marketdata::MarketDataServiceHealth;
    auto line = makeLine();
    EXPECT_EQ(line->hintLabel().text(), kHint);
    line->setServiceHealth({Health::State::unreachable, "Could not connect to the server.", 0});
    line->flushRefresh();
    EXPECT_EQ(line->hintLabel().text(),
              QString::fromUtf8("Alpaca unreachable \u2014 Run All falls back on each "
                                "card\u2019s cached history"));
    // An empty snapshot means the service answers again, so the line must go back to the host's
    // hint it was built with, which it therefore has to remember.
    line->setServiceHealth({});
    line->flushRefresh();
    EXPECT_EQ(line->hintLabel().text(), kHint);
}

TEST_F(SummaryLine, WidgetAppliesTheModelAndHidesTheChartWhenNarrow) {
    auto line = makeLine();
    line->show();
    settle(*line, 1100);
    EXPECT_TRUE(line->hintLabel().isVisibleTo(line.get()));
    // Caption-sized: with the caption margin.
    EXPECT_EQ(line->hintLabel().textColor(),
              Theme::forFont(
                  Theme::readableTextTint(Theme::purple(),
                                          Theme::plainTextSurfaces(QApplication::palette())),
                  Theme::plainTextSurfaces(QApplication::palette()), line->hintLabel().font()));
    EXPECT_FALSE(line->chartShown());
    quillex::testing::saveScreenshot(*line, "run-all-summary-never-started");

    // The timeline is filled before the flush so the chart has something to draw. The mini chart
    // has a refresh of its own, flushed separately from the line's.
    fillTimeline();
    pass1();
    clock.advance(1s);
    line->flushRefresh();
    line->miniChart().flushRefresh();
    settle(*line, 1100);
    EXPECT_FALSE(line->hintLabel().isVisibleTo(line.get()));
    EXPECT_EQ(line->pnlLabel().text(), "+$812.50");
    EXPECT_EQ(
        line->pnlLabel().textColor(),
        Theme::readableTextTint(Theme::green(), Theme::plainTextSurfaces(QApplication::palette())));
    EXPECT_TRUE(line->progressBlock().isVisibleTo(line.get()));
    // The bar counts in thousandths: the model's 0.25 becomes 250, and a full run reaches 1000.
    EXPECT_EQ(line->progressBar().value(), 250);
    EXPECT_TRUE(line->chartShown());
    quillex::testing::saveScreenshot(*line, "run-all-summary-pass1");

    done(-500, 2);
    clock.advance(1s);
    line->flushRefresh();
    settle(*line, 1100);
    EXPECT_EQ(
        line->pnlLabel().textColor(),
        Theme::readableTextTint(Theme::red(), Theme::plainTextSurfaces(QApplication::palette())));
    EXPECT_EQ(line->returnLabel().text(), "-2.0%");
    EXPECT_EQ(line->failuresLabel().text(), "2 failed");
    EXPECT_TRUE(line->statusLabel().isVisibleTo(line.get()));
    EXPECT_TRUE(line->chartShown());
    const int chartWidth = line->miniChart().width();
    EXPECT_GE(chartWidth, RunAllSummaryLine::kChartMinimumWidth);
    EXPECT_LE(chartWidth, RunAllSummaryLine::kChartMaximumWidth);
    quillex::testing::saveScreenshot(*line, "run-all-summary-done-2-failed");

    // Narrow: the chart goes, nothing overlaps, and the line can still narrow further.
    settle(*line, 640);
    EXPECT_FALSE(line->chartShown());
    // A larger minimum would keep a window from shrinking to this width, even with the chart
    // already gone.
    EXPECT_LE(line->minimumSizeHint().width(), 640);
    std::vector<QRect> placed;
    for (QWidget* child : line->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isHidden()) continue;
        for (const QRect& other : placed) EXPECT_FALSE(child->geometry().intersects(other));
        placed.push_back(child->geometry());
    }
    quillex::testing::saveScreenshot(*line, "run-all-summary-narrow");

    // Wide again: it comes back.
    settle(*line, 1100);
    EXPECT_TRUE(line->chartShown());
}

// The bar's new value repaints at once: a progress block shown before its label was set
// painted a frame of the last run's count when the next run began.
TEST_F(SummaryLine, TheNextRunsFirstFrameShowsItsOwnCount) {
    auto line = makeLine();
    line->show();
    settle(*line, 1100);
    pass1();
    coordinator->setCompletedCount(9);
    clock.advance(1s);
    line->flushRefresh();
    settle(*line, 1100);
    const QString lastRun = line->progressLabel().text();
    ASSERT_TRUE(lastRun.contains("9/12")) << lastRun.toStdString();
    done(-500, 0);
    clock.advance(1s);
    line->flushRefresh();
    settle(*line, 1100);
    // The block has to be hidden by now, or the next run would not show it anew and the frame
    // under test would never occur.
    ASSERT_FALSE(line->progressBlock().isVisibleTo(line.get()));

    // Recording starts only after the first run has ended, because that run rightly painted "9/12"
    // and would otherwise fail the check below.
    auto painted = std::make_unique<quillex::testing::LabelPaints>(line->progressLabel());
    pass1();
    // pass1() sets 3 completed cards, which is replaced here before the flush, so the new run's
    // first count is 0 of 12.
    coordinator->setCompletedCount(0);
    clock.advance(1s);
    line->flushRefresh();
    settle(*line, 1100);
    const QStringList texts = painted->texts();
    painted.reset();
    ASSERT_TRUE(line->progressBlock().isVisibleTo(line.get()));
    // With no recorded paint the loop below would pass without checking anything.
    ASSERT_FALSE(texts.isEmpty());
    for (const QString& text : texts) EXPECT_FALSE(text.contains("9/12")) << text.toStdString();
    EXPECT_TRUE(line->progressLabel().text().contains("0/12"));
}

TEST_F(SummaryLine, PublishBurstRefreshesAtMostTwiceAndEndsOnTheLastState) {
    auto line = makeLine();
    coordinator->setHasStarted(true);
    coordinator->setIsRunning(true);
    coordinator->setTotalCount(50);
    clock.advance(1s);
    line->flushRefresh();
    // Moves past anything still pending from the set-up above, so the baseline counts only
    // refreshes that come before the burst.
    clock.advance(1s);
    const int before = line->refreshCount();
    // Fifty publishes 2 ms apart span 100 ms. One refresh per publish would add 50 to the counter;
    // coalescing may add two at most.
    for (int i = 1; i <= 50; ++i) {
        coordinator->setCompletedCount(i);
        clock.advance(2ms);
    }
    EXPECT_LE(line->refreshCount() - before, 2);
    // No flush is called from here on: the last state must arrive through the clock alone. A
    // scheme that dropped late publishes instead of deferring them would stop short of 50/50.
    clock.advance(100ms);
    EXPECT_LE(line->refreshCount() - before, 2);
    EXPECT_EQ(line->progressBar().value(), 1000);
    EXPECT_TRUE(line->progressLabel().text().endsWith("50/50 cards"));
}

}  // namespace
