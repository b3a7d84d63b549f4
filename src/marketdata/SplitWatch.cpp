/*
 * Fetches stock splits for a set of symbols, keeps them in memory and in a cache file, and gives
 * replays a factor computed from them. A refresh picks the symbols that are due, fetches them on a
 * work queue and applies the result on the main thread, where the lists are replaced, a new replay
 * table is published, the file is saved and nearby splits are logged. One fetch runs at a time,
 * and requests made meanwhile wait for it. The lists and the request state are used without a lock
 * on the main thread; replay threads read only the immutable table.
 */
#include "marketdata/SplitWatch.h"

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "marketdata/MarketDataAddress.h"
#include "marketdata/MarketDataServiceHealth.h"
#include "platform/AppFolder.h"
#include "platform/AtomicFile.h"
#include "platform/ConsoleLog.h"
#include "platform/DefaultsStore.h"
#include "platform/LocalCalendar.h"
#include "platform/MainThread.h"
#include "platform/NewYorkTime.h"
#include "platform/NumberText.h"
#include "platform/OutsideFileRead.h"
#include "platform/OutsideJson.h"
#include "platform/SymbolGuard.h"

namespace quillex::marketdata {
namespace {

using nlohmann::json;
using platform::WallTime;

// The cache file counts seconds from 2001: loadCache adds this offset and saveCache subtracts it,
// so a stored 0 is Unix time 978307200.
constexpr double kReferenceDateOffset = 978'307'200.0;  // 1970 → 2001-01-01 UTC

double unixSecondsOf(WallTime t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

WallTime wallTimeOf(double unixSeconds) {
    return WallTime(
        std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(unixSeconds)));
}

// Whole seconds toward minus infinity; nothing for times no calendar can hold.
std::optional<std::int64_t> wholeSeconds(double unixSeconds) {
    // The bound keeps the cast within 64 bits, as converting a double outside that range is
    // undefined. Flooring takes -0.5 to -1, where truncation would give 0 and move a time just
    // before 1970 to the next day.
    if (!std::isfinite(unixSeconds) || std::fabs(unixSeconds) > 1e15) return std::nullopt;
    return static_cast<std::int64_t>(std::floor(unixSeconds));
}

// Appends to the output and drops only the malformed element, so one bad entry does not cost the
// rest of the page. A missing key or a value that is not an array adds nothing.
void readSplitArray(const json& actions, const char* key, std::vector<StockSplit>& out) {
    const auto it = actions.find(key);
    if (it == actions.end() || !it->is_array()) return;
    for (const auto& e : *it) {
        if (!e.is_object()) continue;
        const auto sym = e.find("symbol");
        const auto ex = e.find("ex_date");
        const auto oldRate = e.find("old_rate");
        const auto newRate = e.find("new_rate");
        if (sym == e.end() || !sym->is_string() || ex == e.end() || !ex->is_string() ||
            oldRate == e.end() || !oldRate->is_number() || newRate == e.end() ||
            !newRate->is_number())
            continue;
        const double o = oldRate->get<double>();
        const double n = newRate->get<double>();
        // A rate of zero or less (or one too large to hold) would make the factor meaningless.
        if (!(o > 0) || !(n > 0) || !std::isfinite(o) || !std::isfinite(n)) continue;
        // The symbol must be upper case here: applyFetchResult groups by this text and looks the
        // groups up by the upper-cased symbols of the request, so another spelling would find no
        // match.
        out.push_back(
            {platform::upperCasedSymbol(sym->get<std::string>()), ex->get<std::string>(), o, n});
    }
}

void printLine(const std::string& text) {
    platform::writeConsoleLine(text + "\n");
}

}  // namespace

// ---- Errors ------------------------------------------------------------------------------

SplitFetchError SplitFetchError::http(int status, std::string body) {
    SplitFetchError e;
    e.kind = Kind::http;
    e.status = status;
    e.body = std::move(body);
    return e;
}

SplitFetchError SplitFetchError::invalidResponse() {
    return SplitFetchError{};
}

SplitFetchError SplitFetchError::transport(std::string description,
                                           platform::HttpTransportError error) {
    SplitFetchError e;
    e.kind = Kind::transport;
    e.transportDescription = std::move(description);
    e.transportError = error;
    return e;
}

// This text goes to both the log and lastError_. For an HTTP error whose body was not valid UTF-8
// it ends after the colon, since the fetch passes an empty body on.
std::string SplitFetchError::description() const {
    switch (kind) {
        case Kind::http:
            return "Alpaca corporate actions " + platform::integerText(status) + ": " + body;
        case Kind::invalidResponse:
            return "Could not parse Alpaca corporate actions.";
        case Kind::transport:
            return transportDescription;
    }
    return {};
}

// ---- Fetch -------------------------------------------------------------------------------

std::optional<CorporateActionsPage> parseCorporateActionsPage(std::string_view body) {
    // Nothing is returned only for a body that is not a JSON object. An object without
    // corporate_actions is a valid page with no splits.
    const json doc = platform::parseOutsideJson(body);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    CorporateActionsPage page;
    const auto actions = doc.find("corporate_actions");
    if (actions != doc.end() && actions->is_object()) {
        readSplitArray(*actions, "forward_splits", page.splits);
        readSplitArray(*actions, "reverse_splits", page.splits);
    }
    // A missing or null token leaves nextPageToken empty, which ends the paging in
    // fetchCorporateActionSplits.
    const auto token = doc.find("next_page_token");
    if (token != doc.end() && token->is_string()) page.nextPageToken = token->get<std::string>();
    return page;
}

std::vector<SplitRequestWindow> corporateActionWindows(std::int64_t nowUnix) {
    // Only the New York day of each bound reaches the request, so the walk is in days.
    // The same day 122 months back, or the last day of that month when it is shorter.
    const std::int64_t start =
        platform::daysFromCivil(platform::addingMonths(platform::NewYorkTime::date(nowUnix), -122));
    // Looking sixty days ahead brings in splits that are announced but not yet in effect.
    const std::int64_t end = platform::NewYorkTime::dayNumber(nowUnix) + 60;

    std::vector<SplitRequestWindow> windows;
    // Both bounds belong to the window, so 364 is added for 365 days and the next window starts
    // one day later, without overlap. A walk from day 0 to day 800 gives 0 to 364, 365 to 729 and
    // 730 to 800.
    for (std::int64_t ws = start; ws < end;) {
        const std::int64_t we = std::min(ws + 364, end);
        windows.push_back({splitDayTextOfDay(ws), splitDayTextOfDay(we)});
        ws = we + 1;
    }
    return windows;
}

// Blocks while it asks for every group of symbols in every window, one request after another, so
// it belongs on a work queue. An empty symbol list makes no group and therefore sends no request.
SplitFetchResult fetchCorporateActionSplits(const std::vector<std::string>& symbols,
                                            const AlpacaKeyPair& credentials,
                                            const SplitFetchConfig& config) {
    platform::Clock& clock = config.clock != nullptr ? *config.clock : platform::Clock::shared();
    const auto pause = [&] {
        const auto d = std::chrono::duration_cast<platform::Duration>(
            std::chrono::duration<double>(SplitWatch::kPacingSeconds));
        if (config.pause)
            config.pause(d);
        else
            clock.sleepFor(d);
    };
    const auto nowSeconds = static_cast<std::int64_t>(std::floor(unixSecondsOf(clock.now())));
    const auto windows = corporateActionWindows(nowSeconds);

    // Symbols travel as comma-joined groups of at most kGroupSize, the last one holding the
    // remainder. This keeps the number of paced requests down.
    std::vector<std::string> groups;
    for (std::size_t i = 0; i < symbols.size(); i += SplitWatch::kGroupSize) {
        std::string joined;
        for (std::size_t k = i; k < std::min(symbols.size(), i + SplitWatch::kGroupSize); ++k) {
            if (!joined.empty()) joined += ',';
            joined += symbols[k];
        }
        groups.push_back(std::move(joined));
    }

    std::vector<StockSplit> found;
    for (const auto& window : windows) {
        for (const auto& group : groups) {
            std::string token;
            // The token is empty both before the first page and after the last one; this flag
            // tells the two apart.
            bool firstPage = true;
            while (firstPage || !token.empty()) {
                firstPage = false;
                platform::HttpRequest request;
                request.url = config.baseUrl +
                              "/v1/corporate-actions?symbols=" + platform::percentEncode(group) +
                              "&types=" + platform::percentEncode("forward_split,reverse_split") +
                              "&start=" + window.start + "&end=" + window.end + "&limit=1000";
                if (!token.empty()) request.url += "&page_token=" + platform::percentEncode(token);
                request.headers = {{"APCA-API-KEY-ID", credentials.keyID},
                                   {"APCA-API-SECRET-KEY", credentials.secretKey}};
                request.timeoutSeconds = SplitWatch::kRequestTimeoutSeconds;
                request.maxResponseBytes = SplitWatch::kMaxResponseBytes;
                request.stallBytesPerSecond = SplitWatch::kStallBytesPerSecond;
                request.stallSeconds = config.stallSeconds;
                const platform::HttpResult response = config.http->perform(request);
                // Pacing comes before the answer is examined, so a failed request is followed by
                // the same pause as a good one.
                pause();

                std::optional<SplitFetchError> error;
                std::optional<CorporateActionsPage> page;
                // Reaching the service here or not says what any download would meet.
                MarketDataServiceHealth& health = MarketDataServiceHealth::shared();
                if (!response.ok()) {
                    // Only a failure to connect marks the service unreachable. Other transport
                    // errors end this fetch without a note on its health.
                    if (platform::isConnectFailure(response.error))
                        health.noteUnreachable(response.errorDescription);
                    error = SplitFetchError::transport(response.errorDescription, response.error);
                } else {
                    health.noteReached();  // an answer, whatever its status
                    const auto& body = response.response.body;
                    if (response.response.status != 200) {
                        // The body becomes part of a message, so bytes that are not valid UTF-8
                        // are replaced by an empty text and the status alone tells what happened.
                        const bool text = simdjson::validate_utf8(body.data(), body.size());
                        error = SplitFetchError::http(response.response.status,
                                                      text ? body : std::string());
                    } else if (!(page = parseCorporateActionsPage(body))) {
                        error = SplitFetchError::invalidResponse();
                    }
                }
                // Returning here throws away the splits found so far. Partial lists would be taken
                // for complete ones by applyFetchResult, which would replace good lists with them
                // and mark the symbols as fresh.
                if (error) return std::move(*error);
                // The page holds a value here, since each branch above sets either the error or
                // the page.
                found.insert(found.end(), page->splits.begin(), page->splits.end());
                token = std::move(page->nextPageToken);
            }
        }
    }
    // Equal splits that came with different pages or windows are kept once, in the order first
    // met. The insert copies the split, so it can still be moved into the result afterwards.
    std::unordered_set<StockSplit> seen;
    std::vector<StockSplit> unique;
    unique.reserve(found.size());
    for (auto& s : found)
        if (seen.insert(s).second) unique.push_back(std::move(s));
    return unique;
}

// ---- The watch ---------------------------------------------------------------------------

SplitWatch& SplitWatch::shared() {
    static SplitWatch* watch = new SplitWatch();  // lives until the process ends
    return *watch;
}

SplitWatch::SplitWatch() : SplitWatch(Environment{}) {}

SplitWatch::SplitWatch(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    if (env_.baseUrl.empty()) env_.baseUrl = marketDataBaseUrl();
    if (!env_.http) env_.http = marketDataHttpClient();  // the bars' pooled client
    // An empty table has to be in place first: loadCache may return without publishing one, and
    // replaySplitFactor dereferences the pointer without a test.
    replayTable_ = std::make_shared<const SplitReplayTable>();
    loadCache();
}

SplitWatch::~SplitWatch() {
    timer_.cancel();
}

platform::Clock& SplitWatch::clock() const {
    return env_.clock != nullptr ? *env_.clock : platform::Clock::shared();
}

platform::DefaultsStore& SplitWatch::defaults() const {
    return env_.defaults != nullptr ? *env_.defaults : platform::DefaultsStore::standard();
}

void SplitWatch::setWatchlistSource(WatchlistSource source) {
    watchlist_ = std::move(source);
}

// Without a source the list is empty, and refreshSplits then finds nothing due and completes at
// once.
std::vector<std::string> SplitWatch::watchlistSymbols() const {
    return watchlist_ ? watchlist_() : std::vector<std::string>{};
}

// Signals only a real change, so the same failure repeated at each check does not notify again.
void SplitWatch::setLastError(const OptionalText& text) {
    if (lastError_ == text) return;
    lastError_ = text;
    Q_EMIT lastErrorChanged();
}

std::optional<WallTime> SplitWatch::fetchedAt(const std::string& symbol) const {
    const auto it = fetchedAt_.find(platform::upperCasedSymbol(symbol));
    if (it == fetchedAt_.end()) return std::nullopt;
    return it->second;
}

// Takes the symbol as it stands, so the caller must have upper-cased it. A symbol that was never
// fetched is due, and one exactly kFreshSeconds old is still fresh.
bool SplitWatch::needsRefresh(const std::string& symbol, WallTime now) const {
    const auto it = fetchedAt_.find(symbol);
    if (it == fetchedAt_.end()) return true;
    return std::chrono::duration<double>(now - it->second).count() > kFreshSeconds;
}

// Call on the main thread. The completion runs at once when nothing is due or there are no keys,
// and otherwise after the fetch, whether it succeeded or failed; it carries no result. If the
// watch is destroyed before the answer arrives, the completion is dropped.
void SplitWatch::refreshSplits(const std::vector<std::string>& symbols, Completion completion) {
    const WallTime now = clock().now();
    // The set removes repeats, so tqqq and TQQQ in one call are asked for once.
    std::set<std::string> due;
    for (const auto& raw : symbols) {
        std::string symbol = platform::upperCasedSymbol(raw);
        // Only a well-formed ticker may become part of a request.
        if (platform::symbolProblem(symbol)) continue;
        if (needsRefresh(symbol, now)) due.insert(std::move(symbol));
    }
    if (due.empty()) {
        if (completion) completion();
        return;
    }
    const AlpacaCredentialsGetter getter =
        env_.credentials ? env_.credentials : alpacaCredentialsGetter();
    std::optional<AlpacaKeyPair> credentials = getter ? getter() : std::nullopt;
    // Missing keys are no error: lastError_ stays as it was and the symbols remain due.
    if (!credentials || credentials->keyID.empty() || credentials->secretKey.empty()) {
        if (completion) completion();
        return;
    }
    // Symbols asked for during a fetch are gathered and go through refreshSplits again when it
    // ends, which leaves out those that have just become fresh.
    if (inFlight_) {
        pendingSymbols_.insert(due.begin(), due.end());
        if (completion) pendingCompletions_.push_back(std::move(completion));
        return;
    }
    inFlight_ = true;
    std::vector<std::string> sorted(due.begin(), due.end());  // a set iterates in text order
    // The worker gets its own copies of the settings and keys, so it reads no member that the main
    // thread could change meanwhile.
    SplitFetchConfig config{env_.http, env_.baseUrl, &clock(), env_.pause,
                            env_.stallSeconds.value_or(kStallSeconds)};
    // The worker only passes this pointer along. It is tested on the main thread, and is null
    // there if the watch has gone.
    QPointer<SplitWatch> self(this);
    queue_.async([self, sorted, credentials = *credentials, config, now,
                  completion = std::move(completion)]() mutable {
        SplitFetchResult result = fetchCorporateActionSplits(sorted, credentials, config);
        platform::postToMain([self, result = std::move(result), sorted = std::move(sorted), now,
                              completion = std::move(completion)]() mutable {
            if (self) self->applyFetchResult(std::move(result), sorted, now, std::move(completion));
        });
    });
}

// Ends a fetch on the main thread in a fixed order: the result is applied, then the completion of
// this fetch runs, then those that waited, either directly or after one more refresh.
void SplitWatch::applyFetchResult(SplitFetchResult result, const std::vector<std::string>& symbols,
                                  WallTime requestTime, Completion completion) {
    // Must come first: a completion or the follow-up below may call refreshSplits, which would
    // otherwise only queue the symbols behind a fetch that is already over.
    inFlight_ = false;
    if (!result.ok()) {
        const std::string text = result.error().description();
        lastFetchError_ = result.error();
        setLastError(text);
        printLine("⚠️ Split check failed: " + text);
        // The calls that waited for this fetch take its failure: asking a service that has
        // just failed again at once would make them wait twice (a Run All behind the start-up
        // check). What they asked for stays due for the next refresh.
        pendingSymbols_.clear();
    } else {
        lastFetchError_.reset();
        std::map<std::string, std::vector<StockSplit>> grouped;
        for (auto& s : result.value()) grouped[s.symbol].push_back(std::move(s));
        // Starts from the current lists, so symbols outside this request keep theirs.
        SplitsBySymbol next = splitsBySymbol_;
        // Walks the requested symbols, not the answered ones. A symbol without splits thus gets an
        // empty list and a fetch time, instead of keeping outdated splits and being asked for
        // again at every refresh.
        for (const auto& symbol : symbols) {
            auto it = grouped.find(symbol);
            std::vector<StockSplit> list =
                it != grouped.end() ? std::move(it->second) : std::vector<StockSplit>{};
            // The replay table expects ascending ex-dates, and text comparison gives that order
            // for year-month-day dates. Splits of the same date keep the order in which they
            // arrived.
            std::stable_sort(
                list.begin(), list.end(),
                [](const StockSplit& a, const StockSplit& b) { return a.exDate < b.exDate; });
            next[symbol] = std::move(list);
            // Freshness counts from the moment of the request, so a slow answer does not extend
            // it.
            fetchedAt_[symbol] = requestTime;
        }
        // Comes before the save and the alerts, because both read the lists it installs.
        assignSplits(std::move(next));
        setLastError(std::nullopt);
        saveCache();
        alertNewSplits(symbols);
    }
    if (completion) completion();
    std::vector<Completion> waiting;
    // Emptied before the waiting calls run, so that one of them can start another refresh without
    // changing the list being walked.
    waiting.swap(pendingCompletions_);
    if (!pendingSymbols_.empty()) {
        std::vector<std::string> again(pendingSymbols_.begin(), pendingSymbols_.end());
        pendingSymbols_.clear();
        // Freshness is tested again: if the waiting call asked for TQQQ and this fetch has just
        // covered it, nothing is due and the waiting completions run without another request.
        refreshSplits(again, [waiting = std::move(waiting)] {
            for (const auto& c : waiting) c();
        });
    } else {
        for (const auto& c : waiting) c();
    }
}

void SplitWatch::assignSplits(SplitsBySymbol splits) {
    splitsBySymbol_ = std::move(splits);
    // Built before the lock is taken, so replay threads wait for a pointer swap at most and not
    // for the construction.
    auto table = std::make_shared<const SplitReplayTable>(splitsBySymbol_);
    {
        static std::atomic<std::uint64_t> nextVersion{1};  // unique across instances
        std::lock_guard lock(replayLock_);
        replayTable_ = std::move(table);
        replayTableVersion_ = nextVersion.fetch_add(1, std::memory_order_relaxed);
        // Pairs with the acquire load in replaySplitFactor. A thread that sees this number and
        // then takes the lock finds this table or a later one.
        replayVersion_.store(replayTableVersion_, std::memory_order_release);
    }
    // Emitted after the lock is released, so a connected slot may call replaySplitFactor without
    // blocking on a mutex its own thread holds.
    Q_EMIT splitsBySymbolChanged();
}

double SplitWatch::replaySplitFactor(std::string_view symbol, double unixSeconds) const {
    // Per thread: the last snapshot read and its version. Versions are unique across all
    // watches, so a matching version always means this watch's current snapshot. The plain
    // pair is read on every call; the owning pointer only keeps the snapshot alive and is
    // touched only when the version moves.
    struct Cached {
        std::uint64_t version;
        const SplitReplayTable* table;
    };
    static thread_local Cached cached{0, nullptr};
    static thread_local std::shared_ptr<const SplitReplayTable> keepAlive;
    const std::uint64_t version = replayVersion_.load(std::memory_order_acquire);
    if (cached.version != version || cached.table == nullptr) {
        std::lock_guard lock(replayLock_);
        // Table and version are copied together under the lock, so the cached number belongs to
        // the cached table even if another was published since the load above. The thread keeps
        // its last table alive until it next sees a change.
        keepAlive = replayTable_;
        cached = {replayTableVersion_, keepAlive.get()};
    }
    if (cached.table->symbolCount() == 0) return 1.0;
    SplitReplayTable::SymbolKey key;
    if (!SplitReplayTable::makeKey(symbol, key)) return 1.0;
    return cached.table->factor(key, unixSeconds);
}

namespace {
// Both bounds are inclusive, and the first match in list order wins, which is the earliest ex-date
// in a list sorted by applyFetchResult. Splits whose offset cannot be computed are passed over,
// and an unknown symbol or unusable time gives nothing.
std::optional<StockSplit> firstWithOffset(const SplitsBySymbol& splits, std::string_view symbol,
                                          double unixSeconds, std::int64_t low, std::int64_t high) {
    const auto it = splits.find(platform::upperCasedSymbol(symbol));
    const auto seconds = wholeSeconds(unixSeconds);
    if (it == splits.end() || !seconds) return std::nullopt;
    for (const auto& s : it->second) {
        const auto offset = splitDayOffset(*seconds, s.exDate);
        if (offset && *offset >= low && *offset <= high) return s;
    }
    return std::nullopt;
}
}  // namespace

std::optional<StockSplit> SplitWatch::splitNearEntry(std::string_view symbol,
                                                     double unixSeconds) const {
    return firstWithOffset(splitsBySymbol_, symbol, unixSeconds, -3, 1);
}

std::optional<StockSplit> SplitWatch::splitNearDate(std::string_view symbol,
                                                    double unixSeconds) const {
    // This range contains the -3 to 1 of splitNearEntry, so whenever that finds a split this does
    // too, though perhaps one earlier in the list.
    return firstWithOffset(splitsBySymbol_, symbol, unixSeconds, -30, 2);
}

std::vector<StockSplit> SplitWatch::reverseSplitsInWindow(std::string_view symbol,
                                                          int months) const {
    const auto it = splitsBySymbol_.find(platform::upperCasedSymbol(symbol));
    if (it == splitsBySymbol_.end()) return {};
    const double now = unixSecondsOf(clock().now());
    const auto nowWhole = wholeSeconds(now);
    if (!nowWhole) return {};
    // Months on the user's own calendar, not New York's.
    const auto windowStart = platform::LocalCalendar::addingMonths(*nowWhole, -months);
    if (!windowStart) return {};
    // The calendar step works on whole seconds, so the fraction that flooring removed is added
    // back. At a time ending in .25 the window also starts at .25.
    const double startSeconds =
        static_cast<double>(*windowStart) + (now - static_cast<double>(*nowWhole));
    std::vector<StockSplit> out;
    for (const auto& s : it->second) {
        if (!s.isReverse()) continue;
        const auto day = splitDayNumber(s.exDate);
        if (!day) continue;
        const auto c = platform::civilFromDays(*day);
        const auto exStart =
            static_cast<double>(platform::NewYorkTime::fromLocal(c.year, c.month, c.day, 0, 0));
        // Both ends count, and the ex-date counts from its New York midnight. A reverse split
        // whose day has not begun there is therefore left out.
        if (exStart >= startSeconds && exStart <= now) out.push_back(s);
    }
    return out;
}

// Logs a nearby split once and remembers it in the defaults under symbol and ex-date, so later
// checks and launches stay quiet. The rates are not part of the key, so a changed ratio for the
// same day is not logged again.
void SplitWatch::alertNewSplits(const std::vector<std::string>& symbols) {
    auto& store = defaults();
    const auto stored = store.stringList(kAlertedKey).value_or(std::vector<std::string>{});
    std::set<std::string> alerted(stored.begin(), stored.end());
    const double now = unixSecondsOf(clock().now());
    for (const auto& symbol : symbols) {
        const auto split = splitNearDate(symbol, now);
        if (!split) continue;
        const std::string key = split->symbol + "-" + split->exDate;
        if (!alerted.insert(key).second) continue;
        printLine(std::string("⚠️ ") + (split->isReverse() ? "Reverse split" : "Split") + " " +
                  split->symbol + " " + splitRatioText(split->oldRate, split->newRate) + " on " +
                  split->exDate);
    }
    // Writes back the earlier keys together with the new ones; none is dropped when its split has
    // passed.
    store.set(kAlertedKey, json(std::vector<std::string>(alerted.begin(), alerted.end())));
}

// ---- Timer -------------------------------------------------------------------------------

void SplitWatch::start() {
    QPointer<SplitWatch> self(this);
    platform::postToMain([self] {
        if (!self) return;
        self->refreshSplits(self->watchlistSymbols());
        // A second start() replaces the pending recheck instead of running another beside it.
        self->timer_.cancel();
        self->scheduleRecheck();
    });
}

void SplitWatch::scheduleRecheck() {
    QPointer<SplitWatch> self(this);
    const auto period = std::chrono::duration_cast<platform::Duration>(
        std::chrono::duration<double>(kFreshSeconds));
    // Each firing schedules the next one, and the handle is stored so that start() and the
    // destructor can cancel whichever is pending.
    timer_ = clock().scheduleOnMain(period, [self] {
        if (!self) return;
        self->scheduleRecheck();
        self->refreshSplits(self->watchlistSymbols());
    });
}

// ---- Cache file --------------------------------------------------------------------------

std::filesystem::path SplitWatch::cacheFile() const {
    // A folder given by the environment is used directly, without the subfolders of the default
    // place. An empty path, returned when there is no data folder, means no cache file: loading is
    // skipped and saving reports it.
    if (env_.cacheFolder) return *env_.cacheFolder / "splits.json";
    const auto data = platform::xdgDataHome();
    if (!data) return {};
    return *data / platform::applicationFolderName() / "SplitCache" / "splits.json";
}

// Takes the file whole or not at all: one malformed entry returns before any member has changed.
// The symbols then have no fetch time, so the next refresh asks for them again.
void SplitWatch::loadCache() {
    const auto path = cacheFile();
    if (path.empty()) return;
    // A few splits per watchlist symbol; far less than this bound.
    constexpr std::uint64_t kMaximumCacheFileBytes = std::uint64_t{16} << 20;
    const auto text = platform::readOutsideFile(path, kMaximumCacheFileBytes, "The split cache",
                                                "; splits are fetched again")
                          .text;
    if (!text) return;
    const json doc = platform::parseOutsideJson(*text);
    if (doc.is_discarded() || !doc.is_object()) return;
    const auto fetched = doc.find("fetchedAt");
    const auto splits = doc.find("splits");
    if (fetched == doc.end() || !fetched->is_object() || splits == doc.end() ||
        !splits->is_object())
        return;
    std::map<std::string, WallTime> fetchedAt;
    for (const auto& [symbol, value] : fetched->items()) {
        if (!value.is_number()) return;
        fetchedAt[symbol] = wallTimeOf(value.get<double>() + kReferenceDateOffset);
    }
    SplitsBySymbol loaded;
    for (const auto& [symbol, list] : splits->items()) {
        if (!list.is_array()) return;
        // Creates the entry even for an empty list, so a symbol known to have no splits is
        // restored as such.
        auto& out = loaded[symbol];
        for (const auto& e : list) {
            if (!e.is_object()) return;
            const auto sym = e.find("symbol");
            const auto ex = e.find("exDate");
            const auto o = e.find("oldRate");
            const auto n = e.find("newRate");
            if (sym == e.end() || !sym->is_string() || ex == e.end() || !ex->is_string() ||
                o == e.end() || !o->is_number() || n == e.end() || !n->is_number())
                return;
            // The rates are not checked for range here; SplitReplayTable leaves out those that are
            // not finite and above zero.
            out.push_back({sym->get<std::string>(), ex->get<std::string>(), o->get<double>(),
                           n->get<double>()});
        }
    }
    // Both maps are built in locals and installed only here, after the last check has passed.
    fetchedAt_ = std::move(fetchedAt);
    assignSplits(std::move(loaded));
}

// Each failure is thrown to the one handler below, which logs it and returns. The splits in memory
// stay in use, and the next successful fetch tries to save again.
void SplitWatch::saveCache() {
    std::string error;
    try {
        const auto path = cacheFile();
        if (path.empty()) throw std::runtime_error("There is no application folder.");
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) throw std::runtime_error(ec.message());
        // An explicit object, since a default json value is null. With no symbols the file then
        // holds {}, which loadCache requires.
        json fetched = json::object();
        for (const auto& [symbol, at] : fetchedAt_)
            fetched[symbol] = unixSecondsOf(at) - kReferenceDateOffset;
        json splits = json::object();
        for (const auto& [symbol, list] : splitsBySymbol_) {
            // For the same reason a symbol without splits is written as []; a null here would make
            // loadCache refuse the whole file.
            json arr = json::array();
            for (const auto& s : list)
                arr.push_back({{"symbol", s.symbol},
                               {"exDate", s.exDate},
                               {"oldRate", s.oldRate},
                               {"newRate", s.newRate}});
            splits[symbol] = std::move(arr);
        }
        const json doc = {{"fetchedAt", std::move(fetched)}, {"splits", std::move(splits)}};
        // dump() throws on text that is not valid UTF-8, and that exception derives from
        // std::exception, so the handler below reports it like a failed write.
        if (!platform::writeFileAtomically(path, doc.dump(), &error))
            throw std::runtime_error(error);
    } catch (const std::exception& e) {
        printLine(std::string("⚠️ Split cache save failed: ") + e.what());
    }
}

}  // namespace quillex::marketdata
