/*
 * Holds the ticker list in memory and writes it back to the defaults after each edit. An edit
 * builds a new vector, passes it to setSymbols, which swaps it in and emits symbolsChanged, and
 * then calls store, so directly connected listeners run before the writer gets the new list.
 * Loading runs the other way: the stored texts are filtered through acceptedSymbols, and the
 * built-in list steps in when nothing usable is left. Both paths end in symbols_, which is read
 * and changed on the main thread only.
 */
#include "session/SymbolListStore.h"

#include <QPointer>
#include <algorithm>
#include <utility>

#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"
#include "platform/SymbolGuard.h"
#include "settings/DefaultsWriter.h"
#include "settings/UserDefaultsManager.h"

namespace quillex::session {
namespace {

// Compares plain ranges because std::isalpha depends on the C locale and is undefined for negative
// char values; the bytes of an accented UTF-8 letter simply fail here.
bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isTrimmedSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Upper-cased, valid and not seen before, in the given order.
std::vector<std::string> acceptedSymbols(const std::vector<std::string>& entries) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& entry : entries) {
        // Upper-casing comes before both checks, so spellings that differ only in case count as
        // one: {"aapl", "A1", "AAPL"} gives {"AAPL"}.
        std::string symbol = platform::upperCasedSymbol(entry);
        if (!SymbolListStore::isValidTicker(symbol)) continue;
        if (!seen.insert(symbol).second) continue;
        out.push_back(std::move(symbol));
    }
    return out;
}

platform::DefaultsValue listValue(const std::vector<std::string>& symbols) {
    return platform::DefaultsValue(symbols);
}

}  // namespace

const std::vector<std::string>& SymbolListStore::defaultWatchlist() {
    static const std::vector<std::string> list = {
        "TQQQ", "SPXL", "UDOW", "UPRO", "TECL", "SOXL", "FAS",  "CURE", "ROM",  "UTSL",
        "DRN",  "LABU", "NUGT", "ERX",  "UCO",  "GUSH", "DFEN", "EDC",  "AAPU", "AMZU",
        "NVDU", "NFXL", "DPST", "TNA",  "DIG",  "RETL", "BULZ", "QTUM", "MAGS", "BRZU",
        "KORU", "QLD",  "GLD",  "SLV",  "COPP", "USAR", "COKE", "MCD",  "FXI",  "COST"};
    return list;
}

SymbolListStore::SymbolListStore(Environment environment, QObject* parent)
    : QObject(parent), env_(environment) {
    // On the main thread this emits symbolsChanged before anyone can have connected, so a new
    // owner has to read symbols() once itself. On another thread the list stays empty until the
    // queued load runs.
    reload();
}

SymbolListStore& SymbolListStore::shared() {
    static auto* store = new SymbolListStore(Environment{});  // lives until the process ends
    return *store;
}

void SymbolListStore::assertMainThread() const {
    Q_ASSERT_X(platform::isMainThread(), "SymbolListStore", "main thread only");
}

// The fallback is looked up at each call and only when needed, so a store given its own writer
// does not touch the shared manager here.
settings::DefaultsWriter& SymbolListStore::writer() const {
    return env_.writer != nullptr ? *env_.writer : settings::UserDefaultsManager::shared();
}

const platform::DefaultsStore& SymbolListStore::defaults() const {
    return env_.defaults != nullptr ? *env_.defaults : platform::DefaultsStore::standard();
}

const std::vector<std::string>& SymbolListStore::symbols() const {
    assertMainThread();
    return symbols_;
}

// Emits even when the new list equals the old one, so a listener that answers by changing the list
// would loop.
void SymbolListStore::setSymbols(std::vector<std::string> symbols) {
    symbols_ = std::move(symbols);
    Q_EMIT symbolsChanged();
}

void SymbolListStore::store() {
    writer().set(kDefaultsKey, listValue(symbols_));
}

