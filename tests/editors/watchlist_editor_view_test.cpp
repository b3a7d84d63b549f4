// The watchlist editor: adding by Return, refusals, removing by button and by Delete, presets
// and their menu, reverse-split lines and their removal, cached-history badges computed off
// the main thread, the split error, the lock (also while open) and Done's write.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "editors/WatchlistEditorLaunch.h"
#include "editors/WatchlistEditorServices.h"
#include "editors/WatchlistEditorView.h"
#include "editors/WatchlistRowDelegate.h"
#include "editors/WatchlistRowsModel.h"
#include "marketdata/CandleProvider.h"
#include "marketdata/HistoricalCandleCache.h"
#include "marketdata/SplitWatch.h"
#include "platform/DefaultsStore.h"
#include "platform/NewYorkTime.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "session/SymbolListStore.h"
#include "settings/TradingSettingsStore.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/TextContrast.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeClock.h"
#include "support/fakes/RecordingDefaultsWriter.h"
#include "widgets/Buttons.h"
#include "widgets/StyledLabel.h"

using namespace quillex::editors;
using quillex::marketdata::HistoricalCandleCache;
using quillex::marketdata::SplitWatch;
using quillex::marketdata::StockSplit;
using quillex::platform::FakeClock;
using quillex::platform::NewYorkTime;
using quillex::platform::WallTime;
using quillex::session::SymbolListStore;
using Symbols = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// The shared services over the test's own split watch, cache, defaults and name hook; split
// refreshes are recorded, splits can be published by hand, and every coverage job is counted
// so the test can wait for it (and may hold the first one back).
class TestServices final : public WatchlistEditorServices {
public:
    // The view connects to this object and not to the inner services, so each of the three change
    // signals is passed on; without that, rows, error label and badges would never hear of a
    // change in the split watch or the cache.
    explicit TestServices(SharedWatchlistEditorServices::Instances instances) : inner_(instances) {
        connect(&inner_, &WatchlistEditorServices::splitsChanged, this,
                &WatchlistEditorServices::splitsChanged);
        connect(&inner_, &WatchlistEditorServices::lastSplitErrorChanged, this,
                &WatchlistEditorServices::lastSplitErrorChanged);
        connect(&inner_, &WatchlistEditorServices::cacheEntryCountChanged, this,
                &WatchlistEditorServices::cacheEntryCountChanged);
    }

    // Recorded before it is passed on, so a test can tell a question about one added ticker from a
    // question about the whole list.
    void refreshSplits(const Symbols& symbols) override {
        refreshCalls.push_back(symbols);
        inner_.refreshSplits(symbols);
    }
    // Once a table has been published it answers for all symbols and the inner services are no
    // longer asked: a symbol missing from it has no splits, and the months are ignored.
    std::vector<StockSplit> reverseSplitsInWindow(const std::string& symbol,
                                                  int months) const override {
        if (!published) return inner_.reverseSplitsInWindow(symbol, months);
        const auto it = published->find(symbol);
        return it == published->end() ? std::vector<StockSplit>{} : it->second;
    }
    std::optional<std::string> lastSplitError() const override { return inner_.lastSplitError(); }
    qint64 cacheEntryCount() const override { return inner_.cacheEntryCount(); }
    // Counts a job as running from the moment its look-up is handed out, not from when a thread
    // picks it up, so there is no gap in which a queued job looks finished. Each look-up handed
    // out must be run exactly once, or the count never returns to zero. The returned function
    // holds shared copies of the counter and the gate and doesn't touch this object, since it runs
    // on another thread.
    WatchlistCoverageLookup coverageLookup() const override {
        auto lookup = inner_.coverageLookup();
        auto running = running_;
        auto gate = firstJobGate;
        // Decided at hand-out on the calling thread, so "first" means the first job asked for,
        // whichever thread happens to start earlier.
        const bool first = jobs_++ == 0;
        ++*running;
        return [lookup, running, gate, first](const Symbols& s, const Symbols& g) {
            // The destructor lowers the count on both return paths below, and also if the look-up
            // throws.
            struct Done {
                std::shared_ptr<std::atomic<int>> n;
                ~Done() { --*n; }
            } done{running};
            if (first && gate) {
                gate->wait();
                // A stale answer: every pair cached over one day in 2001.
                return std::vector<std::optional<quillex::marketdata::CandleCacheCoverage>>(
                    s.size() * g.size(),
                    quillex::marketdata::CandleCacheCoverage{978'307'200, 978'393'600});
            }
            return lookup(s, g);
        };
    }
    std::optional<std::string> tickerName(const std::string& symbol) const override {
        return inner_.tickerName(symbol);
    }
    std::optional<Symbols> storedWatchlist() const override { return inner_.storedWatchlist(); }
    void writeWatchlist(const Symbols& symbols) override { inner_.writeWatchlist(symbols); }

