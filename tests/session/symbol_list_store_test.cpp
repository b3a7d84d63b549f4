// The watchlist: the add rules and their refusal texts, the ticker rule, removal, replacing,
// and loading what the defaults hold (nothing, an empty list, damaged or repeated entries),
// with a writer that records every write.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <thread>

#include "platform/DefaultsStore.h"
#include "session/SymbolListStore.h"
#include "support/fakes/RecordingDefaultsWriter.h"

using namespace quillex::session;
using quillex::platform::DefaultsStore;
using quillex::platform::DefaultsValue;
using Json = nlohmann::json;
using Symbols = std::vector<std::string>;

namespace {

using RecordingWriter = quillex::testing::RecordingDefaultsWriter;

constexpr const char* kKey = "watchlist_symbols";

// A store over defaults holding `stored` under the key (nothing when null).
struct Watchlist {
    // The member order matters: the writer is built on the defaults, and the store receives
    // pointers to both. Members are destroyed in reverse, so the store goes before what it points
    // to.
    DefaultsStore defaults{{}};
    RecordingWriter writer{defaults};
    std::unique_ptr<SymbolListStore> store;

    explicit Watchlist(std::optional<Json> stored) {
        // Seeds the defaults directly and before the store exists, so the store finds the value
        // when it loads and the writer records just what the store itself writes.
        if (stored) defaults.set(kKey, *stored);
        store = std::make_unique<SymbolListStore>(SymbolListStore::Environment{&writer, &defaults});
    }
    // An absent key reads as a JSON null, which differs from an empty array.
    Json storedValue() const { return defaults.object(kKey).value_or(Json()); }
};

}  // namespace

TEST(SymbolListStore, TickerRule) {
    // Six letters pass and seven fail; after the dot, "CD" passes and "CDE" fails. The rule judges
    // the final spelling, so "A-B" is refused here even though add() turns a hyphen into a dot
    // first. The "ÄB" literal is split because B is a hex digit and would otherwise be read as
    // part of the escape.
    const std::pair<const char*, bool> cases[] = {
        {"A", true},
        {"BRK.B", true},
        {"ABCDEF", true},
        {"AB.CD", true},
        {"ABCDEFG", false},    // first part too long
        {"ABCDEF.GH", false},  // nine characters
        {"ABCDE.GH", false},   // eight characters
        {"AB.CDE", false},
        {"A.B.C", false},
        {".AB", false},
        {"AB.", false},
        {"A1", false},
        {"\xC3\x84"
         "B",
         false},  // "ÄB"
        {"", false},
        {"A B", false},
        {"A-B", false},
    };
    for (const auto& [ticker, valid] : cases)
        EXPECT_EQ(SymbolListStore::isValidTicker(ticker), valid) << ticker;
}

TEST(SymbolListStore, AddNormalisesShareClassSpellings) {
    // Outer white space has to go before inner separators become dots; otherwise " brk-b " would
    // gain a dot at each end and be refused.
    for (const char* raw : {" brk-b ", "brk/b", "brk b", "\tBrk.b\n"}) {
        Watchlist w(Json::array({"AAPL"}));
        EXPECT_EQ(w.store->add(raw), std::nullopt) << raw;
        EXPECT_EQ(w.store->symbols(), (Symbols{"AAPL", "BRK.B"}));
        ASSERT_EQ(w.writer.sets.size(), 1u);
        // The whole list is written, not just the new entry, and the new ticker goes to the end.
        EXPECT_EQ(w.writer.sets[0],
                  std::make_pair(std::string(kKey), Json::array({"AAPL", "BRK.B"})));
    }
}

TEST(SymbolListStore, AddRefusalsChangeAndStoreNothing) {
    // "brk-b" is refused as a repeat, so the comparison with the list comes after normalising.
    // Doubled dots are not collapsed: "brk..b" fails the ticker rule.
    const std::pair<const char*, std::string> cases[] = {
        {"   ", "Enter a ticker symbol."},
        {"", "Enter a ticker symbol."},
        {"brk..b", "Use letters, with one dot for a share class (e.g. AAPL, BRK.B)."},
        {"abcdefg", "Use letters, with one dot for a share class (e.g. AAPL, BRK.B)."},
        {"\xC3\xA4"
         "b",
         "Use letters, with one dot for a share class (e.g. AAPL, BRK.B)."},
        {"brk-b", "BRK.B is already on the list."},
    };
    for (const auto& [raw, text] : cases) {
        Watchlist w(Json::array({"BRK.B"}));
        EXPECT_EQ(w.store->add(raw), text) << raw;
        EXPECT_EQ(w.store->symbols(), (Symbols{"BRK.B"}));
        EXPECT_EQ(w.writer.callCount(), 0u);
    }
}

