/*
 * Converts compounding steps and snapshots to JSON objects and back. Decoding goes through typed
 * field readers that tell an absent key from a bad one; the two decoders then decide which absent
 * keys are errors and which get a default. The snapshot decoder hands each array item to the step
 * decoder and can rebuild two totals from the decoded steps. Dates pass through one fixed text
 * form in both directions, so a round trip keeps whole seconds only.
 */
#include "capital/CompoundingJson.h"

#include <cmath>
#include <cstdio>

#include "capital/CompoundingPeriodKey.h"
#include "platform/CivilCalendar.h"

namespace quillex::capital {

namespace {

using nlohmann::json;
using platform::failure;
using Error = std::string;

// Integers beyond this are not exact in a double; the JSON reader gives them as integers.
constexpr double kExactIntegerLimit = 9007199254740992.0;

// Does no bounds check: the caller must know that from + count lies within the text. Signs and
// spaces are refused like other non-digits, and after a false return `out` may hold the digits
// read so far.
bool readDigits(std::string_view text, std::size_t from, std::size_t count, int& out) {
    out = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

Error missing(std::string_view key) {
    return "missing key \"" + std::string(key) + "\"";
}
Error malformed(std::string_view key) {
    return "malformed value of \"" + std::string(key) + "\"";
}

// Reads a key: nothing when absent, an error when present with the wrong type.
template <typename T>
using Field = platform::Result<std::optional<T>, Error>;

// Has three outcomes: an empty optional for an absent key, the number, or an error. An explicit
// null counts as malformed, not as absent.
Field<std::int64_t> intField(const json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end()) return std::optional<std::int64_t>{};
    if (it->is_number_integer()) {
        // Checked before the signed read below, where a larger unsigned value would wrap to a
        // negative amount.
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > INT64_MAX)
            return failure(malformed(key));
        return std::optional<std::int64_t>{it->get<std::int64_t>()};
    }
    if (it->is_number_float()) {
        const double v = it->get<double>();
        // Takes a float that holds a whole number, so 50000.0 reads as 50000 while 0.5 falls
        // through to the error. The limit also keeps the cast within the 64-bit range.
        if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) <= kExactIntegerLimit)
            return std::optional<std::int64_t>{static_cast<std::int64_t>(v)};
    }
    return failure(malformed(key));
}

// Takes integers as well as floats, so a total stored as 1500 reads as 1500.0.
Field<double> doubleField(const json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end()) return std::optional<double>{};
    if (!it->is_number()) return failure(malformed(key));
    return std::optional<double>{it->get<double>()};
}

// Only a text that parseRunLogDate accepts will do; a plain number of seconds is malformed here.
Field<double> dateField(const json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end()) return std::optional<double>{};
    if (!it->is_string()) return failure(malformed(key));
    const auto time = parseRunLogDate(it->get_ref<const std::string&>());
    if (!time) return failure(malformed(key));
    return std::optional<double>{*time};
}

// An unknown raw text is an error and not a reason to use a default, so the callers' defaults
// apply only when the key is absent. `fromRaw` must return something that tests false for an
// unknown text and otherwise dereferences to the value.
template <typename Enum, typename FromRaw>
Field<Enum> enumField(const json& object, std::string_view key, FromRaw fromRaw) {
    const auto it = object.find(key);
    if (it == object.end()) return std::optional<Enum>{};
    if (!it->is_string()) return failure(malformed(key));
    const auto value = fromRaw(it->get_ref<const std::string&>());
    if (!value) return failure(malformed(key));
    return std::optional<Enum>{*value};
}

}  // namespace

// Works in UTC on the floored whole second: 1704205800.9 gives "2024-01-02T14:30:00Z". A
// non-finite time becomes 0 in wholeSecondsOf and so prints as the start of 1970.
std::string runLogDateText(double time) {
    const std::int64_t seconds = wholeSecondsOf(time);
    const auto [day, second] = platform::splitDays(seconds);
    const platform::CivilDate d = platform::civilFromDays(day);
    // Wider than the usual 20 characters because %04d is only a minimum width: a time held at
    // 10^15 s has a year of eight digits.
    char buf[48];
    // The second of the day splits into clock fields: 52200 gives 14 hours, 870 % 60 = 30 minutes
    // and 0 seconds.
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", d.year, d.month, d.day,
                  static_cast<int>(second / 3600), static_cast<int>(second / 60 % 60),
                  static_cast<int>(second % 60));
    return buf;
}