    // The table is stored before the signal goes out, because slots read it back through
    // reverseSplitsInWindow while the signal is still being delivered.
    void publishSplits(std::map<std::string, std::vector<StockSplit>> splits) {
        published = std::move(splits);
        Q_EMIT splitsChanged();
    }
    // True says only that the look-ups have returned; their results may still be on the way to the
    // rows, which is why waitForBadges checks the generation too.
    bool jobsFinished() const { return *running_ == 0; }

    std::vector<Symbols> refreshCalls;
    // Unset leaves the answers to the inner services; an empty map is different and means that no
    // symbol has a split.
    std::optional<std::map<std::string, std::vector<StockSplit>>> published;
    // Null lets the first job run freely. It has to be set before the view opens, because
    // coverageLookup copies it when it hands out the job.
    std::shared_ptr<std::shared_future<void>> firstJobGate;

private:
    SharedWatchlistEditorServices inner_;
    // Raised on the thread that asks for a look-up and lowered on the one that runs it, hence
    // atomic; shared, so that a late job still has a counter to lower.
    std::shared_ptr<std::atomic<int>> running_ = std::make_shared<std::atomic<int>>(0);
    mutable int jobs_ = 0;
};

// Seconds since 2001-01-01, as the split cache keeps its fetch times.
constexpr double kReferenceDate = 978'307'200;

// A cache window holding only what the coverage scan reads: the first and last times.
void writeWindowFile(const fs::path& folder, const std::string& name, double firstSeconds,
                     double lastSeconds) {
    // An output stream creates the file but not its folder, so the folder has to exist first.
    fs::create_directories(folder);
    std::ofstream out(folder / name);
    // The cast to an integer makes the stream print every digit: 1547553600 seconds become
    // 1547553600000, where a double would come out in short exponent form.
    out << R"({"candles":[{"timestampMs":)" << static_cast<long long>(firstSeconds * 1000)
        << R"(},{"timestampMs":)" << static_cast<long long>(lastSeconds * 1000) << "}]}";
}

// Noon in the middle of a month stays in that month in any time zone, so a badge reads "Jan 2019"
// wherever the test runs. The same holds for the March value.
constexpr double kJan2019 = 1'547'553'600;  // 2019-01-15 12:00 UTC
constexpr double kMar2026 = 1'773'576'000;  // 2026-03-15 12:00 UTC

class WatchlistEditorTest : public ::testing::Test {
protected:
    WatchlistEditorTest() {
        // The name look-up is shared by the whole process, so the one found here is kept and put
        // back by the destructor for the tests that follow.
        savedNames_ = quillex::marketdata::tickerDisplayNameLookup();
        quillex::marketdata::setTickerDisplayNameLookup(
            [](const std::string& symbol) -> std::optional<std::string> {
                if (symbol == "AAPL") return "Apple Inc.";
                if (symbol == "XYZ")
                    return "Block, Inc. <b>Class A</b> common stock, a long name "
                           "that needs a second line to show itself in full "
                           "and then some more words that are cut off";
                return std::nullopt;
            });
    }
    // The order matters. The view goes first so that it starts no further jobs, then the running
    // look-ups and the cache's queued work are waited for while the cache and its folder still
    // exist, and the names are restored last. The services are null when a test skips before
    // calling prepare.
    ~WatchlistEditorTest() override {
        view.reset();
        if (services) quillex::testing::waitUntil([&] { return services->jobsFinished(); });
        cache.waitForQueuedWork();
        quillex::marketdata::setTickerDisplayNameLookup(savedNames_);
    }

    // The watchlist as stored, then the store, the split watch (over an optional split cache
    // file) and the services.
    void prepare(const Symbols& stored, const std::string& splitsJson = {}) {
        // The store takes its list from the defaults when it is built, so the list has to be there
        // first. A later change to the defaults doesn't alter the store's symbols, which the lock
        // and Done tests rely on.
        defaults.set(SymbolListStore::kDefaultsKey, quillex::platform::DefaultsValue(stored));
        store = std::make_unique<SymbolListStore>(SymbolListStore::Environment{&writer, &defaults});
        // Written before the split watch is built over the same folder. An empty text leaves no
        // file at all, so those tests start without known splits.
        if (!splitsJson.empty()) {
            fs::create_directories(dir.path() / "SplitCache");
            std::ofstream(dir.path() / "SplitCache" / "splits.json") << splitsJson;
        }
        SplitWatch::Environment env;
        env.clock = &clock;
        // No key pair is given, so the split watch has no credentials to fetch with and the tests
        // depend on the cache file or on published splits.
        env.credentials = [] { return std::optional<quillex::marketdata::AlpacaKeyPair>{}; };
        env.defaults = &defaults;
        env.cacheFolder = dir.path() / "SplitCache";
        splitWatch = std::make_unique<SplitWatch>(env);
        services = std::make_unique<TestServices>(
            SharedWatchlistEditorServices::Instances{splitWatch.get(), &cache, &writer, &defaults});
        // Drops whatever was recorded during setup, so that writer.sets counts only what the test
        // itself causes.
        writer.clear();
    }

