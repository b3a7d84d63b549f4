// The watchlist editor's preset lists: sizes against their labels, validity, the relations
// between lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "editors/WatchlistPresets.h"
#include "session/SymbolListStore.h"

using namespace quillex::editors;
using quillex::session::SymbolListStore;

namespace {

// Puts the outer list into a set and looks the inner symbols up there, so order and repeats in
// either list make no difference; an empty inner list passes.
bool containsAll(const std::vector<std::string>& outer, const std::vector<std::string>& inner) {
    const std::set<std::string> set(outer.begin(), outer.end());
    return std::all_of(inner.begin(), inner.end(),
                       [&](const std::string& s) { return set.count(s) == 1; });
}

}  // namespace

TEST(WatchlistPresets, SizesMatchTheirLabelsAndEverySymbolIsAValidUniqueTicker) {
    const auto presets = watchlistPresets(true);
    // An assert rather than an expect: the loop below reads named[i] at each preset's index, and
    // the table has 14 rows, so a longer preset list would read past its end.
    ASSERT_EQ(presets.size(), 14u);
    // The number each label names for its list.
    const std::vector<std::pair<std::string, std::size_t>> named = {
        {" 40 symbols", 40},  {"hits 50 ", 50},        {"Core 24 ", 24},     {"Core 33 ", 33},
        {"Core 22 ETF", 22},  {"only 30 ", 30},        {"only 30 ", 30},     {"Mixed 60 ", 60},
        {"cached 226 ", 226}, {"Random 100 ", 100},    {"liquid 1x 40", 40}, {" 25 long", 25},
        {" 20 country", 20},  {"Options-friendly", 15}};
    for (std::size_t i = 0; i < presets.size(); ++i) {
        SCOPED_TRACE(presets[i].label);
        EXPECT_NE(presets[i].label.find(named[i].first), std::string::npos);
        const auto& symbols = *presets[i].symbols;
        EXPECT_EQ(symbols.size(), named[i].second);
        // A repeated ticker collapses in the set, which then comes out smaller than the list.
        EXPECT_EQ(std::set<std::string>(symbols.begin(), symbols.end()).size(), symbols.size());
        for (const auto& s : symbols) EXPECT_TRUE(SymbolListStore::isValidTicker(s)) << s;
    }
}

TEST(WatchlistPresets, ListsRelateAsTheirLabelsSay) {
    const auto presets = watchlistPresets(true);
    // Compares addresses: the first preset must point at the store's own default list, not at a
    // copy with equal contents.
    EXPECT_EQ(presets[0].symbols, &SymbolListStore::defaultWatchlist());
    EXPECT_EQ(presets[0].label, "Defaults — 40 symbols");

    // Vector equality depends on order, so the mixed list has to hold the ETFs first and then the
    // stocks.
    std::vector<std::string> joined = etfOnlyWatchlist();
    joined.insert(joined.end(), stocksOnlyWatchlist().begin(), stocksOnlyWatchlist().end());
    EXPECT_EQ(mixedWatchlist(), joined);
    EXPECT_EQ(&mixedWatchlist(), &mixedWatchlist());  // built once
    // Index 7 is the "Mixed 60 " row in the table of the test above.
    EXPECT_EQ(presets[7].symbols, &mixedWatchlist());

    EXPECT_TRUE(containsAll(greatestHitsWatchlist(), core24Watchlist()));
    EXPECT_TRUE(std::is_sorted(allCachedWatchlist().begin(), allCachedWatchlist().end()));
    EXPECT_TRUE(std::is_sorted(random100Watchlist().begin(), random100Watchlist().end()));
    EXPECT_TRUE(containsAll(allCachedWatchlist(), random100Watchlist()));
}
