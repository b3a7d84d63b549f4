// The saved-runs view: filters and count, sort orders, the card texts, the lock, opening a
// log, and the confirmation and alert of settings reuse. Screenshots: list, locked, empty.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <filesystem>
#include <fstream>

#include "activity/BacktestRunHistoryView.h"
#include "platform/DefaultsStore.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "runall/BacktestRunHistoryStore.h"
#include "runall/RunLogFiles.h"
#include "runall/RunLogJsonEncoder.h"
#include "runall/RunLogPayloadBuilder.h"
#include "settings/TradingSettingsStore.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/TextContrast.h"
#include "support/WaitUntil.h"
#include "support/fakes/RecordingDefaultsWriter.h"
#include "support/fakes/RecordingDesktopOpener.h"
#include "widgets/Buttons.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::activity {
namespace {

namespace fs = std::filesystem;
using runall::BacktestRunHistoryEntry;

// In seconds since the epoch. The tests date their runs by subtracting whole days of 86400 seconds
// from it, so the first run written is the newest and comes first in newest-first order.
constexpr double kMarch = 1741969815;  // 2025-03-14 09:30:15 in Los Angeles

// Builds the log of one run, with the figures that differ between runs passed in and the rest
// fixed. The fixed values come back in the tests: 120 months reads "10Y", the two timeframes read
// "15m/5m", and 2500 is the trade size expected after a run's settings are applied.
runall::BacktestRunLogPayload payload(double savedAt, const std::string& kind,
                                      std::optional<double> ret, std::optional<double> dd) {
    runall::BacktestRunLogPayload p;
    p.meta.kind = kind;
    p.meta.savedAt = savedAt;
    p.meta.cancelled = kind == "run_all_cancelled";
    p.meta.backtestMonths = 120;
    p.meta.symbolCount = kind == "single_card" ? 1 : 12;
    settings::TradingSettingsSnapshot s;
    s.enabledGranularities = {"15m", "5m"};
    s.minimumHold = settings::MinimumHold::twoWeeks;
    s.tradeNotionalUSD = 2500;
    p.settings = runall::makeRunLogSettings(s, "Bracket SL/TP · longs only · $2500/trade");
    // Net P/L follows the return at 100 dollars per percent, so 12.46 gives 1246 and the card
    // shows "+$1,246.00". A missing return becomes a net P/L of zero, while the return field
    // itself stays empty.
    p.portfolio.totalNetPnL = ret.value_or(0) * 100;
    p.portfolio.capitalReturnPercent = ret;
    p.portfolio.maxDrawdownPercent = dd;
    p.portfolio.drawdownMarkToMarket = true;
    p.portfolio.closedTrades = 1500;
    p.portfolio.winRate = 55.25;
    p.portfolio.forgoneCapitalLimit = 3;
    // Of the runs these tests write, just the one returning 12.46 passes this limit, so the list
    // holds cards both with and without a worst open loss.
    if (ret && *ret > 10) p.portfolio.worstOpenLoss = -420;
    return p;
}

// An in-memory entry for the tests of pure functions, with no log file behind it. Fields not
// passed in keep their defaults, and the card text test fills in the ones it needs.
BacktestRunHistoryEntry entry(std::string id, std::optional<double> ret, std::optional<double> dd) {
    BacktestRunHistoryEntry e;
    e.id = std::move(id);
    e.returnPercent = ret;
    e.drawdownPercent = dd;
    return e;
}

// Reduces entries to their ids so that an order can be compared as a plain list of strings.
std::vector<std::string> ids(const std::vector<BacktestRunHistoryEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
}

// Runs the view over real log files in a temporary home, with a real history store, settings store
// and coordinator. The order of a test matters: write the logs, then make the view, which loads
// them. Members are destroyed in reverse order, so the coordinator goes before the settings store
// it points to, and a view local to a test goes before them both.
class RunHistoryViewTest : public ::testing::Test {
protected:
    RunHistoryViewTest() {
        runall::BacktestRunAllCoordinator::Collaborators c;
        c.settings = &settingsStore;
        c.setActivityReason = [](bool, const std::string&) {};
        c.setMergesDeferred = [](bool) {};
        coordinator = std::make_unique<runall::BacktestRunAllCoordinator>(std::move(c));
        // Looked up in the constructor body, when the temporary home, declared first, is already
        // in place.
        folder = *runall::runLogsFolder();
    }