    // Builds a view over the prepared store and services, so prepare must have run. A second call
    // replaces the view, and a reference returned by the earlier call must not be used after it.
    WatchlistEditorView& open(bool locked = false, bool quillexApp = true) {
        view = std::make_unique<WatchlistEditorView>(
            *store, locked, WatchlistEditorView::Options{services.get(), quillexApp});
        // Back to zero because a new view counts its generations afresh; a number left from the
        // view before could match by chance. The connection is made before events are processed,
        // so the first job's result, which arrives through the main thread's event loop, is not
        // missed.
        appliedBadges = 0;
        QObject::connect(view.get(), &WatchlistEditorView::badgesApplied,
                         [this](std::uint64_t generation) { appliedBadges = generation; });
        view->show();
        QCoreApplication::processEvents();
        return *view;
    }

    // Until the newest badge job's result is on the rows: a finished look-up is not enough,
    // the job still has to post its table to the main thread.
    void waitForBadges() {
        // The current generation is read again at each poll, so a job started during the wait
        // moves the target along. A failed assertion here leaves only this helper; the calling
        // test goes on.
        ASSERT_TRUE(quillex::testing::waitUntil(
            [&] { return services->jobsFinished() && appliedBadges == view->badgeGeneration(); }));
    }

    // Generation of the last badge result put on the rows of the open view, 0 until the first one
    // arrives.
    std::uint64_t appliedBadges = 0;

    // Looks a widget up by its object name. T may be a base class: QWidget is enough to check
    // whether something is hidden or enabled, while a click needs the button's own type.
    template <typename T>
    T& child(const char* name) {
        auto* found = view->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    QString labelText(const char* name) { return child<QLabel>(name).text(); }
    // Row numbers shift when a ticker is removed, so look the row up again after each change; -1
    // means the symbol is not on the list.
    int rowOf(const QString& symbol) const {
        const auto& rows = view->rowsModel().rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].symbol == symbol) return static_cast<int>(i);
        return -1;
    }
    // Works out where a row's parts lie, in the viewport's coordinates, so that a test can click
    // or hover them. The list must have been laid out before, or visualRect has no real rectangle
    // to give. The lock is passed in because a locked row has no remove button.
    WatchlistRowGeometry geometryOf(int row) {
        const QModelIndex index = view->rowsModel().index(row);
        return layoutWatchlistRow(view->rowsModel().row(row), view->rowsView().visualRect(index),
                                  view->rowDelegate().fonts(), view->locked());
    }

    // The members below are destroyed in reverse order: view, services, split watch and store go
    // before the cache, writer, defaults and clock they point to, and the folder goes last. Keep a
    // new member after everything it refers to.
    quillex::testing::TempDir dir;
    // 2024-06-12 14:00 New York.
    FakeClock clock{WallTime(std::chrono::seconds(NewYorkTime::fromLocal(2024, 6, 12, 14, 0)))};
    quillex::platform::DefaultsStore defaults{{}};
    quillex::testing::RecordingDefaultsWriter writer{defaults};
    // The same folder the tests fill with writeWindowFile, so a file written there is what the
    // coverage scan finds.
    HistoricalCandleCache cache{dir.path() / "CandleCache"};
    std::unique_ptr<SymbolListStore> store;
    std::unique_ptr<SplitWatch> splitWatch;
    std::unique_ptr<TestServices> services;
    std::unique_ptr<WatchlistEditorView> view;

private:
    quillex::marketdata::TickerDisplayNameLookup savedNames_;
};

// The clock stands at 2024-06-12, so ten years back reaches June 2014: OLD's 2013-02-01 falls
// outside and ABC's 2020-03-02 inside. A split is a reverse one when the old rate is above the
// new: 10 to 1 for XYZ, but 1 to 3 for FWD.
std::string splitCacheJson() {
    // XYZ 1-for-10; ABC 1-for-2.5 and 1-for-20; DEF a damaged rate of 0; OLD eleven years
    // ago; FWD a forward split.
    return R"({"fetchedAt":{},"splits":{
        "XYZ":[{"symbol":"XYZ","exDate":"2023-05-01","oldRate":10,"newRate":1}],
        "ABC":[{"symbol":"ABC","exDate":"2020-03-02","oldRate":2.5,"newRate":1},
               {"symbol":"ABC","exDate":"2022-01-03","oldRate":20,"newRate":1}],
        "DEF":[{"symbol":"DEF","exDate":"2021-07-01","oldRate":5,"newRate":0}],
        "OLD":[{"symbol":"OLD","exDate":"2013-02-01","oldRate":10,"newRate":1}],
        "FWD":[{"symbol":"FWD","exDate":"2022-08-25","oldRate":1,"newRate":3}]}})";
}

}  // namespace

