/*
 * Converts live activity between its JSON text and events in memory, and picks the file's name
 * from a stored setting. Decoding reads each object through a FieldReader, which remembers the
 * first failure so that one check covers all fields, and only then maps raw values to enums.
 * Encoding mirrors it with the same keys and the opposite date shift. Both report failure as an
 * empty optional.
 */
#include "session/LiveActivityFile.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/DefaultsStore.h"
#include "platform/OutsideJson.h"

namespace quillex::session {

using json = nlohmann::json;

namespace {
constexpr const char* kGatewayPortKey = "ibkr_gatewayPort";
constexpr std::int64_t kLiveGatewayPort = 4001;

// A value of the file after the type checks. `fail` is set when the whole file must go.
class FieldReader {
public:
    // Only a reference is kept, so the JSON object must outlive the reader.
    explicit FieldReader(const json& object) : object_(object) {}
    bool failed() const { return failed_; }

    // Failure is sticky: after one bad field this returns null even for a key that is present. The
    // value readers accept null and return a placeholder, so a caller can read every field first
    // and test failed() once.
    const json* required(const char* key) {
        const auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) failed_ = true;
        return failed_ ? nullptr : &*it;
    }
    // Absent and null both read as none.
    const json* optional(const char* key) {
        const auto it = object_.find(key);
        return it == object_.end() || it->is_null() ? nullptr : &*it;
    }

    double number(const json* v) {
        if (v == nullptr || !v->is_number()) return fail(0.0);
        return v->get<double>();
    }
    // A present value of the wrong type yields 0.0, not none, and marks the reader failed; the
    // result counts only once failed() is false.
    std::optional<double> optionalNumber(const char* key) {
        const json* v = optional(key);
        if (v == nullptr) return std::nullopt;
        return number(v);
    }
    std::string text(const json* v) {
        if (v == nullptr || !v->is_string()) return fail(std::string());
        return v->get<std::string>();
    }
    std::optional<std::string> optionalText(const char* key) {
        const json* v = optional(key);
        if (v == nullptr) return std::nullopt;
        return text(v);
    }
    bool boolean(const json* v) {
        if (v == nullptr || !v->is_boolean()) return fail(false);
        return v->get<bool>();
    }
    // A whole number; a number with a fraction or beyond 64 bits does not fit.
    std::int64_t integer(const json* v) {
        if (v == nullptr || !v->is_number()) return fail(std::int64_t{0});
        if (v->is_number_integer()) return v->get<std::int64_t>();
        if (v->is_number_unsigned()) return fail(std::int64_t{0});  // above the signed range
        const double d = v->get<double>();
        // 3.0 passes as 3 and 3.5 fails. The bounds lie just inside the signed 64-bit range, about
        // 9.22e18, so the cast below is defined; the negated test also rejects NaN.
        if (!(d >= -9.2e18 && d <= 9.2e18) || std::trunc(d) != d) return fail(std::int64_t{0});
        return static_cast<std::int64_t>(d);
    }
    platform::Uuid uuid(const json* v) {
        const std::string t = text(v);
        // Also true when an earlier field failed, since the flag covers the whole object.
        if (failed_) return {};
        const auto id = platform::Uuid::fromText(t);
        if (!id) return fail(platform::Uuid{});
        return *id;
    }

private:
    template <typename T>
    T fail(T value) {
        // Returns the placeholder so that a reader can record the failure and leave in one
        // statement.
        failed_ = true;
        return value;
    }
    const json& object_;
    bool failed_ = false;
};

double fromFileDate(double seconds) {
    // A stored 721692800 becomes 1700000000 in Unix seconds.
    return seconds + kFileDateOffsetSeconds;
}
double toFileDate(double unixSeconds) {
    return unixSeconds - kFileDateOffsetSeconds;
}
}  // namespace