    void writeLog(const std::string& name, const runall::BacktestRunLogPayload& p) {
        std::ofstream(folder / name, std::ios::binary) << runall::encodeRunLogToString(p);
        std::ofstream(folder / fs::path(name).replace_extension("txt")) << "report";
    }

    // The five runs of the list: one cancelled, one single-card.
    void writeFive() {
        // The runs are one day apart, newest first, so a is the front entry in the tests that take
        // one run. Run c has neither return nor drawdown; d and e are hidden until their filters
        // are switched on.
        writeLog("run_all_a.json", payload(kMarch, "run_all", 12.46, -7.26));
        writeLog("run_all_b.json", payload(kMarch - 86400, "run_all", -3, -2.1));
        writeLog("run_all_c.json",
                 payload(kMarch - 2 * 86400, "run_all", std::nullopt, std::nullopt));
        writeLog("run_all_cancelled_d.json",
                 payload(kMarch - 3 * 86400, "run_all_cancelled", 1, -1));
        writeLog("single_card_e.json", payload(kMarch - 4 * 86400, "single_card", 2, -1));
    }

    // Returns a view whose list is already loaded. The store loads in the background of the event
    // loop, so the helper waits for it and then processes events once more, so that the cards
    // exist before a test looks for them.
    std::unique_ptr<BacktestRunHistoryView> makeView() {
        auto view = std::make_unique<BacktestRunHistoryView>(BacktestRunHistoryView::Services{
            &store, coordinator.get(), &settingsStore, &opener, [] { return false; }});
        view->resize(900, 560);
        view->show();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns one.
        EXPECT_TRUE(quillex::testing::waitUntil([&] { return !store.isLoading(); }));
        QApplication::processEvents();
        return view;
    }

    static QList<QWidget*> cards(const QWidget& view) {
        return view.findChildren<QWidget*>("runCard");
    }

    // Finds a dialog button by its exact label and gives null when there is none. The callers
    // click the result directly, so a changed label has to be changed in the tests too.
    static QAbstractButton* button(QMessageBox* box, const QString& text) {
        for (auto* b : box->buttons())
            if (b->text() == text) return b;
        return nullptr;
    }