// The exact length is tested first, which makes the fixed indexes here and the readDigits calls
// below stay inside the text.
std::optional<double> parseRunLogDate(std::string_view text) {
    // yyyy-MM-ddTHH:mm:ssZ
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, 0, 4, year) || !readDigits(text, 5, 2, month) ||
        !readDigits(text, 8, 2, day) || !readDigits(text, 11, 2, hour) ||
        !readDigits(text, 14, 2, minute) || !readDigits(text, 17, 2, second))
        return std::nullopt;
    // The month is tested before daysInMonth is asked about it, so that call gets 1 to 12 only.
    // The day is held to its own month, which refuses 2023-02-29, and a leap second written as :60
    // is refused too.
    if (month < 1 || month > 12 || day < 1 ||
        day > static_cast<int>(platform::daysInMonth(year, static_cast<unsigned>(month))) ||
        hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const std::int64_t days =
        platform::daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // `days` is 64-bit, so the product is formed in 64 bits before the small clock parts are
    // added.
    return static_cast<double>(days * platform::kSecondsPerDay + hour * 3600 + minute * 60 +
                               second);
}

// The keys must match those read in compoundCapStepFromJson; the amounts stay integers, and the
// timestamp goes out as date text.
json toJson(const CompoundCapStep& step) {
    json out = json::object();
    out["timestamp"] = runLogDateText(step.timestamp);
    out["capitalLimitUSD"] = step.capitalLimitUSD;
    out["tradeNotionalUSD"] = step.tradeNotionalUSD;
    out["profitReinvestedUSD"] = step.profitReinvestedUSD;
    out["afterTaxReinvestedUSD"] = step.afterTaxReinvestedUSD;
    out["taxPaidUSD"] = step.taxPaidUSD;
    out["cashWithdrawnUSD"] = step.cashWithdrawnUSD;
    return out;
}

// Enumerations are written as the raw texts that the matching FromRawValue functions read back in
// compoundingSnapshotFromJson.
json toJson(const BacktestCompoundingSnapshot& s) {
    json out = json::object();
    out["period"] = std::string(settings::rawValue(s.period));
    out["taxMode"] = std::string(settings::rawValue(s.taxMode));
    out["allocation"] = std::string(settings::rawValue(s.allocation));
    out["initialCapitalLimitUSD"] = s.initialCapitalLimitUSD;
    out["finalCapitalLimitUSD"] = s.finalCapitalLimitUSD;
    out["initialTradeNotionalUSD"] = s.initialTradeNotionalUSD;
    out["finalTradeNotionalUSD"] = s.finalTradeNotionalUSD;
    out["compoundStepCount"] = s.compoundStepCount;
    out["totalProfitReinvested"] = s.totalProfitReinvested;
    out["totalAfterTaxReinvested"] = s.totalAfterTaxReinvested;
    // Created as an array so that a run without steps writes [] and not null, which the decoder
    // would refuse.
    json steps = json::array();
    for (const auto& step : s.steps) steps.push_back(toJson(step));
    out["steps"] = std::move(steps);
    out["aggressionPercent"] = s.aggressionPercent;
    out["totalCashWithdrawn"] = s.totalCashWithdrawn;
    out["totalTaxPaid"] = s.totalTaxPaid;
    return out;
}

