#pragma once
// The watchlist: the tickers the user follows, in display order, upper case. Every symbol
// paired with every enabled timeframe is a card. Persisted whole under "watchlist_symbols"
// through the defaults writer (which mirrors it to the cloud store) after every change; the
// watchlist editor changes it only through this store.
//
// The stored list comes from the cloud mirror and ends up in file names, request paths and
// defaults keys, so every entry taken in (loaded, added or replaced) must pass isValidTicker,
// and a repeated symbol (which would make two identical card jobs) keeps only its first entry.
//
// Main thread only; work on other threads takes the list (or its count) when it starts.
#include <QObject>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillex::platform {
class DefaultsStore;
}
namespace quillex::settings {
class DefaultsWriter;
}

namespace quillex::session {

class SymbolListStore final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kDefaultsKey = "watchlist_symbols";
    static constexpr const char* kEmptyTickerText = "Enter a ticker symbol.";
    static constexpr const char* kTickerRuleText =
        "Use letters, with one dot for a share class (e.g. AAPL, BRK.B).";
    static constexpr const char* kAlreadyListedSuffix = " is already on the list.";

    // The 40 tickers used when nothing is stored.
    static const std::vector<std::string>& defaultWatchlist();

    struct Environment {
        settings::DefaultsWriter* writer = nullptr;         // UserDefaultsManager::shared()
        const platform::DefaultsStore* defaults = nullptr;  // DefaultsStore::standard()
    };

    // Starts empty and reloads (at once on the main thread).
    explicit SymbolListStore(Environment environment, QObject* parent = nullptr);

    // The process-wide store, created on first use.
    static SymbolListStore& shared();

    const std::vector<std::string>& symbols() const;

    // Validates and appends one ticker, then stores the list; the refusal text otherwise.
    std::optional<std::string> add(std::string_view raw);
    // Removes every entry equal to the upper-cased ticker, then stores the list.
    void remove(std::string_view ticker);
    // Removes the entries at those positions (others are ignored), then stores the list.
    void removeAtOffsets(const std::set<std::size_t>& offsets);
    // Replaces the list with the entries upper-cased, invalid and repeated ones left out,
    // then stores it.
    void replaceAll(const std::vector<std::string>& symbols);
    // Loads from the defaults: now on the main thread, otherwise queued there.
    void reload();
    void loadFromDefaults();

    // One or two dot-separated parts of ASCII letters, at most 7 characters in all, the first
    // part at most 6 and the share class at most 2.
    static bool isValidTicker(std::string_view ticker);

Q_SIGNALS:
    void symbolsChanged();

private:
    void assertMainThread() const;
    settings::DefaultsWriter& writer() const;
    const platform::DefaultsStore& defaults() const;
    void setSymbols(std::vector<std::string> symbols);
    void store();

    Environment env_;
    std::vector<std::string> symbols_;
};

}  // namespace quillex::session