    quillex::testing::ScopedXdgHome home;
    fs::path folder;
    platform::DefaultsStore defaults{{}};
    quillex::testing::RecordingDefaultsWriter writer{defaults};
    settings::TradingSettingsStore settingsStore{writer, defaults};
    std::unique_ptr<runall::BacktestRunAllCoordinator> coordinator;
    runall::BacktestRunHistoryStore store;
    quillex::testing::RecordingDesktopOpener opener;
};

TEST(RunHistoryOrder, SortsWithMissingKeysLast) {
    // The input order stands for newest first. It differs from the expected result of each other
    // sort order, so a sort that did nothing would fail.
    const std::vector<BacktestRunHistoryEntry> all{
        entry("none", std::nullopt, std::nullopt), entry("minus3", -3, -15.0),
        entry("plus8", 8, -2.1), entry("tiny", 5, -0.005)};
    auto order = [&](RunHistorySortOrder o) {
        return ids(visibleRunHistoryEntries(all, {false, false, o}));
    };
    EXPECT_EQ(order(RunHistorySortOrder::newest), ids(all));
    // By return, 8, 5 and -3, then the entry without one.
    EXPECT_EQ(order(RunHistorySortOrder::bestReturn),
              (std::vector<std::string>{"plus8", "tiny", "minus3", "none"}));
    // By size of the drawdown, 0.005, 2.1 and 15, then the entry without one. The tiny drawdown
    // counts here, though it is too small to divide by below.
    EXPECT_EQ(order(RunHistorySortOrder::lowestDrawdown),
              (std::vector<std::string>{"tiny", "plus8", "minus3", "none"}));
    // −0.005 is no drawdown to score: it stays among the unscored, in newest-first order.
    EXPECT_EQ(order(RunHistorySortOrder::returnPerDrawdown),
              (std::vector<std::string>{"plus8", "minus3", "none", "tiny"}));
    // This entry has a return of 5, so it is the drawdown alone that leaves it without a score.
    EXPECT_FALSE(returnPerDrawdownScore(all[3]));
    EXPECT_EQ(rawValue(RunHistorySortOrder::returnPerDrawdown), "Return \u00f7 drawdown");
}

TEST(RunHistoryOrder, CardTexts) {
    auto run = entry("a", 12.46, -7.26);
    run.minimumHold = "twoWeeks";
    run.symbolCount = 12;
    run.timeframes = {"15m", "5m"};
    run.months = 120;
    EXPECT_EQ(runReturnText(run), "12.5%");  // the precision of the Equity tab and the log
    EXPECT_EQ(runDrawdownText(run), "-7.3%");
    EXPECT_EQ(runHoldBadgeText(run), "Hold 2 weeks");
    EXPECT_EQ(runScopeText(run), "12 symbols \u00b7 15m/5m \u00b7 10Y");
    // The value for no hold gives an empty text instead of a badge saying so.
    run.minimumHold = "off";
    EXPECT_EQ(runHoldBadgeText(run), "");
    // A hold value the program doesn't know is shown as it was written in the log, not dropped.
    run.minimumHold = "fortnight";
    EXPECT_EQ(runHoldBadgeText(run), "Hold fortnight");
    // Without timeframes the middle part is empty but both separators stay. 18 months is no whole
    // number of years, so it reads in months, where 120 read as 10Y.
    run.timeframes.clear();
    run.months = 18;
    EXPECT_EQ(runScopeText(run), "12 symbols \u00b7  \u00b7 18M");
    EXPECT_EQ(runReturnText(entry("b", std::nullopt, std::nullopt)), "\u2014");
    EXPECT_EQ(runDrawdownText(entry("b", std::nullopt, std::nullopt)), "\u2014");
    // Zero as written has no sign.
    EXPECT_EQ(runReturnText(entry("z", -0.04, -0.0)), "0.0%");
    EXPECT_EQ(runDrawdownText(entry("z", -0.04, -0.0)), "0.0%");
    // The sign is decided after rounding: -0.04 rounds to zero and loses it, -0.05 rounds to -0.1
    // and keeps it.
    EXPECT_EQ(runReturnText(entry("z", -0.05, -0.05)), "-0.1%");
}

// A run without a trade totals zero: its return, net P/L and drawdown are neither gain nor
// loss, in the secondary style; a run that moved keeps green and red.
TEST_F(RunHistoryViewTest, ZeroFiguresAreNeutral) {
    writeLog("run_all_a.json", payload(kMarch, "run_all", 12.46, -7.26));
    // A return of 0.0 is present but zero, unlike the missing return of run c in the other tests,
    // which reads as a dash.
    runall::BacktestRunLogPayload none = payload(kMarch - 86400, "run_all", 0.0, 0.0);
    none.portfolio.closedTrades = 0;
    none.portfolio.winRate = 0;
    writeLog("run_all_z.json", none);
    auto view = makeView();
    // Value labels are named after their title and the run's file name. A missing label fails the
    // test here and returns null; the loop then skips that case and still checks the others.
    auto figure = [&](const std::string& title, const std::string& id) {
        auto* label = view->findChild<widgets::StyledLabel*>(
            QString::fromStdString("value:" + title + ":" + id));
        EXPECT_TRUE(label) << title << " " << id;
        return label;
    };
    const QPalette palette = view->palette();
    struct Case {
        std::string title;
        std::string id;
        std::string text;
        QColor accent;  // invalid: the secondary style
    };
    const Case cases[] = {
        {"Return", "run_all_z.json", "0.0%", QColor()},
        {"Net P/L", "run_all_z.json", "$0.00", QColor()},
        {"Drawdown (MTM)", "run_all_z.json", "0.0%", QColor()},
        {"Return", "run_all_a.json", "12.5%", widgets::Theme::green()},
        {"Net P/L", "run_all_a.json", "+$1,246.00", widgets::Theme::green()},
        {"Drawdown (MTM)", "run_all_a.json", "-7.3%", widgets::Theme::red()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + " " + c.id);
        auto* label = figure(c.title, c.id);
        if (!label) continue;
        EXPECT_EQ(label->text().toStdString(), c.text);
        // The colour is computed with the same theme functions against the surfaces of the label's
        // own card, since a raw accent may be shifted to stay readable there. Comparing with plain
        // green or red could fail on a correct label.
        const std::vector<QColor> surfaces =
            widgets::Theme::plainTextSurfaces(label->parentWidget()->palette());
        // As fitted for the label's size.
        const QColor expected = widgets::Theme::forFont(
            c.accent.isValid()
                ? widgets::Theme::readableTextTint(c.accent, surfaces)
                : widgets::Theme::withContrast(widgets::Theme::secondary(palette), surfaces,
                                               widgets::Theme::kReadableTextContrast),
            surfaces, label->font());
        EXPECT_EQ(label->textColor(), expected);
    }
    quillex::testing::saveScreenshot(*view, "run-history-zero-run");
}

TEST_F(RunHistoryViewTest, FiltersAndCount) {
    writeFive();
    auto view = makeView();
    // The cancelled and the single-card run are hidden at first, leaving three cards. The second
    // number of the count includes the hidden ones.
    EXPECT_EQ(cards(*view).size(), 3);
    EXPECT_EQ(view->findChild<QLabel*>("runCount")->text(), "3 of 5");
    // A missing return reads "—" in green.
    auto* none = view->findChild<widgets::StyledLabel*>("value:Return:run_all_c.json");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->text(), "\u2014");
    const std::vector<QColor> surfaces =
        widgets::Theme::plainTextSurfaces(none->parentWidget()->palette());
    EXPECT_EQ(none->textColor(), widgets::Theme::forFont(widgets::Theme::readableTextTint(
                                                             widgets::Theme::green(), surfaces),
                                                         surfaces, none->font()));
    quillex::testing::saveScreenshot(*view, "run-history-list");
    // Every text reads on its card, the "Use settings" and "Open log" links too, light and dark.
    const QPalette light = view->palette();
    for (const QPalette& palette : {light, quillex::testing::darkTestPalette()}) {
        view->setPalette(palette);
        QApplication::processEvents();
        // Without this check the contrast test below would also pass on a view that has no links
        // at all.
        ASSERT_FALSE(view->findChildren<widgets::LinkButton*>().isEmpty());
        EXPECT_EQ(
            quillex::testing::lowContrastLabels(*view, widgets::Theme::windowBackground(palette)),
            std::vector<std::string>{});
    }
    view->setPalette(light);