TEST_F(WatchlistEditorTest, ReturnAddsTheTickerAndNeverReachesDone) {
    prepare({"MSFT"});
    auto& v = open();
    // Opening asks once about the whole stored list; the add further down asks about the new
    // ticker alone.
    ASSERT_EQ(services->refreshCalls, (std::vector<Symbols>{{"MSFT"}}));
    auto& field = child<QLineEdit>("tickerField");
    // Spaces and small letters on purpose: the store has to end up with the trimmed, upper-case
    // AAPL.
    QTest::keyClicks(&field, " aapl ");
    QTest::keyClick(&field, Qt::Key_Return);

    EXPECT_EQ(store->symbols(), (Symbols{"MSFT", "AAPL"}));
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_FALSE(v.errorMessage());
    EXPECT_EQ(services->refreshCalls, (std::vector<Symbols>{{"MSFT"}, {"AAPL"}}));
    // Rejected is also the result of a dialog that has not finished yet, so the visible window is
    // what shows that Return didn't close it.
    EXPECT_TRUE(v.isVisible());
    EXPECT_EQ(v.result(), QDialog::Rejected);  // Done never ran
    EXPECT_EQ(writer.sets.size(), 1u);         // the store's own write of the add
}

TEST_F(WatchlistEditorTest, RefusedAddsShowTheStoreMessageUntilTheNextSuccess) {
    prepare({"AAPL"});
    auto& v = open();
    auto& field = child<QLineEdit>("tickerField");
    auto& error = child<QLabel>("errorLabel");
    struct Case {
        QString typed;
        QString message;
    };
    for (const Case& c :
         {Case{"aapl", "AAPL is already on the list."}, Case{"", "Enter a ticker symbol."},
          Case{"A1", "Use letters, with one dot for a share class (e.g. AAPL, BRK.B)."}}) {
        SCOPED_TRACE(c.typed.toStdString());
        // A refused text stays in the field so that the user can correct it; setText replaces what
        // the case before left there, where typed keys would be appended to it.
        field.setText(c.typed);
        QTest::keyClick(&field, Qt::Key_Return);
        EXPECT_EQ(v.errorMessage(), c.message);
        EXPECT_EQ(error.text(), c.message);
        EXPECT_FALSE(error.isHidden());
        EXPECT_EQ(field.text(), c.typed);
        EXPECT_EQ(store->symbols(), Symbols{"AAPL"});
    }
    EXPECT_EQ(services->refreshCalls.size(), 1u);  // only the opening's
    // The hyphen is accepted and stored as a dot. This add goes through the button, so both ways
    // in are covered, and its success clears the message of the last refusal.
    field.setText("brk-b");
    child<quillex::widgets::TintedButton>("addButton").click();
    EXPECT_EQ(store->symbols(), (Symbols{"AAPL", "BRK.B"}));
    EXPECT_FALSE(v.errorMessage());
    EXPECT_TRUE(error.isHidden());
}

TEST_F(WatchlistEditorTest, RowButtonAndDeleteRemoveWithoutAskingAboutSplits) {
    prepare({"AAPL", "MSFT", "SPY", "QQQ"});
    auto& v = open();
    auto& list = v.rowsView();
    // Row rectangles exist only after a layout; without this call the geometry below could be
    // empty and the click would miss.
    list.doItemsLayout();
    const auto g = geometryOf(rowOf("MSFT"));
    ASSERT_FALSE(g.remove.isEmpty());
    EXPECT_EQ(v.rowDelegate().helpTextAt(v.rowsModel().index(rowOf("MSFT")),
                                         list.visualRect(v.rowsModel().index(rowOf("MSFT"))),
                                         g.remove.center()),
              "Remove MSFT");
    // Sent to the viewport and not to the list, because the row rectangles are in the viewport's
    // coordinates.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, g.remove.center());
    EXPECT_EQ(store->symbols(), (Symbols{"AAPL", "SPY", "QQQ"}));

    // After the first removal the rows are AAPL, SPY, QQQ. Selecting 0 and 2 leaves a gap, so a
    // removal that went on with row numbers already shifted by the first one would take the wrong
    // ticker.
    list.selectionModel()->select(v.rowsModel().index(0), QItemSelectionModel::Select);
    list.selectionModel()->select(v.rowsModel().index(2), QItemSelectionModel::Select);
    QTest::keyClick(&list, Qt::Key_Delete);
    EXPECT_EQ(store->symbols(), Symbols{"SPY"});
    // The button's removal is one write and Delete's the other: two selected rows go in a single
    // write.
    EXPECT_EQ(writer.sets.size(), 2u);  // one per removal
    EXPECT_EQ(services->refreshCalls.size(), 1u);
}