TEST(SymbolListStore, RemoveAndRemoveAtOffsetsStoreTheList) {
    Watchlist w(Json::array({"AAPL", "MSFT", "TSLA", "QQQ"}));
    w.store->remove("aapl");
    EXPECT_EQ(w.store->symbols(), (Symbols{"MSFT", "TSLA", "QQQ"}));
    w.store->remove("NVDA");  // nothing matches: stored all the same
    EXPECT_EQ(w.writer.sets.size(), 2u);

    // Positions refer to the list as it was before the call. From MSFT, TSLA, QQQ, positions 0 and
    // 2 leave TSLA; removing one by one from the front would shift QQQ to position 1 and miss it.
    // The call makes a single write.
    w.store->removeAtOffsets({0, 2, 7, 99});  // positions past the end are ignored
    EXPECT_EQ(w.store->symbols(), (Symbols{"TSLA"}));
    ASSERT_EQ(w.writer.sets.size(), 3u);
    EXPECT_EQ(w.storedValue(), Json::array({"TSLA"}));
}

TEST(SymbolListStore, ReplaceAllUpperCasesAndLeavesOutInvalidAndRepeatedEntries) {
    Watchlist w(Json::array({"AAPL"}));
    // Entries are upper-cased but separators are not converted, so "a/b" is left out. Of "spy" and
    // "SPY" the first keeps its place.
    w.store->replaceAll({"spy", "QQQ", "../etc", "SPY", "brk.b", "a/b", ""});
    EXPECT_EQ(w.store->symbols(), (Symbols{"SPY", "QQQ", "BRK.B"}));
    EXPECT_EQ(w.storedValue(), Json::array({"SPY", "QQQ", "BRK.B"}));
    EXPECT_EQ(w.writer.sets.size(), 1u);
}

TEST(SymbolListStore, NothingUsableStoredLoadsTheDefaultsWrittenUnstamped) {
    // One entry that is not a string spoils the whole list: "AAPL" beside 3 is not rescued. The
    // last case holds strings, but none is a valid ticker.
    const std::optional<Json> stored[] = {std::nullopt, Json(5), Json::array({"AAPL", 3}),
                                          Json::array({"../x", "a/b"})};
    for (const auto& value : stored) {
        SCOPED_TRACE(value ? value->dump() : "absent");
        Watchlist w(value);
        ASSERT_EQ(w.store->symbols().size(), 40u);
        EXPECT_EQ(w.store->symbols(), SymbolListStore::defaultWatchlist());
        EXPECT_EQ(w.store->symbols().front(), "TQQQ");
        EXPECT_EQ(w.store->symbols().back(), "COST");
        // Defaults filled in on load take the factory path, so an ordinary set must not appear.
        EXPECT_TRUE(w.writer.sets.empty());
        ASSERT_EQ(w.writer.factoryWrites.size(), 1u);
        EXPECT_EQ(w.writer.factoryWrites[0].at(kKey), Json(SymbolListStore::defaultWatchlist()));
    }
}

TEST(SymbolListStore, AnEmptyStoredListIsReplacedByTheDefaultsThroughSet) {
    // An empty array counts as a stored value, unlike an absent key, which is why the defaults
    // replace it through an ordinary set.
    Watchlist w(Json::array());
    EXPECT_EQ(w.store->symbols(), SymbolListStore::defaultWatchlist());
    EXPECT_TRUE(w.writer.factoryWrites.empty());
    ASSERT_EQ(w.writer.sets.size(), 1u);
    EXPECT_EQ(w.writer.sets[0].second, Json(SymbolListStore::defaultWatchlist()));
}

TEST(SymbolListStore, AStoredListIsShownCleanedAndLeftAsStored) {
    const Json stored = Json::array({"aapl", "AAPL", "../x", "msft"});
    Watchlist w(stored);
    EXPECT_EQ(w.store->symbols(), (Symbols{"AAPL", "MSFT"}));
    EXPECT_EQ(w.writer.callCount(), 0u);
    // Cleaning affects just the list in memory; loading must not rewrite the stored value while a
    // valid ticker remains in it.
    EXPECT_EQ(w.storedValue(), stored);
}

TEST(SymbolListStore, AReloadAskedOffTheMainThreadRunsThere) {
    Watchlist w(Json::array({"AAPL"}));
    // Changes the defaults behind the store's back; the store keeps showing AAPL until a reload
    // has run.
    w.defaults.set(kKey, Json::array({"MSFT"}));
    // Joining ensures that the request is already queued when the next line checks that nothing
    // has changed yet.
    std::thread([&] { w.store->reload(); }).join();
    EXPECT_EQ(w.store->symbols(), (Symbols{"AAPL"}));  // not yet: queued to the main thread
    // Delivers the queued reload on this thread without running an event loop.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(w.store->symbols(), (Symbols{"MSFT"}));
}
