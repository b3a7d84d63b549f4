#pragma once
// The fixed ticker lists the watchlist editor's Presets menu offers. Choosing one replaces the
// whole watchlist with the list, in its order. Constant data, built once on first use.
#include <string>
#include <vector>

namespace quillex::editors {

struct WatchlistPreset {
    std::string label;  // as the menu shows it ("S&P" literally; the menu escapes "&")
    const std::vector<std::string>* symbols = nullptr;
    bool dividerBefore = false;  // the menu draws a divider above this item
};

// The menu's items in order: thirteen, and the options-friendly list after a divider only
// in the Quillex product.
std::vector<WatchlistPreset> watchlistPresets(bool quillexApp);
// The same for the running product (settings::isQuillexApp).
std::vector<WatchlistPreset> watchlistPresets();

// The lists by name, for the tests of their relations.
const std::vector<std::string>& greatestHitsWatchlist();
const std::vector<std::string>& core24Watchlist();
const std::vector<std::string>& etfOnlyWatchlist();     // List 1
const std::vector<std::string>& stocksOnlyWatchlist();  // List 2
const std::vector<std::string>& mixedWatchlist();       // List 1 followed by List 2
const std::vector<std::string>& allCachedWatchlist();
const std::vector<std::string>& random100Watchlist();

}  // namespace quillex::editors