    // The filters add up: the cancelled run makes it four, then the single-card run makes it five.
    view->setShowCancelled(true);
    QApplication::processEvents();
    EXPECT_EQ(view->findChild<QLabel*>("runCount")->text(), "4 of 5");
    view->setShowSingleCard(true);
    QApplication::processEvents();
    EXPECT_EQ(cards(*view).size(), 5);
    EXPECT_FALSE(view->findChild<QLabel*>("emptyRuns")->isVisibleTo(view.get()));
}

// The Runs list under the light, GTK dark and KDE dark desktop palettes: every text it paints
// reads where it is drawn, the caption-sized "Use settings" links with a margin.
TEST_F(RunHistoryViewTest, EveryTextReadsUnderEachDesktopPalette) {
    writeFive();
    // The palette belongs to the whole application, so it is kept here and put back after the last
    // desktop.
    const QPalette before = QApplication::palette();
    for (const auto& desktop : quillex::testing::desktopTestPalettes()) {
        SCOPED_TRACE(desktop.name);
        QApplication::setPalette(desktop.palette);
        // Made anew after each palette change, so the view is built under that palette instead of
        // being switched to it.
        auto view = makeView();
        ASSERT_FALSE(cards(*view).isEmpty());
        EXPECT_EQ(quillex::testing::lowContrastTexts(*view), std::vector<std::string>{});
        quillex::testing::saveScreenshot(*view, QStringLiteral("run-history-%1").arg(desktop.name));
    }
    QApplication::setPalette(before);
}

TEST_F(RunHistoryViewTest, LockedWhileABacktestRuns) {
    writeFive();
    auto view = makeView();
    // Sets the flag directly, with no backtest started; the view has to react to the coordinator's
    // change while it is open.
    coordinator->setIsRunning(true);
    QApplication::processEvents();
    const auto buttons = view->findChildren<QAbstractButton*>("useSettings");
    // One button per visible card. The exact number also keeps the loop below from passing on an
    // empty list.
    ASSERT_EQ(buttons.size(), 3);
    for (auto* b : buttons) {
        EXPECT_FALSE(b->isEnabled());
        EXPECT_EQ(b->toolTip().toStdString(), view->lockMessage());
    }
    auto* lock = view->findChild<QLabel*>("lockText");
    EXPECT_TRUE(lock->isVisibleTo(view.get()));
    EXPECT_EQ(lock->text(),
              "A backtest is running \u2014 settings can't change until it finishes.");
    quillex::testing::saveScreenshot(*view, "run-history-locked");
    coordinator->setIsRunning(false);
}

TEST_F(RunHistoryViewTest, EmptyFolder) {
    auto view = makeView();
    EXPECT_TRUE(cards(*view).isEmpty());
    EXPECT_EQ(view->findChild<QLabel*>("runCount")->text(), "0 of 0");
    // Tells an empty folder from a list with cards, where the same label exists but is hidden.
    EXPECT_TRUE(view->findChild<QLabel*>("emptyRuns")->isVisibleTo(view.get()));
    quillex::testing::saveScreenshot(*view, "run-history-empty");
}