TEST_F(WatchlistEditorTest, DefaultsPresetSetsTheFortyAndAsksAboutThemAll) {
    prepare({"AAPL"});
    auto& v = open();
    QAction* defaultsAction = v.presetsMenu().actions().front();
    // Triggering the action runs the preset without opening the menu, which would wait for the
    // user.
    defaultsAction->trigger();
    EXPECT_EQ(store->symbols(), SymbolListStore::defaultWatchlist());
    // One call from the opening and one from the preset, which asks about the full new list and
    // not just the tickers that were added.
    ASSERT_EQ(services->refreshCalls.size(), 2u);
    EXPECT_EQ(services->refreshCalls.back(), SymbolListStore::defaultWatchlist());
    EXPECT_EQ(labelText("countLabel"), "40 ticker(s)");
}

TEST_F(WatchlistEditorTest, PresetMenuHasItsDividersAndShowsTheAmpersand) {
    prepare({"AAPL"});
    struct Case {
        bool quillexApp;
        int items;
        std::vector<int> dividersAfterItem;
    };
    // Outside the app setting, the last entry goes together with the divider before it: 14 items
    // with dividers after 10 and 13 become 13 items with one divider after 10, so no divider is
    // left hanging at the end.
    for (const Case& c : {Case{true, 14, {10, 13}}, Case{false, 13, {10}}}) {
        SCOPED_TRACE(c.quillexApp);
        auto& v = open(false, c.quillexApp);
        int items = 0;
        std::vector<int> dividers;
        std::vector<QAction*> entries;
        for (QAction* a : v.presetsMenu().actions()) {
            if (a->isSeparator()) {
                // Stores how many entries came before the divider, so one that follows the tenth
                // entry is noted as 10.
                dividers.push_back(items);
            } else {
                ++items;
                entries.push_back(a);
            }
        }
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(dividers, c.dividersAfterItem);
        // A single ampersand in an action's text marks a shortcut letter and is not drawn. With no
        // icon text set, Qt derives it from the text with those marks stripped, so this compares
        // what the user reads.
        EXPECT_EQ(entries[9]->iconText(), "Random 100 — overfitting test (S&P 500 + 600 sample)");
        EXPECT_EQ(child<QWidget>("presetsButton").toolTip(),
                  "Replace the watchlist with a preset list");
    }
}

TEST_F(WatchlistEditorTest, ReverseSplitLinesAndTheirRemoval) {
    prepare({"AAPL", "XYZ", "ABC", "DEF", "OLD", "FWD"}, splitCacheJson());
    auto& v = open();
    const auto line = [&](const char* symbol) {
        return v.rowsModel().row(rowOf(symbol)).splitLine;
    };
    EXPECT_EQ(line("XYZ"), "Reverse split 1-for-10 (2023-05-01)");
    // Whole ratios are written without decimals and others with two, so 2.5 becomes 2.50; several
    // splits of one ticker share a line.
    EXPECT_EQ(line("ABC"), "Reverse split 1-for-2.50 (2020-03-02), 1-for-20 (2022-01-03)");
    // Four different reasons for no line: AAPL has no entry, DEF's new rate of 0 gives no ratio,
    // OLD lies outside the ten years and FWD is a forward split.
    for (const char* none : {"AAPL", "DEF", "OLD", "FWD"}) EXPECT_TRUE(line(none).isEmpty());
    // In list order, with ABC named once despite its two splits, which is why the button below
    // counts 2 and not 3.
    EXPECT_EQ(v.reverseSplitTickers(), (Symbols{"XYZ", "ABC"}));

    auto& button = child<quillex::widgets::TintedButton>("reverseSplitButton");
    EXPECT_FALSE(button.isHidden());
    EXPECT_EQ(button.text(), "Remove 2 reverse-split ticker(s)");
    EXPECT_EQ(button.toolTip(),
              "Reverse splits in the last 10 years: split-adjusted history prices these far "
              "above trade notional, so backtests skip them until after the crash.");
    button.click();
    EXPECT_EQ(store->symbols(), (Symbols{"AAPL", "DEF", "OLD", "FWD"}));
    // One write for each of the two tickers, unlike Delete on a selection, which writes once.
    EXPECT_EQ(writer.sets.size(), 2u);
    EXPECT_EQ(services->refreshCalls.size(), 1u);
    EXPECT_TRUE(button.isHidden());
}

