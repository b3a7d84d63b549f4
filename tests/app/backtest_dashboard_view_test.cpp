// The dashboard window over its own stores: the content (empty state or card area), the
// starter notice and the Alpaca summary line by key state, the seeding row, the six sheets
// (one dialog per flag, raised when open, cleared on close) and their lock, Run All and its
// shortcut and Cancel, the help texts, the toolbar's three forms as the header narrows, the
// once-per-turn refresh, the banner, every window and sheet framed on the screen, and
// screenshots of the main states.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolTip>
#include <cerrno>
#include <fstream>
#include <functional>
#include <memory>

#include "alerts/InAppBannerStore.h"
#include "alerts/PhoneAlertsStore.h"
#include "app/BacktestDashboardView.h"
#include "app/DashboardCardArea.h"
#include "app/DashboardHeader.h"
#include "app/DashboardTexts.h"
#include "app/LegalNoticeBar.h"
#include "app/QuillexApp.h"
#include "app/QuillexDisclaimerStore.h"
#include "app/QuillexDisclaimerView.h"
#include "app/RunAllSummaryLine.h"
#include "app/SettingsSaveNotice.h"
#include "app/StartupState.h"
#include "app/cards/BotCardDetailView.h"
#include "charts/CapitalTimelineView.h"
#include "editors/TradingSettingsView.h"
#include "editors/WatchlistEditorServices.h"
#include "editors/WatchlistEditorView.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "marketdata/HistoricalCandleCache.h"
#include "marketdata/MarketDataServiceHealth.h"
#include "marketdata/SampleCandleWindows.h"
#include "platform/DefaultsStore.h"
#include "platform/SerialQueue.h"
#include "runall/BacktestReplaySpeedStore.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "runall/RunLogFiles.h"
#include "session/CapitalTimelineStore.h"
#include "session/SessionActivityStore.h"
#include "session/SymbolListStore.h"
#include "settings/SecretsVault.h"
#include "settings/SettingsSaveStatus.h"
#include "settings/TradingSettingsStore.h"
#include "support/ChartTextFit.h"
#include "support/PaletteSwitch.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/TextContrast.h"
#include "support/ViewFit.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeClock.h"
#include "support/fakes/MemorySecretStore.h"
#include "support/fakes/RecordingDefaultsWriter.h"
#include "support/fakes/RecordingDesktopOpener.h"
#include "widgets/AlpacaCredentialsView.h"
#include "widgets/BacktestFastReplayToggle.h"
#include "widgets/Buttons.h"
#include "widgets/ElidedLabel.h"
#include "widgets/PhoneAlertsView.h"
#include "widgets/ScreenRoom.h"
#include "widgets/StyledLabel.h"

using namespace quillex;
using app::BacktestDashboardView;
using app::DashboardHeader;
using app::ToolbarButton;
using app::ToolbarForm;
using Sheet = BacktestDashboardView::Sheet;
using Symbols = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// The watchlist editor's outside world, answered with nothing.
class QuietWatchlistServices final : public editors::WatchlistEditorServices {
public:
    void refreshSplits(const Symbols&) override {}
    std::vector<marketdata::StockSplit> reverseSplitsInWindow(const std::string&,
                                                              int) const override {
        return {};
    }
    std::optional<std::string> lastSplitError() const override { return std::nullopt; }
    qint64 cacheEntryCount() const override { return 0; }
    editors::WatchlistCoverageLookup coverageLookup() const override {
        return [](const Symbols& s, const Symbols& g) {
            // One empty slot for each symbol and timeframe pair, so two symbols and three
            // timeframes give six. The editor then finds no coverage but still gets a list of the
            // length it asked for.
            return std::vector<std::optional<marketdata::CandleCacheCoverage>>(s.size() * g.size());
        };
    }
    std::optional<std::string> tickerName(const std::string&) const override {
        return std::nullopt;
    }
    std::optional<Symbols> storedWatchlist() const override { return std::nullopt; }
    void writeWatchlist(const Symbols&) override {}
};

// A banner store the test can show (nothing in the product does).
class ShowableBanner final : public alerts::InAppBannerStore {
public:
    // The three values are set before the first signal goes out, so a slot that reads the whole
    // store on titleChanged already sees the new body and visibility.
    void present(const QString& title, const QString& body) {
        title_ = title;
        body_ = body;
        isVisible_ = true;
        Q_EMIT titleChanged();
        Q_EMIT bodyChanged();
        Q_EMIT isVisibleChanged();
    }
};

// What the view handed over when it asked for a run. Tests count and read these records instead of
// starting a backtest.
struct StartCall {
    Symbols symbols;
    std::int64_t months;
};

class DashboardTest : public ::testing::Test {
protected:
    // The members are already built when this body runs. It sets the common starting point: two
    // timeframes, 24 months and an empty watchlist, so a test has to add symbols before cards can
    // appear.
    DashboardTest() {
        settings.setEnabledGranularities({"5m", "15m"});
        settings.setBacktestMonths(24);
        watchlist.replaceAll({});
        // The coordinator works on the fixture's settings, while the activity reason and the merge
        // deferral go to empty functions. Tests that flip its running state therefore leave the
        // process-wide keep-awake guard and defaults manager alone.
        runall::BacktestRunAllCoordinator::Collaborators c;
        c.settings = &settings;
        c.compounding = [] { return runall::CompoundingReading{}; };
        c.setActivityReason = [](bool, const std::string&) {};
        c.setMergesDeferred = [](bool) {};
        coordinator = std::make_unique<runall::BacktestRunAllCoordinator>(std::move(c));

        alerts::PhoneAlertsStore::Environment env;
        env.flavor = [] { return alerts::AppFlavor::none; };
        env.defaults = &defaults;
        env.vault = &vault;
        env.clock = &clock;
        env.relayQueue = &relayQueue;
        phone = std::make_unique<alerts::PhoneAlertsStore>(std::move(env));

        // The files hold a single character because the tests need just their names: the ticker is
        // the part before the first underscore, and the starter notice is expected to list these
        // four.
        for (const char* ticker : {"TQQQ", "SPXL", "UDOW", "UPRO"})
            std::ofstream(shipped.path() / (std::string(ticker) + "_5m_120M.json.gz")) << "x";
    }
    ~DashboardTest() override {
        // The view goes first because it works on the stores below. Its deferred deletions are
        // then delivered, and the cache's queued work is drained while the cache and its folder
        // still exist.
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        cache.waitForQueuedWork();
    }

    // Bundles the fixture's own objects for the view. The coordinator and the phone store are
    // dereferenced here, so both must have been made by the constructor before this is called.
    app::DashboardStores stores() {
        return {*coordinator, watchlist, settings, credentials, cache,    banner,
                speed,        *phone,    startup,  disclaimer,  timeline, saveStatus};
    }