std::optional<LiveActivitySnapshot> decodeLiveActivity(std::string_view text) {
    // Nested too deep counts as damaged, like text that does not parse.
    const json doc = platform::parseOutsideJson(text);
    // A bare array or number is valid JSON but has no keys to read, so it is refused too.
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    FieldReader root(doc);
    const double savedAt = root.number(root.required("savedAt"));
    const json* events = root.required("events");
    // The order matters: events is null after any failure, and testing failed() first keeps it
    // from being dereferenced.
    if (root.failed() || !events->is_array()) return std::nullopt;

    LiveActivitySnapshot snapshot;
    snapshot.savedAt = fromFileDate(savedAt);
    snapshot.events.reserve(events->size());
    for (const json& stored : *events) {
        if (!stored.is_object()) return std::nullopt;
        // A fresh reader per event, though one failed event still rejects the whole file below.
        FieldReader r(stored);
        TradeActivityEvent e;
        e.id = r.uuid(r.required("id"));
        e.time = fromFileDate(r.number(r.required("time")));
        e.symbol = r.text(r.required("symbol"));
        e.granularity = r.text(r.required("granularity"));
        const std::int64_t patternRaw = r.integer(r.required("patternRaw"));
        const std::string kind = r.text(r.required("kind"));
        e.isWin = r.boolean(r.required("isWin"));
        e.profit = r.optionalNumber("profit");
        e.entryTime = r.optionalNumber("entryTime");
        const auto reason = r.optionalText("forgoneReason");
        e.side = r.optionalText("side");
        // Fields read so far may hold placeholders, so this comes before any raw value is
        // interpreted.
        if (r.failed()) return std::nullopt;

        // Well typed but unknown values drop the one event, or only its reason.
        const auto pattern = signals::patternFromRawValue(patternRaw);
        const auto parsedKind = tradeKindFromRawValue(kind);
        if (!pattern || !parsedKind) continue;
        e.pattern = *pattern;
        e.kind = *parsedKind;
        if (reason) e.forgoneReason = forgoneReasonFromRawValue(*reason);
        // Still the file's own date until here; an absent entry time stays absent.
        if (e.entryTime) e.entryTime = fromFileDate(*e.entryTime);
        snapshot.events.push_back(std::move(e));
    }
    return snapshot;
}

std::optional<std::string> encodeLiveActivity(double savedAt,
                                              std::span<const TradeActivityEvent> events) {
    // An absent value counts as finite, because its key is simply left out.
    auto finite = [](std::optional<double> v) { return !v || std::isfinite(*v); };
    if (!std::isfinite(savedAt)) return std::nullopt;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& e : events) {
        // The JSON library writes NaN and infinity as null, which decoding would reject for "time"
        // and silently read as none for "profit". One such event therefore stops the whole
        // encoding.
        if (!std::isfinite(e.time) || !finite(e.profit) || !finite(e.entryTime))
            return std::nullopt;
        // The ordered JSON type keeps keys in insertion order, where the plain one would sort them
        // by name.
        nlohmann::ordered_json stored = {
            {"id", e.id.text()},
            {"time", toFileDate(e.time)},
            {"symbol", e.symbol},
            {"granularity", e.granularity},
            {"patternRaw", signals::rawValue(e.pattern)},
            {"kind", rawValue(e.kind)},
            {"isWin", e.isWin},
        };
        if (e.profit) stored["profit"] = *e.profit;
        if (e.entryTime) stored["entryTime"] = toFileDate(*e.entryTime);
        if (e.forgoneReason) stored["forgoneReason"] = rawValue(*e.forgoneReason);
        if (e.side) stored["side"] = *e.side;
        list.push_back(std::move(stored));
    }
    nlohmann::ordered_json doc = {{"savedAt", toFileDate(savedAt)}, {"events", std::move(list)}};
    try {
        // Without an indent the text is compact, and the default error handling throws on invalid
        // UTF-8 instead of replacing bytes.
        return doc.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a text that is not valid UTF-8
    }
}

std::string liveActivityFileName(const platform::DefaultsStore& defaults) {
    std::string name = "live_activity";
    // The port is read at each call, so a changed setting gives the other name from the next call
    // on.
    if (defaults.integer(kGatewayPortKey) == kLiveGatewayPort) name += "_live";
    return name + ".json";
}

}  // namespace quillex::session