TEST_F(WatchlistEditorTest, SplitTextsFollowPublishedSplits) {
    prepare({"AAPL", "TSLA"});
    auto& v = open();
    EXPECT_TRUE(child<QWidget>("reverseSplitButton").isHidden());
    // Three old shares for one new, so the line reads 1-for-3. The checks follow at once with no
    // events processed in between: the signal must reach the rows directly.
    services->publishSplits({{"TSLA", {{"TSLA", "2024-01-02", 3, 1}}}});
    EXPECT_EQ(v.rowsModel().row(1).splitLine, "Reverse split 1-for-3 (2024-01-02)");
    EXPECT_EQ(v.reverseSplitTickers(), Symbols{"TSLA"});
    EXPECT_FALSE(child<QWidget>("reverseSplitButton").isHidden());
}

TEST_F(WatchlistEditorTest, BadgesComeCoarsestFirstAndFollowTheCache) {
    const fs::path folder = dir.path() / "CandleCache";
    // The finer 5m window is written first, so the coarse-first order checked below can't simply
    // be the order of writing.
    writeWindowFile(folder, "AAPL_5m_24M.json", kJan2019, kMar2026);
    writeWindowFile(folder, "AAPL_1h_120M.json", kJan2019, kMar2026);
    prepare({"AAPL", "MSFT"});
    auto& v = open();
    waitForBadges();
    const auto& badges = v.rowsModel().row(0).badges;
    ASSERT_EQ(badges.size(), 2u);
    EXPECT_EQ(badges[0].text, "1h · Cached Jan 2019 – Mar 2026");
    EXPECT_EQ(badges[1].granularity, "5m");
    EXPECT_EQ(badges[0].help,
              "Historical 1h bars already on this computer. Connect Alpaca to gap-fill newer "
              "data.");
    v.rowsView().doItemsLayout();
    const QModelIndex first = v.rowsModel().index(0);
    EXPECT_EQ(v.rowDelegate().helpTextAt(first, v.rowsView().visualRect(first),
                                         geometryOf(0).badges[1].center()),
              "Historical 5m bars already on this computer. Connect Alpaca to gap-fill newer "
              "data.");
    EXPECT_TRUE(v.rowsModel().row(1).badges.empty());

    // A new window and the refreshed count: the badges are worked out again.
    writeWindowFile(folder, "MSFT_30m_12M.json", kJan2019, kMar2026);
    // Taken before the refresh. Without first waiting for the number to move on, waitForBadges
    // could succeed at once on the old job, whose result is already applied, and MSFT would still
    // have no badge.
    const auto before = v.badgeGeneration();
    cache.scheduleCacheStatsRefresh();
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return v.badgeGeneration() > before; }));
    waitForBadges();
    ASSERT_EQ(v.rowsModel().row(1).badges.size(), 1u);
    EXPECT_EQ(v.rowsModel().row(1).badges[0].text, "30m · Cached Jan 2019 – Mar 2026");
}

TEST_F(WatchlistEditorTest, AnOlderBadgeJobFinishingLastIsDropped) {
    // The held job blocks one worker thread, so the second job needs another. Four cores give 2
    // and the test runs; three give 1 and it is skipped, as does an unknown count, reported as 0.
    if (std::max(1u, std::thread::hardware_concurrency() / 2) < 2)
        GTEST_SKIP() << "needs two utility threads";
    writeWindowFile(dir.path() / "CandleCache", "AAPL_1h_120M.json", kJan2019, kMar2026);
    prepare({"AAPL"});
    // If the test leaves early, destroying the promise also makes its future ready, so the held
    // job can end and the fixture's destructor doesn't wait in vain.
    std::promise<void> release;
    services->firstJobGate = std::make_shared<std::shared_future<void>>(release.get_future());
    auto& v = open();  // the first job waits
    std::vector<std::uint64_t> applied;
    QObject::connect(&v, &WatchlistEditorView::badgesApplied,
                     [&](std::uint64_t g) { applied.push_back(g); });
    store->add("MSFT");  // the second job runs at once
    // A result has to arrive while the first job is still held; releasing it earlier would let it
    // finish first, and nothing would be shown about a late one.
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return !applied.empty(); }));
    release.set_value();
    waitForBadges();
    // The first job's result was stale and came last: it is never applied. A cache count
    // change on a busy machine may start one more job, so newer generations may follow.
    ASSERT_FALSE(applied.empty());
    // The held job belongs to generation 1, so the first result applied must carry a higher
    // number.
    EXPECT_GT(applied.front(), 1u);
    EXPECT_TRUE(std::is_sorted(applied.begin(), applied.end()));
    EXPECT_EQ(applied.back(), v.badgeGeneration());
    EXPECT_GT(v.badgeGeneration(), 1u);
    // The stale answer claims coverage for every pair, so had it been applied AAPL would show more
    // than one badge, with dates in 2001, and MSFT would have badges too.
    ASSERT_EQ(v.rowsModel().row(0).badges.size(), 1u);
    EXPECT_EQ(v.rowsModel().row(0).badges[0].text, "1h · Cached Jan 2019 – Mar 2026");
    EXPECT_TRUE(v.rowsModel().row(1).badges.empty());
}