TEST_F(RunHistoryViewTest, OpenLogPrefersTheReport) {
    writeFive();
    auto view = makeView();
    const auto run = view->visibleEntries().front();
    // The same entry is opened twice, with its report deleted in between. The second call falls
    // back to the JSON log, so the choice depends on the files present when the log is opened, not
    // on what was there when the list loaded.
    view->openLog(run);
    fs::remove(run.textURL);
    view->openLog(run);
    EXPECT_EQ(opener.calls, (std::vector<std::string>{"open " + run.textURL.string(),
                                                      "open " + run.jsonURL.string()}));
}

TEST_F(RunHistoryViewTest, ConfirmCancelAndApply) {
    writeFive();
    auto view = makeView();
    const auto runs = view->visibleEntries();
    const auto before = settingsStore.makeSettingsSnapshot();

    // Asking to use a run opens the dialog and marks the run as pending; the settings stay as they
    // are until the dialog is confirmed.
    view->requestUse(runs[0]);
    ASSERT_TRUE(view->confirmation());
    EXPECT_EQ(view->pendingUse(), runs[0]);
    EXPECT_NE(view->confirmation()->text().toStdString().find(
                  "run (15m/5m, 10Y) and saves it. The watchlist isn't changed."),
              std::string::npos);
    // Cancelling clears both the pending run and the dialog and leaves the settings equal to the
    // snapshot taken before.
    button(view->confirmation(), "Cancel")->click();
    QApplication::processEvents();
    EXPECT_FALSE(view->pendingUse());
    EXPECT_FALSE(view->confirmation());
    EXPECT_EQ(settingsStore.makeSettingsSnapshot(), before);

    // Two runs are applied in turn, so the applied id has to move from the first to the second.
    // The check after the loop finds a single mark, which shows that the first card lost its own.
    for (const auto& run : {runs[0], runs[1]}) {
        view->requestUse(run);
        button(view->confirmation(), "Replace current settings")->click();
        QApplication::processEvents();
        EXPECT_EQ(view->appliedID(), run.id);
    }
    EXPECT_EQ(settingsStore.tradeNotionalUSD(), 2500);
    EXPECT_EQ(view->findChildren<QLabel*>("appliedMark").size(), 1);
}

TEST_F(RunHistoryViewTest, CardBacktestStartedWhileTheDialogIsOpenBlocksTheApply) {
    writeFive();
    auto view = makeView();
    const auto run = view->visibleEntries().front();
    const auto before = settingsStore.makeSettingsSnapshot();
    view->requestUse(run);
    // The dialog is already open when the card backtest starts, so the lock has to be tested again
    // at the moment of confirming. The running count may change later than this call, hence the
    // wait before the click.
    coordinator->cardBacktestDidStart();
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return coordinator->runningCardCount() == 1; }));
    button(view->confirmation(), "Replace current settings")->click();
    QApplication::processEvents();
    // A blocked apply is silent: no run is marked as applied, no alert opens and the settings keep
    // their values.
    EXPECT_FALSE(view->appliedID());
    EXPECT_FALSE(view->errorAlert());
    EXPECT_EQ(settingsStore.makeSettingsSnapshot(), before);
    // Balances the start above, so the coordinator ends the test with no card counted as running.
    coordinator->cardBacktestDidFinish();
    QApplication::processEvents();
}

TEST_F(RunHistoryViewTest, DeletedLogShowsTheAlert) {
    writeFive();
    auto view = makeView();
    const auto run = view->visibleEntries().front();
    // The entry is already loaded, so the confirmation still opens without the file. The failure
    // comes on confirming, when the settings are to be read from the log.
    fs::remove(run.jsonURL);
    view->requestUse(run);
    button(view->confirmation(), "Replace current settings")->click();
    QApplication::processEvents();
    ASSERT_TRUE(view->errorAlert());
    EXPECT_EQ(view->errorAlert()->windowTitle(), "Couldn't load settings");
    // The message names the file, which is the newest run's. Unlike a blocked apply, a failed read
    // is reported, and the run isn't marked as applied.
    EXPECT_EQ(view->useError(), "The settings in run_all_a.json couldn't be read.");
    EXPECT_FALSE(view->appliedID());
    // Closing the alert also clears the stored error.
    button(view->errorAlert(), "OK")->click();
    QApplication::processEvents();
    EXPECT_FALSE(view->useError());
}

}  // namespace
}  // namespace quillex::activity