// Case is not checked, so callers upper-case first. "ABCD.AB" passes with 7 characters, "ABCDE.AB"
// fails the total length with 8, and "ABCDEFG" passes the total but fails the limit of 6 for the
// root.
bool SymbolListStore::isValidTicker(std::string_view ticker) {
    constexpr std::size_t kMaxLength = 7;
    constexpr std::size_t kMaxRootLength = 6;
    constexpr std::size_t kMaxClassLength = 2;
    if (ticker.size() > kMaxLength) return false;
    const std::size_t dot = ticker.find('.');
    // Without a dot, find gives npos and substr then takes the whole text as the root.
    const std::string_view root = ticker.substr(0, dot);
    const std::string_view shareClass =
        dot == std::string_view::npos ? std::string_view{} : ticker.substr(dot + 1);
    // The empty test is needed because all_of is true for an empty range; with it, ".B" and "BRK."
    // are refused.
    const auto letters = [](std::string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), isAsciiLetter);
    };
    if (!letters(root) || root.size() > kMaxRootLength) return false;
    if (dot == std::string_view::npos) return true;
    // A second dot leaves a non-letter in the share class.
    return letters(shareClass) && shareClass.size() <= kMaxClassLength;
}

std::optional<std::string> SymbolListStore::add(std::string_view raw) {
    assertMainThread();
    while (!raw.empty() && isTrimmedSpace(raw.front())) raw.remove_prefix(1);
    while (!raw.empty() && isTrimmedSpace(raw.back())) raw.remove_suffix(1);
    // Trimming has to come before the replacements below, or an outer space would become a dot. "
    // brk b " ends up as "BRK.B", while two inner spaces give "BRK..B", which isValidTicker
    // refuses.
    std::string ticker = platform::upperCasedSymbol(raw);
    std::replace(ticker.begin(), ticker.end(), '-', '.');
    std::replace(ticker.begin(), ticker.end(), '/', '.');
    std::replace(ticker.begin(), ticker.end(), ' ', '.');
    if (ticker.empty()) return std::string(kEmptyTickerText);
    if (!isValidTicker(ticker)) return std::string(kTickerRuleText);
    if (std::find(symbols_.begin(), symbols_.end(), ticker) != symbols_.end())
        return ticker + kAlreadyListedSuffix;
    std::vector<std::string> next = symbols_;
    next.push_back(std::move(ticker));
    setSymbols(std::move(next));
    store();
    return std::nullopt;
}

void SymbolListStore::remove(std::string_view ticker) {
    assertMainThread();
    // The target is a copy and the new list is complete before symbols_ is replaced, so the
    // argument may be a view into the list itself. A ticker that is not listed still emits and
    // stores.
    const std::string target = platform::upperCasedSymbol(ticker);
    std::vector<std::string> next;
    next.reserve(symbols_.size());
    for (const auto& symbol : symbols_)
        if (symbol != target) next.push_back(symbol);
    setSymbols(std::move(next));
    store();
}

// All positions refer to the list as it was at the call, so they are handled in one pass; erasing
// one by one would shift the later positions.
void SymbolListStore::removeAtOffsets(const std::set<std::size_t>& offsets) {
    assertMainThread();
    std::vector<std::string> next;
    next.reserve(symbols_.size());
    for (std::size_t i = 0; i < symbols_.size(); ++i)
        if (offsets.count(i) == 0) next.push_back(symbols_[i]);
    setSymbols(std::move(next));
    store();
}

void SymbolListStore::replaceAll(const std::vector<std::string>& symbols) {
    assertMainThread();
    // When no entry passes, an empty list is stored, and the next load answers an empty list with
    // the default one.
    setSymbols(acceptedSymbols(symbols));
    store();
}

void SymbolListStore::reload() {
    if (platform::isMainThread()) {
        loadFromDefaults();
        return;
    }
    // The queued load can run after the store is gone; the pointer is then null and the load is
    // skipped. This relies on the store being destroyed on the main thread, since the check and
    // the call are two steps.
    QPointer<SymbolListStore> self(this);
    platform::postToMain([self] {
        if (self) self->loadFromDefaults();
    });
}

void SymbolListStore::loadFromDefaults() {
    assertMainThread();
    const auto list = defaults().stringList(kDefaultsKey);
    if (list && !list->empty()) {
        std::vector<std::string> accepted = acceptedSymbols(*list);
        if (!accepted.empty()) {
            setSymbols(std::move(accepted));  // shown as accepted, stored as it was
            return;
        }
    }
    // Has to come before the writes below, because both take their value from symbols_.
    setSymbols(defaultWatchlist());
    if (list && list->empty()) {
        // The user's own (empty) list: replaced like any change.
        store();
    } else {
        // Nothing usable stored (absent, not a list of texts, or no valid entry): written
        // unstamped, so a list already in the cloud wins the next merge instead of being
        // overwritten by the defaults.
        writer().setFactoryValues({{kDefaultsKey, listValue(symbols_)}});
    }
}

}  // namespace quillex::session