TEST_F(WatchlistEditorTest, SplitErrorShowsLiterallyAndAnEmptyListCountsZero) {
    prepare({"AAPL"});
    auto& v = open();
    store->replaceAll({});
    EXPECT_EQ(labelText("countLabel"), "0 ticker(s)");
    EXPECT_EQ(v.rowsModel().rowCount(), 0);
    auto& error = child<QLabel>("splitErrorLabel");
    EXPECT_TRUE(error.isHidden());
    // The markup in the text is deliberate: as rich text the label would show a bold x, as plain
    // text it shows the tags as they were received.
    splitWatch->setLastError("<b>x</b>");
    EXPECT_FALSE(error.isHidden());
    EXPECT_EQ(error.textFormat(), Qt::PlainText);
    EXPECT_EQ(error.text(), "Split check failed: <b>x</b>");
    quillex::testing::saveScreenshot(v, "watchlist-editor-empty");
}

TEST_F(WatchlistEditorTest, LockedSheetIsForReviewOnly) {
    prepare({"AAPL", "XYZ"}, splitCacheJson());
    // Set straight in the defaults, so the writer records nothing. The stored list now differs
    // from the store's, which would make Done write if the sheet were unlocked; only then does the
    // empty record at the end prove something.
    defaults.set(SymbolListStore::kDefaultsKey, quillex::platform::DefaultsValue(Symbols{"SPY"}));
    auto& v = open(true);
    EXPECT_FALSE(child<QWidget>("lockBanner").isHidden());
    EXPECT_EQ(labelText("lockBanner"),
              "Locked during backtest — you can review symbols but not edit.");
    EXPECT_EQ(labelText("subtitle"), "Watchlist is view-only while a backtest is running.");
    for (const char* name : {"tickerField", "addButton", "presetsButton", "reverseSplitButton"})
        EXPECT_FALSE(child<QWidget>(name).isEnabled()) << name;
    EXPECT_TRUE(child<QWidget>("doneButton").isEnabled());
    v.rowsView().doItemsLayout();
    EXPECT_TRUE(geometryOf(0).remove.isEmpty());
    // Selecting still works under the lock. Delete and the two direct calls go past the disabled
    // buttons, so the removals themselves have to refuse.
    v.rowsView().selectionModel()->select(v.rowsModel().index(0), QItemSelectionModel::Select);
    QTest::keyClick(&v.rowsView(), Qt::Key_Delete);
    v.removeTicker("AAPL");
    v.removeReverseSplitTickers();
    EXPECT_EQ(store->symbols(), (Symbols{"AAPL", "XYZ"}));
    quillex::testing::saveScreenshot(v, "watchlist-editor-locked");

    child<quillex::widgets::TintedButton>("doneButton").click();
    EXPECT_EQ(v.result(), QDialog::Accepted);
    EXPECT_TRUE(writer.sets.empty());  // even though the stored list differs
}

TEST_F(WatchlistEditorTest, DoneWritesOnlyAListThatDiffersFromTheStoredOne) {
    prepare({"AAPL", "MSFT"});
    auto& v = open();
    child<quillex::widgets::TintedButton>("doneButton").click();
    EXPECT_EQ(v.result(), QDialog::Accepted);
    EXPECT_TRUE(writer.sets.empty());

    auto& again = open();
    // Changed after the view opened: Done must compare with the defaults as they are at that
    // moment, not with what was there at opening. The store's own list is then written over SPY.
    defaults.set(SymbolListStore::kDefaultsKey, quillex::platform::DefaultsValue(Symbols{"SPY"}));
    again.finish();
    ASSERT_EQ(writer.sets.size(), 1u);
    EXPECT_EQ(writer.sets[0].second, quillex::platform::DefaultsValue(Symbols{"AAPL", "MSFT"}));
}