// Evaluates a field reader once, returns its error from the enclosing function, or else names the
// optional it holds. `var` is a reference into `varField`, which lives until the enclosing scope
// ends. It expands to several statements, so it cannot be the body of an if without braces.
#define QX_READ(var, expr)                                          \
    auto var##Field = (expr);                                       \
    if (!var##Field) return failure(std::move(var##Field).error()); \
    const auto& var = var##Field.value()

// Reads all fields before testing for absent ones, so a malformed value is reported ahead of a
// missing key.
platform::Result<CompoundCapStep, std::string> compoundCapStepFromJson(const json& in) {
    if (!in.is_object()) return failure(Error("a step is not an object"));
    QX_READ(timestamp, dateField(in, "timestamp"));
    QX_READ(cap, intField(in, "capitalLimitUSD"));
    QX_READ(notional, intField(in, "tradeNotionalUSD"));
    QX_READ(reinvested, intField(in, "profitReinvestedUSD"));
    QX_READ(afterTax, intField(in, "afterTaxReinvestedUSD"));
    QX_READ(tax, intField(in, "taxPaidUSD"));
    QX_READ(cash, intField(in, "cashWithdrawnUSD"));
    // These four keys have no default. Each name here is the optional itself, so a stored 0 passes
    // and only an absent key fails.
    if (!timestamp) return failure(missing("timestamp"));
    if (!cap) return failure(missing("capitalLimitUSD"));
    if (!notional) return failure(missing("tradeNotionalUSD"));
    if (!reinvested) return failure(missing("profitReinvestedUSD"));
    // The values follow the member order of CompoundCapStep; swapping two amounts would still
    // compile. Without the later keys no tax or withdrawal is assumed, so a step with 1500
    // reinvested gets a cap change of 1500, tax 0 and cash 0.
    return CompoundCapStep{*timestamp,
                           *cap,
                           *notional,
                           *reinvested,
                           afterTax.value_or(*reinvested),
                           tax.value_or(0),
                           cash.value_or(0)};
}

// Stops at the first error and returns no partial snapshot. Scalar fields are read first, then
// required keys are tested, then the steps are decoded.
platform::Result<BacktestCompoundingSnapshot, std::string> compoundingSnapshotFromJson(
    const json& in) {
    using namespace settings;
    if (!in.is_object()) return failure(Error("the compounding block is not an object"));
    QX_READ(period, enumField<BacktestCompoundingPeriod>(in, "period",
                                                         backtestCompoundingPeriodFromRawValue));
    QX_READ(taxMode,
            enumField<BacktestCompoundTaxMode>(in, "taxMode", backtestCompoundTaxModeFromRawValue));
    QX_READ(allocation, enumField<BacktestCompoundingAllocation>(
                            in, "allocation", backtestCompoundingAllocationFromRawValue));
    QX_READ(initialCap, intField(in, "initialCapitalLimitUSD"));
    QX_READ(finalCap, intField(in, "finalCapitalLimitUSD"));
    QX_READ(initialNotional, intField(in, "initialTradeNotionalUSD"));
    QX_READ(finalNotional, intField(in, "finalTradeNotionalUSD"));
    QX_READ(stepCount, intField(in, "compoundStepCount"));
    QX_READ(reinvested, doubleField(in, "totalProfitReinvested"));
    QX_READ(afterTax, doubleField(in, "totalAfterTaxReinvested"));
    QX_READ(aggression, intField(in, "aggressionPercent"));
    QX_READ(cash, doubleField(in, "totalCashWithdrawn"));
    QX_READ(tax, doubleField(in, "totalTaxPaid"));
    if (!period) return failure(missing("period"));
    if (!initialCap) return failure(missing("initialCapitalLimitUSD"));
    if (!finalCap) return failure(missing("finalCapitalLimitUSD"));
    if (!initialNotional) return failure(missing("initialTradeNotionalUSD"));
    if (!finalNotional) return failure(missing("finalTradeNotionalUSD"));
    if (!stepCount) return failure(missing("compoundStepCount"));
    if (!reinvested) return failure(missing("totalProfitReinvested"));
    const auto stepsIt = in.find("steps");
    if (stepsIt == in.end()) return failure(missing("steps"));
    if (!stepsIt->is_array()) return failure(malformed("steps"));

    BacktestCompoundingSnapshot s;
    for (const json& item : *stepsIt) {
        auto step = compoundCapStepFromJson(item);
        // One bad step fails the whole snapshot; the prefix shows that the key named in the
        // message belongs to a step, as in: steps: missing key "timestamp".
        if (!step) return failure("steps: " + step.error());
        s.steps.push_back(step.value());
    }
    s.period = *period;
    // An absent tax mode or allocation takes the same value as the struct's own default; keep the
    // two in agreement.
    s.taxMode = taxMode.value_or(BacktestCompoundTaxMode::off);
    s.allocation = allocation.value_or(BacktestCompoundingAllocation::sharedEqual);
    s.initialCapitalLimitUSD = *initialCap;
    s.finalCapitalLimitUSD = *finalCap;
    s.initialTradeNotionalUSD = *initialNotional;
    s.finalTradeNotionalUSD = *finalNotional;
    s.compoundStepCount = *stepCount;
    s.totalProfitReinvested = *reinvested;
    // Without a stored after-tax total, the full reinvested profit stands in for it, as it does
    // for a single step.
    s.totalAfterTaxReinvested = afterTax.value_or(*reinvested);
    s.aggressionPercent = aggression.value_or(100);
    // A stored total wins because it keeps its fraction. Otherwise it is summed from the steps'
    // whole dollars, so steps of 200 and 300 give 500; this needs the steps decoded above, and a
    // step without the key adds 0.
    if (cash) {
        s.totalCashWithdrawn = *cash;
    } else {
        for (const auto& step : s.steps)
            s.totalCashWithdrawn += static_cast<double>(step.cashWithdrawnUSD);
    }
    // The same fallback for the tax, again in whole dollars.
    if (tax) {
        s.totalTaxPaid = *tax;
    } else {
        for (const auto& step : s.steps) s.totalTaxPaid += static_cast<double>(step.taxPaidUSD);
    }
    return s;
}

#undef QX_READ

}  // namespace quillex::capital
