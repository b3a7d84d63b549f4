/*
 * Builds the saved-runs list from a folder of run-log JSON files. A reload resolves the folder on
 * the calling thread, then scans on the serial queue, where unchanged files come from the
 * scanner's cache and the others are parsed from their heads. The sorted list is posted to the
 * main thread, which swaps it in and signals the change. The cache belongs to the scanner, which
 * each queued job shares, so a scan does not depend on the store still being alive.
 */
#include "runall/BacktestRunHistoryStore.h"

#include <QPointer>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/CivilCalendar.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "runall/RunLogFiles.h"
#include "runall/RunLogHeadReader.h"
#include "runall/RunLogSettingsDecoder.h"

namespace quillex::runall {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The pointer refers into the given object, so it holds only while that object lives unchanged. A
// key holding JSON null still yields a pointer; the type checks in the readers below turn it down.
const json* member(const json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<double> finiteNumber(const json& object, const char* key) {
    const json* v = member(object, key);
    if (!v || !v->is_number()) return std::nullopt;
    const double d = v->get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// Accepts integers and floating-point numbers. A fraction is cut toward zero, so 12.9 reads as 12
// and -12.9 as -12.
std::optional<std::int64_t> wholeNumber(const json& object, const char* key) {
    const json* v = member(object, key);
    if (!v || !v->is_number()) return std::nullopt;
    if (v->is_number_integer()) {
        // An unsigned value above the signed maximum would wrap to a negative count when read as
        // int64, so it counts as absent.
        if (v->is_number_unsigned() &&
            v->get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return v->get<std::int64_t>();
    }
    const double d = v->get<double>();
    // The range check keeps the cast defined.
    if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

std::optional<bool> boolean(const json& object, const char* key) {
    const json* v = member(object, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<std::string> text(const json& object, const char* key) {
    const json* v = member(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// Reads exactly n decimal digits starting at position at. On a non-digit, out may already hold
// part of the number, so callers use it only after a true result.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// "yyyy-MM-ddTHH:mm:ss" followed by "Z" or "±HH:mm" (or "±HHmm").
std::optional<double> parseInternetDateTime(std::string_view s) {
    int year, month, day, hour, minute, second;
    // Twenty characters are the 19 of date and time plus at least one for the zone. The length
    // test comes first because the single-character checks after it index without a bounds check.
    if (s.size() < 20 || !digits(s, 0, 4, year) || s[4] != '-' || !digits(s, 5, 2, month) ||
        s[7] != '-' || !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') ||
        !digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
        !digits(s, 17, 2, second))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 ||
        day > static_cast<int>(platform::daysInMonth(year, static_cast<unsigned>(month))) ||
        hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    int offset = 0;
    // Whatever follows the seconds must be the zone, so fractional seconds such as ".123Z" are
    // refused.
    const auto zone = s.substr(19);
    if (zone == "Z" || zone == "z") {
        offset = 0;
    } else if (zone.size() == 6 || zone.size() == 5) {
        int oh, om;
        // The offset's minutes start at index 4 in "+05:30" and at index 3 in "+0530".
        const std::size_t minuteAt = zone.size() == 6 ? 4 : 3;
        if ((zone[0] != '+' && zone[0] != '-') || !digits(zone, 1, 2, oh) ||
            (zone.size() == 6 && zone[3] != ':') || !digits(zone, minuteAt, 2, om) || oh > 23 ||
            om > 59)
            return std::nullopt;
        offset = (zone[0] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    const auto days =
        platform::daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // The offset is subtracted to get UTC: "09:30:00-05:00" has offset -18000, so 18000 seconds
    // are added and the time becomes 14:30:00.
    return static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second - offset);
}

}  // namespace

// Only the head, "meta" and "portfolio" can make this return nothing. A bad single value falls
// back by itself, so one odd field does not drop the run from the list.
std::optional<BacktestRunHistoryEntry> BacktestRunHistoryStore::parseEntry(const fs::path& path) {
    auto head = readRunLogHead(path);
    if (!head) return std::nullopt;
    // With exceptions turned off, malformed text gives a discarded value, which the next line
    // checks.
    json document = json::parse(*head, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    const json* meta = member(document, "meta");
    const json* portfolio = member(document, "portfolio");
    if (!meta || !meta->is_object() || !portfolio || !portfolio->is_object()) return std::nullopt;
    // A log without a settings object is read as if the object were empty. It is static because
    // the reference below may bind to it.
    static const json kEmpty = json::object();
    const json* settingsBlock = member(document, "settings");
    const json& settings = settingsBlock && settingsBlock->is_object() ? *settingsBlock : kEmpty;

    BacktestRunHistoryEntry e;
    e.id = path.filename().string();
    e.jsonURL = path;
    e.textURL = fs::path(path).replace_extension("txt");
    if (auto saved = text(*meta, "savedAt"))
        e.savedAt = parseInternetDateTime(*saved).value_or(BacktestRunHistoryEntry::kDistantPast);
    e.kind = text(*meta, "kind").value_or("");
    e.cancelled = boolean(*meta, "cancelled").value_or(false);
    e.months = wholeNumber(*meta, "backtestMonths").value_or(0);
    e.symbolCount = wholeNumber(*meta, "symbolCount").value_or(0);
    e.cardCount = wholeNumber(*meta, "cardCount").value_or(0);
    e.returnPercent = finiteNumber(*portfolio, "capitalReturnPercent");
    e.netPnL = finiteNumber(*portfolio, "totalNetPnL").value_or(0);
    e.drawdownPercent = finiteNumber(*portfolio, "maxDrawdownPercent");
    e.drawdownIsMarkToMarket = boolean(*portfolio, "drawdownMarkToMarket").value_or(false);
    e.closedTradeDrawdownPercent = finiteNumber(*portfolio, "closedTradeMaxDrawdownPercent");
    e.worstOpenLoss = finiteNumber(*portfolio, "worstOpenLoss");
    e.closedTrades = wholeNumber(*portfolio, "closedTrades").value_or(0);
    e.winRate = finiteNumber(*portfolio, "winRate").value_or(0);
    e.forgone = wholeNumber(*portfolio, "forgoneCapitalLimit").value_or(0);
    e.pass1Trades = wholeNumber(*portfolio, "pass1ClosedTrades");
    e.pass1WinRate = finiteNumber(*portfolio, "pass1WinRate");
    e.modeSummary = text(settings, "modeSummary").value_or("");
    // The list is taken whole or not at all: a single element that is not a string leaves
    // timeframes empty.
    if (const json* frames = member(settings, "enabledGranularities");
        frames && frames->is_array() &&
        std::all_of(frames->begin(), frames->end(), [](const json& v) { return v.is_string(); })) {
        for (const auto& v : *frames) e.timeframes.push_back(v.get<std::string>());
    }
    e.minimumHold = text(settings, "minimumHold");
    e.hasUsableSettings = decodeRunLogSettings(document).has_value();
    return e;
}

// Runs on the queue, which is what lets the cache go without a lock.
std::vector<BacktestRunHistoryEntry> BacktestRunHistoryStore::Scanner::scan(
    const std::optional<fs::path>& folder) {
    std::vector<BacktestRunHistoryEntry> out;
    if (!folder) return out;
    for (auto& file : listRunLogFiles(*folder, "json")) {
        auto it = cache.find(file.name);
        // Both the time and the size must match; a change in either one causes a new parse.
        if (it != cache.end() && it->second.modified == file.modifiedNanoseconds &&
            it->second.size == file.size) {
            out.push_back(it->second.entry);
            continue;
        }
        // Counted before parsing, so files that yield no entry are included.
        parses.fetch_add(1, std::memory_order_relaxed);
        auto entry = parseEntry(file.path);
        // A failed parse is not cached, so the file is tried again on the next scan.
        if (!entry) continue;
        // The copy into the list has to come before the next line moves the entry into the cache.
        out.push_back(*entry);
        cache[file.name] = {file.modifiedNanoseconds, file.size, std::move(*entry)};
    }
    // Listed by name, so equal dates keep a fixed order.
    std::stable_sort(out.begin(), out.end(),
                     [](const BacktestRunHistoryEntry& a, const BacktestRunHistoryEntry& b) {
                         return a.savedAt > b.savedAt;
                     });
    return out;
}

BacktestRunHistoryStore::BacktestRunHistoryStore(std::function<std::optional<fs::path>()> folder,
                                                 QObject* parent)
    : QObject(parent),
      folder_(std::move(folder)),
      scanner_(std::make_shared<Scanner>()),
      queue_(std::make_unique<platform::SerialQueue>(kQueueLabel)) {
    // An empty function would throw when reload calls it, so it is replaced here once.
    if (!folder_) folder_ = [] { return runLogsFolder(); };
}

// Defined here because the header only forward-declares SerialQueue, and destroying the unique_ptr
// needs the complete type.
BacktestRunHistoryStore::~BacktestRunHistoryStore() = default;

// Never deleted, so no destructor runs during process exit.
BacktestRunHistoryStore& BacktestRunHistoryStore::shared() {
    static auto* store = new BacktestRunHistoryStore();
    return *store;
}

void BacktestRunHistoryStore::reload() {
    if (isLoading_) return;
    isLoading_ = true;
    Q_EMIT isLoadingChanged();
    // The job captures the scanner by shared pointer and the store by QPointer. The QPointer is
    // tested and used only in the main-thread part, where it is null if the store has been
    // destroyed meanwhile.
    queue_->async(
        [self = QPointer<BacktestRunHistoryStore>(this), scanner = scanner_, folder = folder_()] {
            auto list = scanner->scan(folder);
            platform::postToMain([self, list = std::move(list)]() mutable {
                if (!self) return;
                // The list is replaced before either signal, so handlers read the new entries.
                // isLoading_ is still true during entriesChanged, so a reload called directly from
                // such a handler is dropped.
                self->entries_ = std::move(list);
                Q_EMIT self->entriesChanged();
                self->isLoading_ = false;
                Q_EMIT self->isLoadingChanged();
            });
        });
}

std::uint64_t BacktestRunHistoryStore::parseCount() const {
    return scanner_->parses.load(std::memory_order_relaxed);
}

// The empty job runs after those queued earlier, as the queue is serial. The result reaches
// entries() through a separate post to the main thread, so returning from here does not mean the
// list has been replaced.
void BacktestRunHistoryStore::waitForScan() {
    queue_->sync([] {});
}

}  // namespace quillex::runall