TEST_F(WatchlistEditorTest, DashboardActionFollowsTheRunWhileOpen) {
    prepare({"AAPL"});
    quillex::settings::TradingSettingsStore settingsStore{writer, defaults};
    quillex::runall::BacktestRunAllCoordinator::Collaborators c;
    c.settings = &settingsStore;
    c.compounding = [] { return quillex::runall::CompoundingReading{}; };
    c.setActivityReason = [](bool, const std::string&) {};
    c.setMergesDeferred = [](bool) {};
    quillex::runall::BacktestRunAllCoordinator coordinator(std::move(c));
    // Declared after the coordinator it points to, so it is destroyed first. The run is started
    // before the sheet opens, which makes the sheet come up locked.
    RunAllWatchlistLock lock(&coordinator);
    coordinator.setIsRunning(true);

    QWidget window;
    window.resize(1000, 800);
    window.show();
    // The sheet deletes itself after closing, so a guarded pointer is used; it turns null then,
    // and the wait at the end relies on that.
    QPointer<WatchlistEditorView> sheet =
        openWatchlistEditor(&window, *store, &lock, {services.get(), true});
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->size(), QSize(820, 620));
    EXPECT_TRUE(sheet->locked());
    EXPECT_FALSE(sheet->findChild<QWidget*>("addButton")->isEnabled());

    coordinator.setIsRunning(false);
    EXPECT_FALSE(sheet->locked());
    auto* field = sheet->findChild<QLineEdit*>("tickerField");
    ASSERT_TRUE(field->isEnabled());
    field->setText("nvda");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(store->symbols(), (Symbols{"AAPL", "NVDA"}));

    // A single card's backtest locks the sheet just as the run over all cards does, and its end
    // unlocks it.
    coordinator.cardBacktestDidStart();
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet->locked());
    coordinator.cardBacktestDidFinish();
    QCoreApplication::processEvents();
    EXPECT_FALSE(sheet->locked());
    sheet->finish();
    QCoreApplication::processEvents();
    // Deletion comes later through the event loop, not inside finish, so it has to be waited for.
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return sheet.isNull(); }));
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return services->jobsFinished(); }));
}

TEST_F(WatchlistEditorTest, ScreenshotWithBadgesNamesSplitsAndTheError) {
    const fs::path folder = dir.path() / "CandleCache";
    // Four granularities for one ticker make its badge row as full as these tests get.
    for (const char* tf : {"1h", "30m", "15m", "5m"})
        writeWindowFile(folder, std::string("AAPL_") + tf + "_24M.json", kJan2019, kMar2026);
    writeWindowFile(folder, "XYZ_1h_120M.json", kJan2019, kMar2026);
    prepare({"AAPL", "XYZ", "ABC", "MSFT", "SPY", "QQQ", "GLD", "SLV", "TQQQ"}, splitCacheJson());
    auto& v = open();
    splitWatch->setLastError("Alpaca corporate actions 429: {\"message\":\"too many requests\"}");
    waitForBadges();
    v.rowsView().selectionModel()->select(v.rowsModel().index(3), QItemSelectionModel::Select);
    QCoreApplication::processEvents();
    const QString file = quillex::testing::saveScreenshot(v, "watchlist-editor-unlocked");
    // Checks only that a picture was saved; how it looks is left to the eye.
    EXPECT_FALSE(file.isEmpty());
}

// Under each desktop's palette (KDE's light Breeze among them, whose text is a soft #232629)
// every text of the rows reads where it is drawn: the caption-sized company names with the
// caption margin, on a plain row and on the selected one.
TEST_F(WatchlistEditorTest, RowTextsReadUnderEachDesktopPalette) {
    const fs::path folder = dir.path() / "CandleCache";
    writeWindowFile(folder, "AAPL_1h_24M.json", kJan2019, kMar2026);
    prepare({"AAPL", "XYZ", "MSFT"});
    auto& v = open();
    waitForBadges();
    // Row 1 is XYZ with the long name, so the selected row has a company name to measure, while
    // AAPL stays a plain row with a name and a badge.
    v.rowsView().selectionModel()->select(v.rowsModel().index(1), QItemSelectionModel::Select);
    // The palette belongs to the whole application and is put back at the end for later tests. The
    // checks in the loop don't end the test when they fail, so that line is still reached.
    const QPalette before = QApplication::palette();
    for (const auto& desktop : quillex::testing::desktopTestPalettes()) {
        SCOPED_TRACE(desktop.name);
        QApplication::setPalette(desktop.palette);
        // Lets the widgets take in the new palette before their texts are measured.
        QCoreApplication::processEvents();
        EXPECT_EQ(quillex::testing::lowContrastTexts(v, {}, &v.rowsView()),
                  std::vector<std::string>{});
        quillex::testing::saveScreenshot(v,
                                         QStringLiteral("watchlist-editor-%1").arg(desktop.name));
    }
    QApplication::setPalette(before);
    QCoreApplication::processEvents();
}