    // Builds and shows the window, replacing an earlier one if the test still holds it. Stores can
    // be filled before or after this call: earlier values are part of the first display, later
    // ones arrive through signals.
    BacktestDashboardView& make(QSize size = {1280, 760}) {
        app::DashboardServices services;
        services.cardArea = [](const app::DashboardStores& s) {
            return new app::DashboardCardPlaceholder(s);
        };
        services.desktop = &desktop;
        // A start is recorded and nothing else happens, so the coordinator stays idle after a
        // click. Tests that need a running state set it by hand.
        services.startRunAll = [this](const Symbols& symbols, std::int64_t months) {
            starts.push_back({symbols, months});
        };
        services.watchlistServices = &watchlistServices;
        // Copied into a local so that the function below carries its own path rather than a
        // reference to the fixture.
        const fs::path folder = shipped.path();
        services.shippedFolder = [folder] { return std::optional<fs::path>(folder); };
        services.summaryLine.chart = {&settings, [] { return std::int64_t{25'000}; }, &clock};
        services.summaryLine.clock = &clock;
        services.timelineSources.settings = &settings;
        services.timelineSources.symbols = &watchlist;
        services.timelineSources.clock = &clock;
        view = std::make_unique<BacktestDashboardView>(stores(), std::move(services));
        view->resize(size);
        view->show();
        // The first refresh and the layouts run through the event loop, so a test gets the window
        // back in its settled state.
        settle();
        return *view;
    }

    // A finished Run All over three symbols × two timeframes under a $50,000 cap.
    void finishCappedRun() {
        watchlist.replaceAll({"AAPL", "MSFT", "SPY"});
        settings.setCapitalLimitEnabled(true);
        settings.setCapitalLimitUSD(50'000);
        // The six cards cover each pair once: 0 to 2 are AAPL, MSFT and SPY at 5m, and 3 to 5 are
        // the same symbols at 15m.
        for (int i = 0; i < 6; ++i) {
            session::CardCapitalTimeline card;
            card.symbol = i % 3 == 0 ? "AAPL" : i % 3 == 1 ? "MSFT" : "SPY";
            card.granularity = i < 3 ? "5m" : "15m";
            // Ninety daily events, shifted by one day per card. The remainder of 7 lies between 0
            // and 6, so an amount is at most 6 × 1500 = 9000, the peak set below; for card 0 on
            // day 2 it is 2 × 3 = 6, hence 9000.
            for (int d = 0; d < 90; ++d)
                card.events.push_back(
                    {1'735'689'600.0 + (d + i) * 86400.0, (d * (3 + i) % 7) * 1500.0});
            card.maxDeployedPeak = 9000;
            // The 24 months match the look-back set in the constructor, so the timelines belong to
            // the window the dashboard shows.
            timeline.ingestCardTimeline(std::move(card), 24);
        }
        // A finished run is imitated by its traces: started, six of six complete, and the running
        // flag left off.
        coordinator->setHasStarted(true);
        coordinator->setTotalCount(6);
        coordinator->setCompletedCount(6);
    }

    // One pass can post work for the next, such as a signal that queues a refresh that in turn
    // asks for a layout, hence three. Deferred deletions are sent separately because processEvents
    // does not deliver them when called outside a running event loop.
    void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The save reports through a callback, so the helper waits for it before letting the view
    // catch up. A failed assertion here leaves the helper alone; the calling test carries on.
    void storeKeys(const QString& keyID, const QString& secret) {
        std::optional<bool> saved;
        credentials.save(keyID, secret, [&](const auto& result) { saved = result.ok(); });
        ASSERT_TRUE(quillex::testing::waitUntil([&] { return saved.has_value(); }) && *saved);
        settle();
    }

    DashboardHeader& header() { return view->header(); }
    // The three toolbar forms have separate buttons, so the lookup goes through the form shown at
    // this moment. A reference kept across a resize could point at a hidden button.
    QAbstractButton& toolbarButton(ToolbarButton which) {
        return *header().button(header().toolbarRow().shownForm(), which);
    }
    // The top-level dialogs now shown.
    static QList<QDialog*> openDialogs() {
        // Returns a list of its own, which lets closeSheets close the dialogs while walking
        // through it.
        QList<QDialog*> dialogs;
        for (auto* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
                dialogs.push_back(dialog);
        return dialogs;
    }
    // Closing and settling belong together: the dialogs are destroyed on the deferred deletion
    // that settle delivers, and the next check counts the ones still open.
    void closeSheets() {
        for (auto* dialog : openDialogs()) dialog->close();
        settle();
    }

    // Members are built from top to bottom and destroyed in reverse, so each one stands below the
    // objects it borrows: the clock first, the defaults before their writer, the settings and the
    // watchlist after both.
    platform::FakeClock clock;
    platform::DefaultsStore defaults{fs::path()};
    quillex::testing::RecordingDefaultsWriter writer{defaults};
    settings::TradingSettingsStore settings{writer, defaults};
    session::SymbolListStore watchlist{{&writer, &defaults}};
    std::shared_ptr<platform::MemorySecretStore> keyring =
        std::make_shared<platform::MemorySecretStore>();
    // Backed by the keyring above, so saving keys in a test does not touch the desktop's own.
    settings::SecretsVault vault{keyring, "test.quillex.dashboard"};
    marketdata::AlpacaCredentialsStore credentials{vault};
    // Declared before the cache that works in it, so the folder is removed after the cache is
    // gone.
    quillex::testing::TempDir cacheDir;
    marketdata::HistoricalCandleCache cache{cacheDir.path()};
    ShowableBanner banner;
    runall::BacktestReplaySpeedStore speed{defaults};
    platform::SerialQueue relayQueue{"DashboardRelayTest"};
    // Made in the constructor's body because its environment is filled in field by field from
    // other members.
    std::unique_ptr<alerts::PhoneAlertsStore> phone;
    app::StartupState startup;
    app::QuillexDisclaimerStore disclaimer{defaults, clock, {"0.1.0", "12"}};
    session::CapitalTimelineStore timeline{&clock};
    // A defaults file on a disk the test can fill.
    quillex::testing::TempDir configDir;
    // Stands before the store whose write function reads it. That function looks at the flag on
    // each write, so a test can fill the disk and free it again in between.
    bool diskFull = false;
    // The write function either passes through to the real atomic write or reports ENOSPC without
    // touching the disk. Returning false with the error filled in is how the store learns that a
    // write failed and why.
    platform::DefaultsStore savedDefaults{
        configDir.path() / "Quillex" / "defaults.json",
        [this](const fs::path& path, std::string_view data, platform::FileWriteError& error) {
            if (!diskFull) return platform::writeFileAtomically(path, data, error);
            error = {ENOSPC, "Cannot write " + path.string() + ": No space left on device"};
            return false;
        }};
    settings::SettingsSaveStatus saveStatus{savedDefaults};
    std::unique_ptr<runall::BacktestRunAllCoordinator> coordinator;
    quillex::testing::TempDir shipped;
    quillex::testing::RecordingDesktopOpener desktop;
    QuietWatchlistServices watchlistServices;
    std::vector<StartCall> starts;
    // Declared last because it depends on nearly everything above; the destructor also resets it
    // by hand before it drains the cache.
    std::unique_ptr<BacktestDashboardView> view;
};

TEST_F(DashboardTest, ContentShowsTheEmptyStateUntilThereIsACardToRun) {
    make();
    EXPECT_FALSE(view->showsCards());
    EXPECT_TRUE(view->emptyState().isVisible());
    EXPECT_EQ(view->emptyState().findChild<QLabel*>("emptyTitle")->text(), "Nothing to run yet");
    EXPECT_EQ(view->emptyState().findChild<QLabel*>("emptyText")->text(),
              "Add tickers in Edit Watchlist and enable at least one timeframe in Settings.");
    EXPECT_EQ(view->noticeBar().textLabel()->text(),
              "Research only — hypothetical backtests, no brokerage orders. Past results ≠ "
              "future performance. Not investment advice.");
    quillex::testing::saveScreenshot(*view, "dashboard-empty-state");

    // One symbol: the card area on the next turn, with the card count of its stand-in.
    watchlist.add("AAPL");
    settle();
    EXPECT_TRUE(view->showsCards());
    EXPECT_TRUE(view->cardArea().isVisible());
    // One symbol times the two timeframes of the fixture, 5m and 15m, makes two cards.
    EXPECT_EQ(view->cardArea().findChild<QLabel*>()->text(), "2 cards");

    // Every timeframe disabled: nothing to run again, and Run All is off.
    settings.setEnabledGranularities({});
    // The view refreshes on a later turn, so its state must not be read straight after the setter.
    settle();
    EXPECT_FALSE(view->showsCards());
    EXPECT_FALSE(header().runAllButton().isEnabled());
    // A single timeframe is enough to bring the cards back, which shows that the empty state
    // depends on the product of both lists and not on a flag that stays set.
    settings.setEnabledGranularities({"5m"});
    settle();
    EXPECT_TRUE(view->showsCards());
}

TEST_F(DashboardTest, StarterNoticeAndSummaryLineFollowTheStoredKeys) {
    // Neither symbol is among the bundled tickers, so the list checked next must come from the
    // shipped folder and not from the watchlist.
    watchlist.replaceAll({"SPY", "AAPL"});
    make();
    EXPECT_EQ(view->starterTickerList(), (QStringList{"TQQQ", "SPXL", "UDOW", "UPRO"}));
    EXPECT_EQ(view->starterNoticeLabel().text(),
              "Starter history is bundled for TQQQ, SPXL, UDOW, UPRO (generated samples, not "
              "market data). Run All works on those without a key. Connect Alpaca to gap-fill "
              "newer bars or fetch other tickers.");
    EXPECT_TRUE(view->showsStarterNotice());
    EXPECT_TRUE(view->starterDivider().isVisible());
    EXPECT_FALSE(header().summaryLine().isVisible());
    EXPECT_EQ(header().runAllButton().toolTip(),
              "Runs on cached / bundled history. Add an Alpaca key to download or update bars.");
    // No provider is named while nothing can come from one.
    EXPECT_FALSE(header().subtitle().contains("Alpaca")) << header().subtitle().toStdString();
    EXPECT_TRUE(header().subtitle().contains(" · cache only"));
    quillex::testing::saveScreenshot(*view, "dashboard-starter-notice");
    // The notice and its "Connect Alpaca" link, the one way to add a key, read light and dark.
    {
        // Kept so that the view can go back to it afterwards; the screenshots later in this test
        // are meant to be in the original colours.
        const QPalette light = view->palette();
        for (const QPalette& palette : {light, quillex::testing::darkTestPalette()}) {
            view->setPalette(palette);
            settle();
            // The label's parent is taken so that the link and whatever else stands in the row are
            // checked along with the text.
            QWidget* notice = view->starterNoticeLabel().parentWidget();
            // Comparing with an empty list, rather than testing for emptiness, makes a failure
            // print the labels that are too faint.
            EXPECT_EQ(quillex::testing::lowContrastLabels(
                          *notice, widgets::Theme::windowBackground(palette)),
                      std::vector<std::string>{});
        }
        view->setPalette(light);
        settle();
    }

    // "Connect Alpaca" opens the key sheet.
    view->connectAlpacaButton().click();
    settle();
    ASSERT_NE(view->sheet(Sheet::credentials), nullptr);
    EXPECT_NE(qobject_cast<widgets::AlpacaCredentialsView*>(view->sheet(Sheet::credentials)),
              nullptr);
    closeSheets();

    // Both values: the notice and its divider go, the summary line with the Alpaca button
    // comes, and Run All speaks of every card.
    storeKeys("KEY", "SECRET");
    // These checks need no further settling, since storeKeys already let the view catch up.
    EXPECT_FALSE(view->showsStarterNotice());
    EXPECT_FALSE(view->starterDivider().isVisible());
    EXPECT_TRUE(header().summaryLine().isVisible());
    EXPECT_TRUE(header().alpacaButton().isVisible());
    EXPECT_EQ(header().alpacaButton().text(), "Alpaca Connected");
    EXPECT_EQ(header().alpacaButton().toolTip(), "Alpaca connected — edit keys");
    EXPECT_EQ(header().runAllButton().toolTip(), "Run every card");
    EXPECT_TRUE(header().subtitle().contains(" · Alpaca")) << header().subtitle().toStdString();
    quillex::testing::saveScreenshot(*view, "dashboard-keys-stored");

    // Clearing either value brings the notice back.
    storeKeys("KEY", "");
    EXPECT_TRUE(view->showsStarterNotice());
    EXPECT_TRUE(view->starterDivider().isVisible());
    EXPECT_FALSE(header().summaryLine().isVisible());
    storeKeys("", "SECRET");
    EXPECT_TRUE(view->showsStarterNotice());
    storeKeys("KEY", "SECRET");
    EXPECT_FALSE(view->showsStarterNotice());
}

// A desktop changing its appearance while the window is open: the starter notice's and the
// research notice's icons are drawn as in a window opened in the new appearance, under each
// desktop palette and back.
TEST_F(DashboardTest, NoticeIconsFollowALiveSwitch) {
    watchlist.replaceAll({"SPY", "AAPL"});
    make();
    ASSERT_TRUE(view->showsStarterNotice());
    // The first window is moved out of the fixture so that make can build a second one without
    // destroying it. The two then stand side by side, one switched live and one opened fresh.
    std::unique_ptr<BacktestDashboardView> switched = std::move(view);
    // Collects the pictures drawn in a bar. Text labels have a null pixmap and are skipped, and
    // the conversion to images makes the comparison one of pixels rather than of handles.
    auto icons = [](const QWidget& bar) {
        std::vector<QImage> out;
        for (const QLabel* label : bar.findChildren<QLabel*>())
            if (!label->pixmap().isNull()) out.push_back(label->pixmap().toImage());
        return out;
    };
    auto starter = [](BacktestDashboardView& v) -> QWidget& {
        return *v.starterNoticeLabel().parentWidget();
    };
    // Makes sure there is an icon to compare; two empty lists would be equal as well and the test
    // would pass without looking at a picture.
    ASSERT_EQ(icons(starter(*switched)).size(), 1u);
    for (const auto& desktop : quillex::testing::desktopTestPalettes()) {
        SCOPED_TRACE(desktop.name);
        quillex::testing::ApplicationPaletteSwitch change(desktop.palette);
        // The reference window is built after the palette changed, so its icons are drawn for the
        // new appearance from the start.
        make();
        EXPECT_EQ(icons(starter(*switched)), icons(starter(*view)));
        EXPECT_EQ(icons(switched->noticeBar()), icons(view->noticeBar()));
        // The reference window goes before the palette switch ends with this pass, so just the
        // long-lived window lives through the changes.
        view.reset();
    }
}

// The Alpaca button says what the requests met, not only that keys are stored: unreachable
// (the reason on hover), key refused, failing; green again once a request is served, and when
// other keys are stored.
TEST_F(DashboardTest, TheAlpacaButtonSaysWhatTheServiceDid) {
    using Health = marketdata::MarketDataServiceHealth;
    // The health record is shared by the whole process, so it is cleared before the window reads
    // it; otherwise a failure noted by another test could show up here.
    auto& health = Health::shared();
    health.reset();
    watchlist.replaceAll({"SPY", "AAPL"});
    make();
    storeKeys("KEY", "SECRET");
    // The same button object is followed through the whole test, so the state has to be changed in
    // place and not by swapping the button.
    const widgets::TintedButton& badge = header().alpacaButton();
    const QColor green = widgets::Theme::green();
    EXPECT_EQ(badge.text(), "Alpaca Connected");
    EXPECT_EQ(badge.tint(), green);

    struct Case {
        const char* name;
        // The action that puts the service into the state under test. It stands in for a real
        // request, which the fixture does not make.
        std::function<void()> note;
        QString text;
        QString help;
        const char* screenshot;
    };
    const Case cases[] = {
        {"refused", [&] { health.noteUnreachable("Could not connect to the server."); },
         "Alpaca unreachable",
         "The market-data service could not be reached: Could not connect to the server. \u2014 "
         "edit keys",
         "dashboard-alpaca-unreachable"},
        {"no DNS",
         [&] {
             health.noteUnreachable("A server with the specified hostname could not be found.");
         },
         "Alpaca unreachable",
         "The market-data service could not be reached: A server with the specified hostname "
         "could not be found. \u2014 edit keys",
         nullptr},
        {"401", [&] { health.noteKeyRefused(401); }, "Alpaca key refused",
         "Alpaca refused the stored key (HTTP 401) \u2014 edit keys",
         "dashboard-alpaca-key-refused"},
        {"HTTP 500", [&] { health.noteFailing(500); }, "Alpaca failing (HTTP 500)",
         "Alpaca kept answering with errors (HTTP 500) \u2014 edit keys",
         "dashboard-alpaca-failing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.note();
        settle();  // the health's signal, the dashboard's refresh, then the layouts
        settle();
        EXPECT_EQ(badge.text(), c.text);
        EXPECT_EQ(badge.toolTip(), c.help);
        EXPECT_NE(badge.tint(), green);
        // The whole title shows.
        EXPECT_GE(badge.width(), badge.sizeHint().width());
        EXPECT_TRUE(badge.isVisible());
        // The hint beside it, before any run, names the same problem.
        header().summaryLine().flushRefresh();
        const auto& hint = header().summaryLine().hintLabel();
        // The hint has to begin with the very words of the button, for example "Alpaca
        // unreachable" and then a dash, so the two places cannot disagree about the problem.
        EXPECT_TRUE(hint.text().startsWith(c.text + " \u2014 ")) << hint.text().toStdString();
        if (c.screenshot) quillex::testing::saveScreenshot(header(), c.screenshot);

        // A served request takes the button back to its connected state, so the next case starts
        // from the same point and its change cannot be left over from this one.
        health.noteSucceeded();
        settle();
        header().summaryLine().flushRefresh();
        EXPECT_TRUE(hint.text().startsWith("Hit Run All")) << hint.text().toStdString();
        EXPECT_EQ(badge.text(), "Alpaca Connected");
        EXPECT_EQ(badge.toolTip(), "Alpaca connected \u2014 edit keys");
        EXPECT_EQ(badge.tint(), green);
    }

    // Other keys are asked afresh.
    health.noteKeyRefused(403);
    // A 403 leads to the same title as the 401 in the table.
    settle();
    EXPECT_EQ(badge.text(), "Alpaca key refused");
    // No success is noted here: storing a different pair is by itself enough to drop the refusal,
    // which was about the old keys.
    storeKeys("KEY2", "SECRET2");
    settle();
    EXPECT_EQ(badge.text(), "Alpaca Connected");
}

// While seeding runs the row appears and Run All is held back, with its help giving the reason;
// both have to be undone when seeding ends, or the button would stay dead after start-up.
TEST_F(DashboardTest, SeedingRowShowsProgressAndHoldsRunAll) {
    watchlist.replaceAll({"SPY"});
    make();
    EXPECT_FALSE(view->showsSeedingRow());
    EXPECT_TRUE(header().runAllButton().isEnabled());

    startup.setSeeding(true);
    // Three of eight files feed both the text and the bar, whose maximum is the file count and not
    // a percentage.
    startup.setSeedProgress(3, 8);
    settle();
    EXPECT_TRUE(view->seedingRow().isVisible());
    EXPECT_EQ(view->seedingLabel().text(), "Preparing bundled starter history… 3 of 8 files");
    EXPECT_EQ(view->seedingProgress().maximum(), 8);
    EXPECT_EQ(view->seedingProgress().value(), 3);
    EXPECT_FALSE(header().runAllButton().isEnabled());
    EXPECT_EQ(header().runAllButton().toolTip(), "Preparing bundled starter history…");
    quillex::testing::saveScreenshot(*view, "dashboard-seeding");

    startup.setSeeding(false);
    settle();
    EXPECT_FALSE(view->showsSeedingRow());
    EXPECT_TRUE(header().runAllButton().isEnabled());
}

// Follows failed writes from the store through the save status to the notice. The values stay in
// memory while the disk is full, and the first write that succeeds takes them along.
TEST_F(DashboardTest, SettingsNoticeShowsWhileSettingsCannotBeSavedAndKeepsTheValues) {
    watchlist.replaceAll({"SPY", "AAPL"});
    make({1280, 840});
    auto& notice = view->settingsSaveNotice();
    EXPECT_FALSE(notice.isVisible());

    diskFull = true;
    ::testing::internal::CaptureStdout();
    // Output is being captured from before the first failing write, because the console line is
    // expected at the moment of the failure.
    savedDefaults.set("backtestMonths", 36);
    savedDefaults.set("disclaimerAccepted", true);  // a second failure for the same reason
    // Captured output is taken before the assertions, so that their own messages reach the
    // console.
    const std::string console = ::testing::internal::GetCapturedStdout();
    settle();
    ASSERT_TRUE(notice.isVisible());
    const QString folder = QString::fromStdString((configDir.path() / "Quillex").string());
    // The notice is checked against the function that composes it and then, below, against literal
    // words, so a mistake in that function does not go unnoticed.
    EXPECT_EQ(notice.textLabel().text(), app::settingsSaveNoticeText(folder, "is full"));
    EXPECT_TRUE(
        notice.textLabel().text().startsWith("Settings can't be saved: " + folder + " is full."));
    // Said once on the console, with the folder and the system's reason.
    EXPECT_EQ(
        console.find("⚠️ Settings can't be saved: " + folder.toStdString() + " is full ("), 0u)
        << console;
    // The search starts at byte 1 and so passes over the sign at the start of the message. Finding
    // none after it shows that the second failure, with the same reason, added no second warning.
    EXPECT_EQ(console.find("⚠️", 1), std::string::npos) << console;
    // The cards stay below the notice, whole.
    EXPECT_GE(view->cardArea().mapTo(view.get(), QPoint(0, 0)).y(),
              notice.mapTo(view.get(), QPoint(0, notice.height())).y());
    quillex::testing::saveScreenshot(*view, "dashboard-settings-not-saved");
    view->resize(1100, 720);
    settle();
    // The text wraps, so what it needs at its present width must fit in the height it was given;
    // otherwise the last line would be cut at the minimum window size.
    EXPECT_LE(notice.textLabel().heightForWidth(notice.textLabel().width()),
              notice.textLabel().height());
    quillex::testing::saveScreenshot(*view, "dashboard-settings-not-saved-minimum");

    // The next change that reaches the disk clears the notice and carries the earlier ones.
    diskFull = false;
    // This write concerns another key, yet the file must afterwards hold the two values that
    // failed before, since the store writes its full contents.
    savedDefaults.set("watchlist_symbols", Symbols{"SPY"});
    settle();
    EXPECT_FALSE(notice.isVisible());
    // A second store reads the file from disk, which proves what was saved rather than what the
    // first store still remembers.
    const platform::DefaultsStore reopened(configDir.path() / "Quillex" / "defaults.json");
    EXPECT_EQ(reopened.integer("backtestMonths"), 36);
    EXPECT_TRUE(reopened.boolValue("disclaimerAccepted"));
    EXPECT_EQ(reopened.stringList("watchlist_symbols"), Symbols{"SPY"});
}

// A settings file that start-up set aside unread: the notice says which file, why and under
// what name, and that the defaults are in use, though no write fails.
TEST(SettingsSaveNotice, SaysTheSettingsFileWasSetAsideAndTheDefaultsAreInUse) {
    quillex::testing::TempDir dir;
    const auto file = dir.path() / "defaults.json";
    // A FIFO has a directory entry but is no regular file, which gives the store a reason to
    // refuse it that does not depend on permissions.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    ::testing::internal::CaptureStdout();
    platform::DefaultsStore store(file);
    (void)::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(store.readProblem().has_value());
    settings::SettingsSaveStatus status(store);
    // Reading failed but writing has not, so the notice has to show for the read problem alone.
    EXPECT_FALSE(status.failing());
    app::SettingsSaveNotice notice(status);
    EXPECT_FALSE(notice.isHidden());
    // The name under which the file was put away is taken from the store, because the part after
    // the prefix is not fixed; the prefix is checked on its own.
    const QString name = QString::fromStdString(store.readProblem()->aside.filename().string());
    EXPECT_TRUE(name.startsWith("defaults.json.refused-")) << name.toStdString();
    EXPECT_EQ(notice.textLabel().text(),
              "Settings couldn't be read: " + QString::fromStdString(file.string()) +
                  " is not a regular file. It was set aside as " + name +
                  ", and the default settings are in use.");
}

// A settings file that is a loop of links: the notice says the settings can't be saved there
// and live in memory, as for a folder that refuses the file, from start-up on.
TEST(SettingsSaveNotice, SaysASettingsLinkLoopKeepsTheSettingsInMemory) {
    quillex::testing::TempDir dir;
    const auto file = dir.path() / "defaults.json";
    // The first link may be made before its target exists, since creating a symbolic link does not
    // look at the target. With the second one the two names point at each other.
    fs::create_symlink(dir.path() / "other.json", file);
    fs::create_symlink(file, dir.path() / "other.json");
    ::testing::internal::CaptureStdout();
    platform::DefaultsStore store(file);
    (void)::testing::internal::GetCapturedStdout();
    settings::SettingsSaveStatus status(store);
    app::SettingsSaveNotice notice(status);
    EXPECT_FALSE(notice.isHidden());
    EXPECT_EQ(notice.textLabel().text(),
              app::settingsSaveNoticeText(QString::fromStdString(file.string()),
                                          "is a loop of symbolic links"));
}

// A damaged live activity file that the activity store set aside at start-up: the same notice
// says which file, why, under what name, and that the live activity starts empty.
TEST(SettingsSaveNotice, SaysTheLiveActivityFileWasSetAside) {
    quillex::testing::ScopedXdgHome home;
    // The activity store is given no path below, so the damaged file has to lie where it looks
    // inside the temporary home.
    const auto folder = home.root() / "data/Quillex/Activity";
    fs::create_directories(folder);
    const auto file = folder / "live_activity.json";
    // The JSON stops inside a key, so the string and the object stay open and parsing must fail.
    // Writing it atomically makes sure this cut is the only damage.
    ASSERT_TRUE(platform::writeFileAtomically(file, "{\"savedAt\": 1, \"ev"));
    platform::DefaultsStore defaults{fs::path{}};
    platform::FakeClock clock{platform::WallTime(std::chrono::seconds(1'700'000'000))};
    ::testing::internal::CaptureStdout();
    session::SessionActivityStore activity({&clock, &defaults});
    (void)::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(activity.liveFileSetAside().has_value());

    settings::SettingsSaveStatus status(defaults);
    app::SettingsSaveNotice notice(status);
    // The status does not learn of the damaged file by itself. It is handed over in the next line,
    // and only then does the notice appear.
    EXPECT_TRUE(notice.isHidden());
    status.setActivitySetAside(*activity.liveFileSetAside());
    EXPECT_FALSE(notice.isHidden());
    const QString name = QString::fromStdString(activity.liveFileSetAside()->aside.filename());
    EXPECT_TRUE(name.startsWith("live_activity.json.corrupt-")) << name.toStdString();
    EXPECT_EQ(notice.textLabel().text(),
              "The live activity couldn't be read: " + QString::fromStdString(file.string()) +
                  " is damaged. It was set aside as " + name +
                  ", and the live activity starts empty.");
    // The notice has no window around it here, so it is given a width and the height it asks for
    // before it is drawn.
    notice.resize(900, notice.sizeHint().height());
    quillex::testing::saveScreenshot(notice, "settings-notice-live-activity-set-aside");
}

// Runs each way of opening a sheet through the same life: open, ask again, close, gone. The view
// keeps one pointer per kind of sheet, and that pointer must be empty after a close or the sheet
// could not be opened again.
TEST_F(DashboardTest, EveryActionOpensOneSheetOfItsKind) {
    watchlist.replaceAll({"AAPL"});
    make();
    struct Case {
        const char* name;
        std::function<void()> action;
        Sheet sheet;
        std::function<bool(QDialog*)> isKind;
    };
    // Returns an action instead of a button, so the button is looked up when the action runs and
    // belongs to the form then shown.
    auto button = [this](ToolbarButton which) {
        return [this, which] { toolbarButton(which).click(); };
    };
    const Case cases[] = {
        {"watchlist", button(ToolbarButton::watchlist), Sheet::watchlist,
         [](QDialog* d) { return qobject_cast<editors::WatchlistEditorView*>(d) != nullptr; }},
        {"phone", button(ToolbarButton::phone), Sheet::phone,
         [](QDialog* d) { return qobject_cast<widgets::PhoneAlertsView*>(d) != nullptr; }},
        {"settings", button(ToolbarButton::settings), Sheet::settings,
         [](QDialog* d) { return qobject_cast<editors::TradingSettingsView*>(d) != nullptr; }},
        {"disclosure", button(ToolbarButton::disclosure), Sheet::disclaimer,
         [](QDialog* d) { return d->findChild<app::QuillexDisclaimerView*>() != nullptr; }},
        {"capital", button(ToolbarButton::capital), Sheet::timeline,
         [](QDialog* d) { return d->findChild<charts::CapitalTimelineView*>() != nullptr; }},
        {"full disclosure", [this] { view->noticeBar().readFullButton()->click(); },
         Sheet::disclaimer,
         [](QDialog* d) { return d->findChild<app::QuillexDisclaimerView*>() != nullptr; }},
        {"connect alpaca", [this] { view->connectAlpacaButton().click(); }, Sheet::credentials,
         [](QDialog* d) { return qobject_cast<widgets::AlpacaCredentialsView*>(d) != nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.action();
        settle();
        // The sheet is fetched under its own flag, so a button wired to the wrong sheet gives null
        // here and ends the test at the assertion.
        QDialog* first = view->sheet(c.sheet);
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(c.isKind(first));
        EXPECT_TRUE(first->isVisible());
        // Window-modal blocks the dashboard behind the sheet and leaves other windows of the
        // application alone.
        EXPECT_EQ(first->windowModality(), Qt::WindowModal);
        EXPECT_EQ(first->parentWidget(), view.get());
        EXPECT_EQ(openDialogs().size(), 1);
        // Asking again raises the open sheet.
        c.action();
        settle();
        // The pointer must be unchanged, which rules out a second dialog put in place of the
        // first.
        EXPECT_EQ(view->sheet(c.sheet), first);
        EXPECT_EQ(openDialogs().size(), 1);
        // Closing clears the flag, and the dialog is gone.
        QPointer<QDialog> closed = first;
        first->close();
        // Checked before settling: the flag has to clear during close itself, while the object may
        // live on until its deferred deletion is delivered.
        EXPECT_EQ(view->sheet(c.sheet), nullptr);
        settle();
        EXPECT_TRUE(closed.isNull());
    }

    // The Alpaca button of the summary line opens the key sheet too; the Capital mini chart's
    // action opens the capital timeline.
    storeKeys("KEY", "SECRET");
    // The keys stored just above are what makes the summary line, and with it this button,
    // visible.
    header().alpacaButton().click();
    settle();
    EXPECT_NE(qobject_cast<widgets::AlpacaCredentialsView*>(view->sheet(Sheet::credentials)),
              nullptr);
    closeSheets();
    header().summaryLine().miniChart().click();
    settle();
    EXPECT_NE(view->sheet(Sheet::timeline), nullptr);
    closeSheets();
}

// The same disclosure view serves as the start-up gate elsewhere in the program; opened from the
// dashboard it is for reading again, so it closes without recording an acceptance.
TEST_F(DashboardTest, ReviewSheetIsFixedAndClosesWithDoneOrReturn) {
    make();
    for (const bool byReturn : {false, true}) {
        view->openSheet(Sheet::disclaimer);
        settle();
        QDialog* sheet = view->sheet(Sheet::disclaimer);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->size(), QSize(720, 640));
        // Equal minimum and maximum sizes are what make a dialog fixed.
        EXPECT_EQ(sheet->minimumSize(), sheet->maximumSize());
        auto* done = sheet->findChild<QPushButton*>("doneButton");
        ASSERT_NE(done, nullptr);
        // Done is the one button, so the review offers no way to accept or decline.
        EXPECT_EQ(sheet->findChildren<QPushButton*>().size(), 1);
        if (!byReturn) quillex::testing::saveScreenshot(*sheet, "dashboard-review");
        if (byReturn) {
            sheet->activateWindow();
            // The key goes to the disclosure view and not to the button, so Return has to work
            // without the button holding the focus.
            QTest::keyClick(sheet->findChild<app::QuillexDisclaimerView*>(), Qt::Key_Return);
        } else {
            done->click();
        }
        EXPECT_EQ(view->sheet(Sheet::disclaimer), nullptr) << byReturn;
        settle();
        // Closing by either route leaves the stored acceptance as it was, here unset.
        EXPECT_FALSE(disclaimer.hasAccepted());
    }
}

// Both editors are open before the lock changes, so the test covers sheets that must react while
// shown and not just ones opened during a run.
TEST_F(DashboardTest, OpenEditorsAndTheFastToggleFollowTheLock) {
    watchlist.replaceAll({"AAPL"});
    make();
    view->openSheet(Sheet::settings);
    auto* settingsSheet = qobject_cast<editors::TradingSettingsView*>(view->sheet(Sheet::settings));
    // One window-modal sheet at a time in the window; the watchlist editor opens over the
    // same dashboard when asked from code.
    view->openSheet(Sheet::watchlist);
    auto* editor = qobject_cast<editors::WatchlistEditorView*>(view->sheet(Sheet::watchlist));
    ASSERT_NE(settingsSheet, nullptr);
    ASSERT_NE(editor, nullptr);
    // Checks the four places that follow the lock together; settling first gives the coordinator's
    // signal time to reach them.
    auto expectLocked = [&](bool locked) {
        settle();
        EXPECT_EQ(settingsSheet->isLocked(), locked);
        EXPECT_EQ(editor->locked(), locked);
        EXPECT_EQ(header().fastToggle().isLocked(), locked);
        EXPECT_EQ(header().editorsLocked(), locked);
    };
    expectLocked(false);
    coordinator->setIsRunning(true);
    expectLocked(true);
    coordinator->setIsRunning(false);
    expectLocked(false);
    // A backtest of a single card locks the editors just as a Run All does, although the running
    // flag stays off.
    coordinator->cardBacktestDidStart();
    expectLocked(true);
    // (Run All is taken over a card backtest: it starts once the card has ended.)
    EXPECT_TRUE(header().runAllButton().isEnabled());
    coordinator->cardBacktestDidFinish();
    expectLocked(false);
    EXPECT_TRUE(header().runAllButton().isEnabled());
    closeSheets();
}

// Starts are recorded without running, so the test plays the coordinator's part: it sets the
// running flag after the click and clears it after the cancel.
TEST_F(DashboardTest, RunAllStartsOnceAndCancelStaysUntilTheRunEnds) {
    watchlist.replaceAll({"MSFT", "AAPL", "SPY"});
    // Differs from the fixture's 24, so the 18 found in the record must have been read from the
    // settings.
    settings.setBacktestMonths(18);
    make();
    auto& runAll = header().runAllButton();
    EXPECT_EQ(runAll.text(), "Run All");
    runAll.click();
    ASSERT_EQ(starts.size(), 1u);
    // The order is that of the watchlist, neither sorted nor regrouped.
    EXPECT_EQ(starts[0].symbols, (Symbols{"MSFT", "AAPL", "SPY"}));
    EXPECT_EQ(starts[0].months, 18);

    // The run is on: Cancel in its place, and the shortcut does nothing.
    coordinator->setIsRunning(true);
    settle();
    EXPECT_TRUE(header().showsCancel());
    EXPECT_TRUE(header().cancelButton().isVisible());
    EXPECT_FALSE(runAll.isVisible());
    EXPECT_TRUE(header().cancelButton().toolTip().isEmpty());
    view->activateWindow();
    // Window shortcuts fire in the active window, so the view is made active explicitly in case
    // the platform does not do so for activateWindow.
    QApplication::setActiveWindow(view.get());
    QTest::keyClick(view.get(), Qt::Key_Return, Qt::ControlModifier);
    // Still the one start from the click: the shortcut has to be blocked by the running state as
    // well, since the button it stands for is hidden.
    EXPECT_EQ(starts.size(), 1u);

    header().cancelButton().click();
    settle();
    // The click asks for a cancel and does not end the run. The coordinator reports itself running
    // until the cards have stopped, so Cancel stays in place.
    EXPECT_TRUE(coordinator->cancelRequested);
    EXPECT_EQ(coordinator->statusMessage(), "Cancelling — stopping the cards in progress…");
    // The click shows as taken at once: the button says so and takes no second click.
    EXPECT_TRUE(header().cancelButton().isVisible());
    EXPECT_EQ(header().cancelButton().text(), "Cancelling…");
    EXPECT_FALSE(header().cancelButton().isEnabled());
    // The end of the run is what restores both buttons, including Cancel's text and enabled state
    // for the next run.
    coordinator->setIsRunning(false);
    settle();
    EXPECT_FALSE(header().showsCancel());
    EXPECT_TRUE(runAll.isVisible());
    EXPECT_EQ(header().cancelButton().text(), "Cancel");
    EXPECT_TRUE(header().cancelButton().isEnabled());

    // Both Return keys with Ctrl start a run.
    QTest::keyClick(view.get(), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_Enter, Qt::ControlModifier);
    // One start from the click and one from each of the two Return keys make three.
    EXPECT_EQ(starts.size(), 3u);
}

// A disabled button gives no sign of why it does nothing, so each refusal must show its reason on
// hover and on a click, and must hold against the mouse, the shortcut and a click from code.
TEST_F(DashboardTest, RunAllAndItsShortcutAreInertWhileARunWouldBeRefused) {
    make();
    view->activateWindow();
    QApplication::setActiveWindow(view.get());
    struct Case {
        const char* name;
        // Enters the refused state, and its partner below leaves it, so each case hands a runnable
        // dashboard to the next.
        std::function<void()> enter;
        std::function<void()> leave;
        QString why;  // what its help says, and a click on it shows
    };
    const Case cases[] = {
        {"empty watchlist", [this] { watchlist.replaceAll({}); },
         [this] { watchlist.replaceAll({"AAPL"}); },
         "Nothing to run \u2014 add a symbol and enable a timeframe"},
        {"seeding", [this] { startup.setSeeding(true); }, [this] { startup.setSeeding(false); },
         "Preparing bundled starter history\u2026"},
    };
    // Starts from a state in which a run is possible, so that the refusal comes from the case and
    // not from the fixture's empty watchlist.
    watchlist.replaceAll({"AAPL"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.enter();
        settle();
        EXPECT_FALSE(header().runAllButton().isEnabled());
        EXPECT_EQ(header().runAllButton().toolTip(), c.why);
        // Removes a tip left from before, so that one visible after the click is the answer to
        // that click.
        QToolTip::hideText();
        // A real mouse press is sent because click() on a disabled button returns without doing
        // anything and so could not bring up the tip.
        QTest::mouseClick(&header().runAllButton(), Qt::LeftButton);
        settle();
        EXPECT_TRUE(QToolTip::isVisible()) << "a click on the disabled button went unanswered";
        EXPECT_EQ(QToolTip::text(), c.why);
        QToolTip::hideText();
        QTest::keyClick(view.get(), Qt::Key_Return, Qt::ControlModifier);
        header().runAllButton().click();
        // Covers the three attempts above at once: mouse, shortcut and click() have together
        // recorded no start.
        EXPECT_TRUE(starts.empty());
        c.leave();
        settle();
        EXPECT_TRUE(header().runAllButton().isEnabled());
    }

    // Over a card backtest it is taken: the run stops the card's download and starts once the
    // card has ended.
    coordinator->cardBacktestDidStart();
    settle();
    EXPECT_TRUE(header().runAllButton().isEnabled());
    // Enabled, it keeps its own help rather than one saying it must wait.
    EXPECT_EQ(header().runAllButton().toolTip().indexOf("card backtest is running"), -1);
    header().runAllButton().click();
    // No start was recorded in the loop, so this click accounts for the single one.
    EXPECT_EQ(starts.size(), 1u);
    coordinator->cardBacktestDidFinish();
    settle();
}

// The header's "N cached · X MB" counts the shipped sample windows only while no key is
// stored: with one they are downloaded again, so they are not history the user has.
TEST_F(DashboardTest, CachedCountLeavesOutSampleWindowsWhileAKeyIsStored) {
    // The home is replaced before the standard defaults are reset, so the sample windows recorded
    // below are kept out of the real profile.
    quillex::testing::ScopedXdgHome home;
    platform::DefaultsStore::resetStandardForTesting();
    for (const char* name : {"TQQQ_5m_120M.json", "SPXL_5m_120M.json", "AAPL_5m_24M.json"})
        std::ofstream(cacheDir.path() / name) << std::string(1000, 'x');
    marketdata::recordSampleCandleWindow("TQQQ_5m_120M.json");
    marketdata::recordSampleCandleWindow("SPXL_5m_120M.json");
    // Asked for before the window exists; the counting runs on the cache's queue and the header
    // picks up the result when it arrives.
    cache.scheduleCacheStatsRefresh();
    make();
    auto subtitleShows = [&](const char* part) {
        // Each attempt drains the cache's queue first and then reads the subtitle, because a
        // change of keys has to pass through both the count and the view's refresh.
        return quillex::testing::waitUntil([&] {
            cache.waitForQueuedWork();
            return header().subtitle().endsWith(QString::fromUtf8(part));
        });
    };
    struct Case {
        const char* keyID;
        const char* count;
    };
    // Three files of 1000 bytes make 3 KB. With a key the two recorded sample windows drop out and
    // AAPL's file leaves 1 KB; the third case checks that removing the key counts them again.
    for (const Case& c : {Case{"", " · 3 cached · 3 KB"}, Case{"key-1", " · 1 cached · 1 KB"},
                          Case{"", " · 3 cached · 3 KB"}}) {
        SCOPED_TRACE(c.keyID);
        // Saves only when the stored state differs from the wanted one. The first case begins
        // without keys and therefore skips the save.
        if (credentials.hasCredentials() != (*c.keyID != '\0'))
            storeKeys(c.keyID, *c.keyID != '\0' ? "secret-1" : "");
        EXPECT_TRUE(subtitleShows(c.count)) << header().subtitle().toStdString();
    }
    // Drops the store opened under the temporary home, so later tests do not go on using it after
    // that home is gone.
    platform::DefaultsStore::resetStandardForTesting();
}

TEST_F(DashboardTest, HelpTextsFollowTheRunLogAndThePhone) {
    quillex::testing::ScopedXdgHome home;
    // Forgets log paths remembered by earlier tests, so the first help text is asked with no log
    // in place. The same call at the end keeps the temporary folder from being remembered
    // afterwards.
    runall::forgetRunLogPaths();
    make();
    // Sends the event a hover would send before reading the text. The log's help depends on files
    // that appear without a signal, so it is brought up to date at this moment.
    auto askHelp = [](QAbstractButton& button) {
        QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), button.mapToGlobal(QPoint(2, 2)));
        QCoreApplication::sendEvent(&button, &event);
        return button.toolTip();
    };
    for (auto form : {ToolbarForm::full, ToolbarForm::compact, ToolbarForm::symbolsOnly})
        EXPECT_EQ(askHelp(*header().button(form, ToolbarButton::revealLog)),
                  "Open the RunLogs folder in the file manager");
    const auto folder = runall::runLogsFolder();
    ASSERT_TRUE(folder);
    // Placed after the first round of help texts, so the change from the folder to the latest log
    // is seen on the same window.
    std::ofstream(*folder / "run_all_20260105_093000.json") << "{}";
    EXPECT_EQ(askHelp(toolbarButton(ToolbarButton::revealLog)),
              "Open the latest run log in the file manager");
    toolbarButton(ToolbarButton::revealLog).click();
    ASSERT_EQ(desktop.calls.size(), 1u);
    // The click goes to the log file itself and not to its folder, in line with the help text just
    // read.
    EXPECT_EQ(desktop.calls[0], "reveal " + (*folder / "run_all_20260105_093000.json").string());

    struct Case {
        bool linked;
        bool enabled;
        const char* symbol;
        const char* help;
    };
    const char* linkedHelp =
        "Telegram is linked. Finished, failed, and cancelled backtests go to your phone.";
    const char* unlinkedHelp = "Get a Telegram message when a backtest finishes";
    // The symbol with waves needs both a link and the switch turned on, while the help depends on
    // the link alone.
    const Case cases[] = {
        {true, true, "iphone.radiowaves.left.and.right", linkedHelp},
        {true, false, "iphone", linkedHelp},
        {false, true, "iphone", unlinkedHelp},
        {false, false, "iphone", unlinkedHelp},
    };
    for (const auto& c : cases) {
        phone->setLinked(c.linked, QStringLiteral("Ann"));
        phone->setEnabled(c.enabled);
        settle();
        // Forms that are not shown have to be up to date as well, since a resize can bring one up
        // without a change in the phone store.
        for (auto form : {ToolbarForm::full, ToolbarForm::compact, ToolbarForm::symbolsOnly}) {
            auto* button = header().button(form, ToolbarButton::phone);
            EXPECT_EQ(button->toolTip(), c.help) << c.linked << c.enabled;
            // The icon is the symbol's: compare with a button given that symbol.
            widgets::TintedButton probe(QStringLiteral("Phone"), QColor(Qt::blue));
            probe.setSymbol(QString::fromLatin1(c.symbol));
            // Equal cache keys settle the matter at once; otherwise the two icons are rendered at
            // 16 pixels and compared by their pixels.
            EXPECT_EQ(button->icon().cacheKey() == probe.icon().cacheKey() ||
                          button->icon().pixmap(16).toImage() == probe.icon().pixmap(16).toImage(),
                      true)
                << c.symbol;
        }
    }
    EXPECT_EQ(header().button(ToolbarForm::full, ToolbarButton::watchlist)->toolTip(),
              "Edit watchlist");
    EXPECT_EQ(header().button(ToolbarForm::full, ToolbarButton::settings)->toolTip(),
              "Trading settings");
    EXPECT_EQ(header().button(ToolbarForm::full, ToolbarButton::disclosure)->toolTip(),
              "Re-read the risk disclosure");
    EXPECT_EQ(header().button(ToolbarForm::full, ToolbarButton::capital)->toolTip(),
              "Capital timeline");
    runall::forgetRunLogPaths();
}

// Whether any two of the widgets overlap, or one reaches outside the header.
std::string layoutProblem(QWidget& header, const QList<QWidget*>& widgets) {
    std::vector<std::pair<QWidget*, QRect>> shown;
    for (auto* w : widgets) {
        // The buttons of the two forms not shown are in the list too. They are hidden and take no
        // room, so they must not count as overlapping.
        if (!w->isVisible()) continue;
        // Positions are relative to each widget's own parent, so they are brought into the
        // header's coordinates before being compared.
        const QRect r(w->mapTo(&header, QPoint(0, 0)), w->size());
        if (!header.rect().contains(r))
            return w->objectName().toStdString() + " " + w->metaObject()->className() +
                   " outside the header";
        // Being inside the header is not enough: a control narrower than its minimum hint would
        // cut its own text.
        if (r.width() < w->minimumSizeHint().width())
            return w->metaObject()->className() + std::string(" squeezed");
        shown.emplace_back(w, r);
    }
    // Each pair is tested once. Widgets that merely touch do not count: ten-pixel-wide ones
    // starting at x = 0 and x = 10 cover 0 to 9 and 10 to 19.
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t j = i + 1; j < shown.size(); ++j)
            if (shown[i].second.intersects(shown[j].second))
                return std::string(shown[i].first->metaObject()->className()) + " overlaps " +
                       shown[j].first->metaObject()->className();
    // An empty string means that no problem was found, so the caller can print the result as it
    // is.
    return {};
}

TEST_F(DashboardTest, ToolbarFormsFollowTheWidthWithoutClippingAControl) {
    watchlist.replaceAll({"AAPL", "MSFT", "SPY", "QQQ", "NVDA"});
    make();
    auto& head = header();
    // A widget loses its visibility when its parent changes, which is why it is shown again right
    // after this.
    head.setParent(nullptr);  // the header alone, narrower than the window allows
    head.show();
    QList<QWidget*> controls;
    // Gathers the buttons of the three forms together, so the list stays valid while the shown
    // form changes.
    for (auto* button : head.findChildren<QAbstractButton*>()) controls.push_back(button);
    controls.push_back(head.findChild<QWidget*>("headerTitle"));
    controls.push_back(&head.subtitleLabel());

    std::map<ToolbarForm, QString> screenshots{{ToolbarForm::full, "full"},
                                               {ToolbarForm::compact, "compact"},
                                               {ToolbarForm::symbolsOnly, "symbols"}};
    // Without a key, then with the summary line under the toolbar.
    for (const bool keys : {false, true}) {
        SCOPED_TRACE(keys);
        if (keys) storeKeys("KEY", "SECRET");
        std::vector<ToolbarForm> seen;
        // Steps through 111 widths, from 1800 down to 700, so the places where the form changes
        // are tested closely and not just at a few chosen sizes.
        for (int width = 1800; width >= 700; width -= 10) {
            // The height is asked for anew at each width, as the header's needs may change with
            // its layout and with the summary line under the toolbar.
            head.resize(width, head.sizeHint().height());
            settle();
            const ToolbarForm form = head.toolbarRow().shownForm();
            // A form is noted when it differs from the one before. Flickering back to a wider form
            // would add a fourth entry and fail the comparison after the loop.
            if (seen.empty() || seen.back() != form) {
                seen.push_back(form);
                quillex::testing::saveScreenshot(
                    head, "dashboard-header-" + screenshots[form] + (keys ? "-keys" : ""));
            }
            const auto problem = layoutProblem(head, controls);
            EXPECT_TRUE(problem.empty()) << width << ": " << problem;
            // A minimum above the present width would mean that the header relies on being
            // squeezed.
            EXPECT_GE(head.width(), head.minimumSizeHint().width()) << width;
        }
        EXPECT_EQ(seen, (std::vector<ToolbarForm>{ToolbarForm::full, ToolbarForm::compact,
                                                  ToolbarForm::symbolsOnly}));
    }
    // The compact titles.
    EXPECT_EQ(head.button(ToolbarForm::compact, ToolbarButton::disclosure)->text(), "Legal");
    EXPECT_EQ(head.button(ToolbarForm::compact, ToolbarButton::revealLog)->text(), "Log");
    EXPECT_EQ(head.button(ToolbarForm::full, ToolbarButton::disclosure)->text(), "Risk disclosure");
    EXPECT_EQ(head.button(ToolbarForm::full, ToolbarButton::revealLog)->text(), "Reveal Log");
    EXPECT_TRUE(static_cast<widgets::TintedButton*>(
                    head.button(ToolbarForm::symbolsOnly, ToolbarButton::watchlist))
                    ->isIconOnly());

    // Cancel is narrower than Run All: the row may take a wider form at the same width.
    head.resize(700, head.sizeHint().height());
    settle();
    // Measured while Run All is in the row, to be compared with the same form after Cancel has
    // taken its place.
    const int runAllNeeds = head.toolbarRow().requiredWidth(ToolbarForm::compact);
    coordinator->setIsRunning(true);
    // Applies the pending refresh directly, so the new width can be read without going through the
    // event loop.
    view->flushRefresh();
    EXPECT_LT(head.toolbarRow().requiredWidth(ToolbarForm::compact), runAllNeeds);
    coordinator->setIsRunning(false);
    view->flushRefresh();
    // Gives the header back to the window, which then destroys it as usual; until here nothing
    // owned it.
    head.setParent(view.get());
}

// With a finished Run All behind it, every sheet of the dashboard opened over a window of the
// default (1280 × 840) and the minimum (1100 × 720) size shows every text whole, painted
// chart texts included.
TEST_F(DashboardTest, EverySheetShowsItsTextsWholeAtTheWindowSizes) {
    // Filled before the window is built, so the capital sheet has timelines to draw and the
    // summary line has a finished run to describe.
    finishCappedRun();
    make();
    const std::pair<const char*, ToolbarButton> sheets[] = {
        {"watchlist", ToolbarButton::watchlist}, {"phone", ToolbarButton::phone},
        {"settings", ToolbarButton::settings},   {"disclosure", ToolbarButton::disclosure},
        {"capital", ToolbarButton::capital},
    };
    for (const QSize window : {QSize(1280, 840), QSize(1100, 720)}) {
        SCOPED_TRACE(window.width());
        view->resize(window);
        settle();
        auto check = [&](const char* name) {
            SCOPED_TRACE(name);
            const auto dialogs = openDialogs();
            // An assertion inside a lambda leaves just that lambda, so after a failure here the
            // loop goes on to the next sheet.
            ASSERT_EQ(dialogs.size(), 1);
            QDialog& sheet = *dialogs.front();
            // Moves the fake clock on by 600 ms in three steps, with events handled in between, so
            // that content held back by the clock has come in before the texts are measured.
            for (int i = 0; i < 3; ++i) {
                clock.advance(std::chrono::milliseconds(200));
                settle();
            }
            // Charts may have a repaint queued. Drawing at once makes sure the texts examined are
            // those of the present size.
            for (auto* plot : sheet.findChildren<QCustomPlot*>())
                plot->replot(QCustomPlot::rpImmediateRefresh);
            // A resizable sheet opens within the window.
            if (sheet.minimumSize() != sheet.maximumSize()) {
                EXPECT_LE(sheet.height(), window.height());
            }
            const auto problems = quillex::testing::unreadableTexts(sheet);
            EXPECT_TRUE(problems.empty()) << quillex::testing::describeFitProblems(problems);
            quillex::testing::saveScreenshot(
                sheet, QStringLiteral("sheet-%1-%2").arg(QLatin1String(name)).arg(window.width()));
            closeSheets();
        };
        for (const auto& [name, button] : sheets) {
            toolbarButton(button).click();
            settle();
            check(name);
        }
        // Reached through the link in the starter notice, which is there because no keys are
        // stored in this test.
        view->connectAlpacaButton().click();
        settle();
        check("alpaca");
    }
}

// On the screen the suite runs on (a 1920 × 1080 desktop, and in a run of its own a 1366 × 768
// laptop), the window at the default and at the minimum size, each cut to what fits framed on
// the screen as the application cuts it, the disclosure gate, and every sheet opened over the
// window (the settings sheet on both tabs, the card detail sheet) lie framed on the screen with
// every button in sight and every text whole; content that does not fit scrolls inside.
TEST_F(DashboardTest, EveryWindowAndSheetFitsTheScreen) {
    finishCappedRun();
    make();
    // The available area leaves out panels and docks, so fitting in it is stricter than fitting on
    // the whole screen.
    const QRect area = view->screen()->availableGeometry();
    const QString screen = QStringLiteral("%1x%2").arg(area.width()).arg(area.height());
    auto expectUsable = [&](QWidget& window, const QString& name) {
        SCOPED_TRACE(name.toStdString());
        for (int i = 0; i < 3; ++i) {
            clock.advance(std::chrono::milliseconds(200));
            settle();
        }
        for (auto* plot : window.findChildren<QCustomPlot*>())
            plot->replot(QCustomPlot::rpImmediateRefresh);
        // The problems of the frame and those of the texts go into one list, so a single failure
        // message describes the window completely.
        auto problems = quillex::testing::windowOffScreen(window);
        for (auto& p : quillex::testing::unreadableTexts(window)) problems.push_back(std::move(p));
        EXPECT_TRUE(problems.empty()) << quillex::testing::describeFitProblems(problems);
        quillex::testing::saveScreenshot(window, QStringLiteral("fit-%1-%2").arg(screen, name));
    };

    const QSize room = widgets::roomOnScreen(view.get());
    // Without lowering the minimum, Qt would refuse to make the window smaller than it on a small
    // screen. If the room were 1300 × 700, a minimum of 1100 × 720 would become 1100 × 700.
    view->setMinimumSize(view->minimumSize().boundedTo(room));
    // Starts from the corner of the usable area, so a window that still runs off the screen does
    // so because of its size and not its position.
    view->move(area.topLeft());
    const QSize windows[] = {
        QSize(app::QuillexApp::kDefaultWidth, app::QuillexApp::kDefaultHeight).boundedTo(room),
        view->minimumSize()};
    for (const QSize window : windows) {
        const QString size = QStringLiteral("%1x%2").arg(window.width()).arg(window.height());
        view->resize(window);
        settle();
        expectUsable(*view, QStringLiteral("window-") + size);
        // Expects a single dialog but does not stop on a miss, so the sheets still get closed and
        // the later ones checked.
        auto sheet = [&](const QString& name) {
            const auto dialogs = openDialogs();
            EXPECT_EQ(dialogs.size(), 1) << name.toStdString();
            if (dialogs.size() == 1)
                expectUsable(*dialogs.front(), name + QStringLiteral("-over-") + size);
        };
        const std::pair<const char*, ToolbarButton> buttons[] = {
            {"watchlist", ToolbarButton::watchlist},
            {"phone", ToolbarButton::phone},
            {"disclosure", ToolbarButton::disclosure},
            {"capital", ToolbarButton::capital}};
        for (const auto& [name, button] : buttons) {
            toolbarButton(button).click();
            settle();
            sheet(QLatin1String(name));
            closeSheets();
        }
        view->connectAlpacaButton().click();
        settle();
        sheet(QStringLiteral("alpaca"));
        closeSheets();

        // The settings sheet: Save, Cancel and Undo in sight on both tabs, and resizable.
        view->openSheet(Sheet::settings);
        settle();
        auto* settingsSheet =
            qobject_cast<editors::TradingSettingsView*>(view->sheet(Sheet::settings));
        ASSERT_NE(settingsSheet, nullptr);
        // Different minimum and maximum sizes mean that the sheet can be resized.
        EXPECT_NE(settingsSheet->minimumSize(), settingsSheet->maximumSize());
        sheet(QStringLiteral("settings"));
        // The second tab is opened in the same sheet, so the buttons below the tabs are checked
        // against the content of both.
        settingsSheet->selectTab(editors::TradingSettingsView::Tab::patterns);
        settle();
        sheet(QStringLiteral("settings-patterns"));
        closeSheets();

        // Three fields are filled in and the rest keep their defaults, so the detail sheet is
        // shown without the results of a run.
        engine::BotCardDetailReport report;
        report.symbol = "AAPL";
        report.granularity = "5m";
        report.currentPrice = 187.25;
        auto* detail = new app::BotCardDetailView(report, view.get(), &settings);
        // The sheet is not one of the view's own, so no flag tracks it. This attribute has it
        // deleted when closeSheets closes it.
        detail->setAttribute(Qt::WA_DeleteOnClose);
        detail->setWindowModality(Qt::WindowModal);
        detail->show();
        settle();
        sheet(QStringLiteral("card-detail"));
        closeSheets();
    }

    // The gate is the window's content before the disclosure is accepted, at its minimum.
    app::QuillexDisclaimerView gate(disclaimer, false);
    // Placed like the window, at the corner of the usable area, and cut to the same room, but
    // standing on its own without a parent.
    gate.move(area.topLeft());
    gate.resize(gate.minimumSize().boundedTo(room));
    gate.show();
    settle();
    expectUsable(gate, QStringLiteral("gate"));
}

// Under the light, the GTK dark and the KDE dark desktop palettes every sheet's texts read
// where they are drawn: labels, links, buttons, tabs, tiles, placeholders, badges (the settings
// sheet's Beta badge on its selected tile) and chart texts, caption-sized ones with a margin.
TEST_F(DashboardTest, EverySheetReadsUnderEachDesktopPalette) {
    finishCappedRun();
    // Turned on before the sheets open, so the settings sheet shows this choice as selected and
    // the badge on it is read against the selected fill.
    settings.setHoldUntilProfit(true);
    make(QSize(1366, 768));
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the tests that follow.
    const QPalette before = QApplication::palette();
    for (const auto& desktop : quillex::testing::desktopTestPalettes()) {
        SCOPED_TRACE(desktop.name);
        // Set while the window is open, so the dashboard has to restyle itself; the sheets are
        // opened afterwards and start in the new colours.
        QApplication::setPalette(desktop.palette);
        settle();
        // The header band: its subtitle, buttons and summary line.
        EXPECT_EQ(quillex::testing::lowContrastTexts(*view, {}, &header()),
                  std::vector<std::string>{});
        quillex::testing::saveScreenshot(*view,
                                         QStringLiteral("contrast-dashboard-%1").arg(desktop.name));
        // Checks the dialog now open. A picture is saved when asked for, which keeps the number of
        // files down while each sheet's contrast is still tested.
        auto check = [&](const QString& name, bool screenshot = false) {
            SCOPED_TRACE(name.toStdString());
            const auto dialogs = openDialogs();
            ASSERT_EQ(dialogs.size(), 1);
            QDialog& sheet = *dialogs.front();
            for (int i = 0; i < 3; ++i) {
                clock.advance(std::chrono::milliseconds(200));
                settle();
            }
            for (auto* plot : sheet.findChildren<QCustomPlot*>())
                plot->replot(QCustomPlot::rpImmediateRefresh);
            // Chart texts are painted and not labels, so the check is given a function that draws
            // them.
            EXPECT_EQ(quillex::testing::lowContrastTexts(sheet, quillex::testing::paintChartTexts),
                      std::vector<std::string>{});
            if (screenshot)
                quillex::testing::saveScreenshot(
                    sheet, QStringLiteral("contrast-%1-%2").arg(name, desktop.name));
        };
        const std::pair<const char*, ToolbarButton> buttons[] = {
            {"watchlist", ToolbarButton::watchlist},
            {"phone", ToolbarButton::phone},
            {"disclosure", ToolbarButton::disclosure},
            {"capital", ToolbarButton::capital}};
        for (const auto& [name, button] : buttons) {
            toolbarButton(button).click();
            settle();
            check(QLatin1String(name));
            closeSheets();
        }
        // The key sheet empty (its placeholders) and filled in (Save enabled).
        view->connectAlpacaButton().click();
        settle();
        check(QStringLiteral("alpaca"), true);
        auto* keySheet = view->sheet(Sheet::credentials);
        ASSERT_NE(keySheet, nullptr);
        // Both fields are filled because the key is stored as a pair; this also brings the typed
        // text and the enabled Save button into the check.
        keySheet->findChild<QLineEdit*>("keyIDField")->setText("KEY");
        keySheet->findChild<QLineEdit*>("secretKeyField")->setText("SECRET");
        settle();
        check(QStringLiteral("alpaca-filled"));
        closeSheets();

        view->openSheet(Sheet::settings);
        settle();
        auto* settingsSheet =
            qobject_cast<editors::TradingSettingsView*>(view->sheet(Sheet::settings));
        ASSERT_NE(settingsSheet, nullptr);
        check(QStringLiteral("settings"), true);
        settingsSheet->selectTab(editors::TradingSettingsView::Tab::patterns);
        settle();
        check(QStringLiteral("settings-patterns"));
        closeSheets();

        engine::BotCardDetailReport report;
        report.symbol = "AAPL";
        report.granularity = "5m";
        report.currentPrice = 187.25;
        auto* detail = new app::BotCardDetailView(report, view.get(), &settings);
        detail->setAttribute(Qt::WA_DeleteOnClose);
        detail->setWindowModality(Qt::WindowModal);
        detail->show();
        settle();
        check(QStringLiteral("card-detail"));
        closeSheets();
    }
    QApplication::setPalette(before);
    settle();
}

// A colour scheme the app cannot know (a mid-grey window, blue buttons): the texts the app
// styles itself (secondary, captions, the subtitle, "Fast" on its fill) read on the header
// band and in the watchlist editor; the scheme's own text colour is left as the user chose.
TEST_F(DashboardTest, TheAppsOwnTextsReadOnAnUnknownScheme) {
    make(QSize(1366, 768));
    const QPalette before = QApplication::palette();
    const QPalette scheme = quillex::testing::unknownSchemeTestPalette();
    QApplication::setPalette(scheme);
    settle();
    // The scheme's text on the scheme's own surfaces is the user's choice.
    const std::string own =
        "in " + widgets::Theme::primary(scheme).name(QColor::HexArgb).toStdString() + " on ";
    // Removes the findings in which the scheme's own text colour stands on one of its own
    // surfaces. What is left are texts whose colours the app chose, and that list must be empty.
    auto styled = [&](std::vector<std::string> faint) {
        std::erase_if(faint, [&](const std::string& t) {
            // A finding is matched by its wording. Black text on a mid-grey window would read "in
            // #ff000000 on #808080": the text colour carries its alpha, the surface does not.
            for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
                if (t.find(own + scheme.color(role).name().toStdString()) != std::string::npos)
                    return true;
            return false;
        });
        return faint;
    };
    // The header is checked within the view and not on its own, so its texts are measured on the
    // background they really stand on.
    EXPECT_EQ(styled(quillex::testing::lowContrastTexts(*view, {}, &header())),
              std::vector<std::string>{});
    quillex::testing::saveScreenshot(*view, QStringLiteral("contrast-dashboard-unknown-scheme"));
    toolbarButton(ToolbarButton::watchlist).click();
    settle();
    const auto dialogs = openDialogs();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(styled(quillex::testing::lowContrastTexts(*dialogs.front())),
              std::vector<std::string>{});
    quillex::testing::saveScreenshot(*dialogs.front(),
                                     QStringLiteral("contrast-watchlist-unknown-scheme"));
    closeSheets();
    QApplication::setPalette(before);
    settle();
}

TEST_F(DashboardTest, StoreChangesInOneTurnRefreshOnce) {
    make();
    // The number reached after the window was built is the starting point, since the first display
    // needs refreshes too.
    const int before = view->refreshCount();
    // Seven setter calls on four further stores and the watchlist follow each other without
    // returning to the event loop, and they must be gathered into one refresh.
    watchlist.replaceAll({"AAPL", "MSFT"});
    settings.setBacktestMonths(12);
    speed.setFastReplay(true);
    coordinator->setIsRunning(true);
    coordinator->setIsRunning(false);
    startup.setSeeding(true);
    startup.setSeeding(false);
    // No setter refreshes the view directly. The work waits for the next turn, so the view does
    // not see the states in between, such as the run that starts and ends here.
    EXPECT_EQ(view->refreshCount(), before);
    settle();
    EXPECT_EQ(view->refreshCount(), before + 1);
    // Shows that the one refresh read the final values: two symbols, the fixture's two timeframes,
    // 12 months written as 1Y, and fast replay on.
    EXPECT_EQ(header().subtitle(), "2 symbols · 2 timeframes · 1Y · cache only · fast UI");
    // A coordinator publish the header does not read refreshes nothing.
    coordinator->setStatusMessage("Working");
    // Progress changes often during a run. If it refreshed the header, the whole dashboard would
    // be brought up to date with each card.
    coordinator->setCompletedCount(3);
    settle();
    EXPECT_EQ(view->refreshCount(), before + 1);
}

TEST_F(DashboardTest, BannerFollowsItsStoreWithAFade) {
    make();
    EXPECT_FALSE(view->banner().isVisible());
    banner.present(QStringLiteral("Run finished"), QStringLiteral("12 cards · +$1,234"));
    settle();
    EXPECT_TRUE(view->banner().isVisible());
    // The same animation object serves both directions, so the pointer stays good for the fade-out
    // and its end value tells which way it is going.
    auto* fade = view->banner().findChild<QPropertyAnimation*>();
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->duration(), 250);
    EXPECT_EQ(fade->endValue().toDouble(), 1.0);
    // Jumps to the end of the 250 ms fade instead of waiting for it.
    fade->setCurrentTime(250);
    EXPECT_EQ(view->banner().findChild<QLabel*>("bannerTitle")->text(), "Run finished");
    EXPECT_LE(view->banner().width(), 560);

    // A click dismisses it; it fades out, then hides.
    QTest::mouseClick(&view->banner(), Qt::LeftButton);
    // The store changes at the click and the widget follows: it stays on screen until the fade to
    // zero has run, and hides after that.
    EXPECT_FALSE(banner.isVisible());
    settle();
    EXPECT_EQ(fade->endValue().toDouble(), 0.0);
    fade->setCurrentTime(250);
    settle();
    EXPECT_FALSE(view->banner().isVisible());
}

}  // namespace

namespace {

TEST_F(DashboardTest, SubtitleKeepsToTwoLinesOfAtMost200Pixels) {
    Symbols many;
    // Counts in base 26 over three letters, so the 1234 symbols differ. For i = 1233 the digits
    // are 1, 21 and 11, which gives "BVLQ".
    for (int i = 0; i < 1234; ++i)
        many.push_back({char('A' + i / 676), char('A' + i / 26 % 26), char('A' + i % 26), 'Q'});
    watchlist.replaceAll(many);
    settings.setEnabledGranularities({"1m", "3m", "5m", "10m", "15m", "30m", "45m", "1h"});
    settings.setBacktestMonths(18);
    speed.setFastReplay(true);
    make();
    // Asked of the settings instead of taking the eight names for granted, since the store decides
    // which of them count as enabled.
    const auto timeframes = settings.orderedEnabledGranularities().size();
    // Eighteen months is no whole number of years and stays "18M", while 12 months appears as "1Y"
    // in the refresh test.
    EXPECT_EQ(header().subtitle().toStdString(), "1234 symbols · " + std::to_string(timeframes) +
                                                     " timeframes · 18M · cache only · fast UI");
    auto& label = header().subtitleLabel();
    // Taken from the label's own font, so the limit of two lines holds whatever font the machine
    // has.
    const int line = QFontMetrics(label.font()).lineSpacing();
    EXPECT_LE(label.width(), DashboardHeader::kSubtitleMaxWidth);
    EXPECT_LE(label.height(), 2 * line);
    EXPECT_GT(label.height(), line);  // it wraps rather than cutting the first line
}

}  // namespace

namespace {

// At the default and the minimum window width the subtitle's lines break only between its "·"
// items: each line is a run of whole items ("cache only" never splits), the last one perhaps
// ending "· …" when the rest does not fit. The header at a 1366 × 768 laptop's width is saved
// in light and dark.
TEST_F(DashboardTest, SubtitleLinesBreakOnlyBetweenItems) {
    watchlist.replaceAll({"AAPL", "MSFT", "SPY", "QQQ", "NVDA"});
    // The case with keys comes last because stored keys are not removed between cases; placed
    // earlier it would take "cache only" out of those after it.
    const struct {
        const char* name;
        bool keys;
        bool fast;
    } cases[] = {{"cache only", false, false},
                 {"cache only, fast UI", false, true},
                 {"Alpaca, fast UI", true, true}};
    make();
    for (const auto& c : cases) {
        if (c.keys) storeKeys("KEY", "SECRET");
        speed.setFastReplay(c.fast);
        for (const int width :
             {app::QuillexApp::kDefaultWidth, app::QuillexApp::kDashboardMinimumWidth}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            view->resize(width, 760);
            settle();
            const QString separator = app::dashboardSubtitleSeparator();
            // The full subtitle is the reference. Cut at the separator it gives the items that the
            // drawn lines may contain.
            const QStringList items = header().subtitle().split(separator);
            const QStringList lines = header().subtitleLines();
            ASSERT_FALSE(lines.isEmpty());
            QStringList seen;
            for (qsizetype i = 0; i < lines.size(); ++i) {
                // A copy, because the ending may be cut off below while the failure message still
                // prints the line as drawn.
                QString line = lines[i];
                const QString more = separator + QStringLiteral("\u2026");
                // The ending is allowed on the last line alone: "cache only · …" is cut to "cache
                // only" and then checked like the others. An ellipsis inside an item would still
                // fail, as it matches none.
                if (i + 1 == lines.size() && line.endsWith(more)) line.chop(more.size());
                for (const QString& part : line.split(separator)) {
                    EXPECT_TRUE(items.contains(part))
                        << "line " << i << " \"" << lines[i].toStdString()
                        << "\" splits an item of \"" << header().subtitle().toStdString() << "\"";
                    seen << part;
                }
            }
            // Membership alone would let a line repeat or leave out an item. Comparing with the
            // first items of the full subtitle, as many as were seen, catches both and still
            // allows a shortened end.
            EXPECT_EQ(seen, items.mid(0, seen.size())) << "items in order, none skipped";
        }
    }
    // What a run the service refused the key for leaves: whole, or whole on hover.
    coordinator->setHasStarted(true);
    coordinator->setStatusMessage(
        "Done · 12/12 cards · 12 failed — Alpaca key refused · last: SPY 15m: Alpaca key refused "
        "— check the keys in Connect Alpaca · log saved");
    // The summary line works with the fake clock, so time is moved on by hand to let the new
    // status through.
    clock.advance(std::chrono::milliseconds(200));
    view->resize(1366, 768);
    settle();
    const widgets::ElidedLabel& status = header().summaryLine().statusLabel();
    EXPECT_TRUE(status.isVisible());
    EXPECT_EQ(status.text().toStdString(), coordinator->statusMessage());
    // Whether the text fits depends on the font, so both outcomes are accepted; if it was
    // shortened, hovering must give it back in full.
    if (status.isElided()) {
        EXPECT_EQ(status.hoverText(), status.text());
    }
    quillex::testing::saveScreenshot(header(), "dashboard-header-1366-light");
    // Changes the palette of the open view, so the dark picture shows the same content as the
    // light one.
    view->setPalette(quillex::testing::darkTestPalette());
    settle();
    quillex::testing::saveScreenshot(header(), "dashboard-header-1366-dark");
}

}  // namespace
