/*
 * Turns a run log payload into indented JSON text and hands it to a byte sink in large chunks.
 * encodeRunLog walks the top-level members in order and passes one Writer to a function per
 * record, which names its members one after another. The Writer buffers the text and keeps two
 * stacks: one for open brackets, which places commas and indentation, and one for key names, which
 * gives the path of a non-finite number. Begin and end calls must pair up, a key must be followed
 * by one value, and finish() must come last to send the remaining bytes.
 */
#include "runall/RunLogJsonEncoder.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "capital/CompoundingPeriodKey.h"
#include "platform/CivilCalendar.h"
#include "platform/NumberText.h"

namespace quillex::runall {
namespace {

constexpr std::size_t kFlushAt = std::size_t{1} << 20;  // hand the sink about 1 MiB at a time
// Bounds both stacks of the Writer. The deepest nesting written here is four brackets (root,
// compounding, steps, one step), with three path segments. open() indexes first_ without a bounds
// check, so raise this before adding a record that nests beyond nine brackets.
constexpr int kMaxDepth = 8;

// Writes the last two decimal digits, zero-padded: 7 gives "07", while 123 would give "23".
// Callers therefore pass values below 100.
void appendTwoDigits(std::string& out, unsigned value) {
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

// The length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // Checks the end of the text as well as the bit pattern, so a sequence cut off at the end
    // counts as invalid instead of being read past the view.
    const auto cont = [&](std::size_t k) {
        return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    // Lead bytes C0 and C1 are left out because they could only start an overlong form of an ASCII
    // character.
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        if (b0 == 0xE0 && b1 < 0xA0) return 0;  // overlong
        if (b0 == 0xED && b1 > 0x9F) return 0;  // surrogate
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        const auto b1 = static_cast<unsigned char>(s[i + 1]);
        if (b0 == 0xF0 && b1 < 0x90) return 0;  // overlong
        if (b0 == 0xF4 && b1 > 0x8F) return 0;  // above U+10FFFF
        return 4;
    }
    // Reached by stray continuation bytes and by lead bytes that UTF-8 does not use. ASCII would
    // land here too, but appendJsonString handles it before calling.
    return 0;
}

// One segment of the key path of the value being written.
struct PathSegment {
    // A view, not a copy, so the name must outlive the segment; the callers pass string literals.
    // It stays empty for an array element, which index identifies.
    std::string_view key;
    std::int64_t index = -1;  // array element when not negative
};

// Commas are written before a member, not after it, so a record can skip an optional member
// without knowing whether another follows. The root object has no path segment; named containers
// and object elements each push one.
class Writer {
public:
    // The size is checked only after an object element closes, so the buffer runs past kFlushAt by
    // the rest of that element. The extra 4096 bytes usually absorb this without a reallocation.
    explicit Writer(RunLogByteSink& sink) : sink_(sink) { buf_.reserve(kFlushAt + 4096); }

    void finish() {
        // Ends the document with a newline and sends what is left. There is no destructor that
        // flushes, so without this call the tail of the document would never reach the sink.
        buf_ += '\n';
        flush();
    }

    RunLogEncodeReport report;

    // ---- Containers ----------------------------------------------------------------------
    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    // A member key; the value follows.
    void key(std::string_view name) {
        // The name is copied without escaping, so it must hold no quote, backslash or control
        // character.
        separator();
        buf_ += '"';
        buf_.append(name);
        buf_ += "\" : ";
    }
    // An array element's start.
    void element() { separator(); }

    void beginObjectMember(std::string_view name) {
        key(name);
        // From here until the matching pop, a non-finite number inside is reported with this name
        // in front, as in "portfolio.winRate".
        push({name});
        beginObject();
    }
    void beginArrayMember(std::string_view name) {
        key(name);
        push({name});
        beginArray();
    }
    void endObjectMember() {
        endObject();
        pop();
    }
    void endArrayMember() {
        endArray();
        pop();
    }
    void beginObjectElement(std::int64_t index) {
        // The separator must come before the bracket: it belongs to the surrounding array's level,
        // and open() moves on to the new level.
        element();
        push({{}, index});
        beginObject();
    }
    void endObjectElement() {
        endObject();
        pop();
        // The one place where the buffer is sent before the end. Text already written is never
        // revisited, so cutting between two elements is fine; members outside object arrays simply
        // wait for the next element or for finish().
        if (buf_.size() >= kFlushAt) flush();
    }

    // ---- Members -------------------------------------------------------------------------
    void number(std::string_view name, double value) {
        key(name);
        // The key is already in the buffer when the value is tested, so some value has to follow
        // or the JSON would be broken.
        if (!std::isfinite(value)) {
            nonFinite(name);
            buf_ += '0';
            return;
        }
        platform::appendShortest(buf_, value);
    }
    void number(std::string_view name, const std::optional<double>& value) {
        if (!value) return;
        // Tested before the key is written. The member then leaves no trace, and the first-member
        // flag stays as it was, so no stray comma appears.
        if (!std::isfinite(*value)) return nonFinite(name);
        number(name, *value);
    }
    void integer(std::string_view name, std::int64_t value) {
        key(name);
        platform::appendInteger(buf_, value);
    }
    void integer(std::string_view name, const std::optional<std::int64_t>& value) {
        if (value) integer(name, *value);
    }
    void boolean(std::string_view name, bool value) {
        key(name);
        buf_ += value ? "true" : "false";
    }
    void boolean(std::string_view name, const std::optional<bool>& value) {
        if (value) boolean(name, *value);
    }
    void string(std::string_view name, std::string_view value) {
        key(name);
        appendJsonString(buf_, value);
    }
    void optionalString(std::string_view name, const std::optional<std::string>& value) {
        if (value) string(name, *value);
    }
    void date(std::string_view name, double value) {
        key(name);
        // Replaced before the text is made, because NaN and infinity have no whole second. The
        // member then carries the date text of time 0, and its path goes into the report.
        if (!std::isfinite(value)) {
            nonFinite(name);
            value = 0;
        }
        buf_ += '"';
        appendRunLogDate(buf_, value);
        buf_ += '"';
    }
    void date(std::string_view name, const std::optional<double>& value) {
        if (!value) return;
        if (!std::isfinite(*value)) return nonFinite(name);
        date(name, *value);
    }

    // Array elements of plain values.
    void stringElement(std::string_view value) {
        // No path segment is pushed for plain elements: strings and integers cannot be non-finite,
        // so their index is never needed in a report.
        element();
        appendJsonString(buf_, value);
    }
    void integerElement(std::int64_t value) {
        element();
        platform::appendInteger(buf_, value);
    }

private:
    void open(char bracket) {
        buf_ += bracket;
        ++depth_;
        // Slot 0 stays unused, since the root bracket already raises the depth to 1. The flag must
        // be set on each opening because an earlier sibling at the same depth has left it false.
        first_[static_cast<std::size_t>(depth_)] = true;
    }
    void close(char bracket) {
        // Read before the depth drops, as it belongs to the container being closed. An empty
        // container becomes "[]" or "{}" on one line; otherwise the bracket goes on its own line
        // at the parent's indentation.
        const bool empty = first_[static_cast<std::size_t>(depth_)];
        --depth_;
        if (!empty) {
            buf_ += '\n';
            indent();
        }
        buf_ += bracket;
    }
    void separator() {
        bool& first = first_[static_cast<std::size_t>(depth_)];
        buf_ += first ? "\n" : ",\n";
        first = false;
        indent();
    }
    void indent() { buf_.append(static_cast<std::size_t>(depth_) * 2, ' '); }
    void push(PathSegment segment) {
        // Segments past the limit are not stored but are still counted, so that pop() stays in
        // balance. A path reported from there would lack its deeper parts.
        if (pathDepth_ < kMaxDepth) path_[static_cast<std::size_t>(pathDepth_)] = segment;
        ++pathDepth_;
    }
    void pop() { --pathDepth_; }
    void flush() {
        // write() returns nothing, so a sink that can fail has to remember that itself. The buffer
        // normally keeps its capacity after clear() and is reused for the next chunk.
        sink_.write(buf_);
        buf_.clear();
    }
    // Joins the open segments and the member name. Inside the fourth step, the segments
    // compounding, steps and index 3 with the name timestamp give
    // "compounding.steps[3].timestamp": a dot goes before a name unless it is the first part, and
    // none before an index.
    void nonFinite(std::string_view name) {
        std::string p;
        for (int i = 0; i < pathDepth_ && i < kMaxDepth; ++i) {
            const PathSegment& s = path_[static_cast<std::size_t>(i)];
            if (s.index >= 0) {
                p += '[';
                platform::appendInteger(p, s.index);
                p += ']';
            } else {
                if (!p.empty()) p += '.';
                p.append(s.key);
            }
        }
        if (!p.empty()) p += '.';
        p.append(name);
        report.nonFiniteKeyPaths.push_back(std::move(p));
    }

    // Not owned; the sink must outlive the Writer.
    RunLogByteSink& sink_;
    std::string buf_;
    int depth_ = 0;
    // Indexed by depth_: true while the container at that depth has no member or element yet.
    std::array<bool, kMaxDepth + 2> first_{};
    std::array<PathSegment, kMaxDepth> path_{};
    int pathDepth_ = 0;
};

// Each record writes its members in byte order of their keys.

void writeCard(Writer& w, const BacktestRunLogCard& c) {
    // Nothing sorts the keys later, so a new member has to be placed by hand at its sorted
    // position, here and in the other write functions.
    w.integer("candleCount", c.candleCount);
    w.number("deployedAtEnd", c.deployedAtEnd);
    w.string("granularity", c.granularity);
    w.integer("losses", c.losses);
    w.number("maxDeployedPeak", c.maxDeployedPeak);
    w.number("netPnL", c.netPnL);
    w.integer("openPositionsAtEnd", c.openPositionsAtEnd);
    w.date("peakDeployedAt", c.peakDeployedAt);
    w.string("symbol", c.symbol);
    w.integer("totalTrades", c.totalTrades);
    w.number("unrealizedPnL", c.unrealizedPnL);
    w.number("winRate", c.winRate);
    w.integer("wins", c.wins);
}

void writeStep(Writer& w, const capital::CompoundCapStep& s) {
    w.integer("afterTaxReinvestedUSD", s.afterTaxReinvestedUSD);
    w.integer("capitalLimitUSD", s.capitalLimitUSD);
    w.integer("cashWithdrawnUSD", s.cashWithdrawnUSD);
    w.integer("profitReinvestedUSD", s.profitReinvestedUSD);
    w.integer("taxPaidUSD", s.taxPaidUSD);
    w.date("timestamp", s.timestamp);
    w.integer("tradeNotionalUSD", s.tradeNotionalUSD);
}

void writeCompounding(Writer& w, const capital::BacktestCompoundingSnapshot& c) {
    w.integer("aggressionPercent", c.aggressionPercent);
    w.string("allocation", settings::rawValue(c.allocation));
    w.integer("compoundStepCount", c.compoundStepCount);
    w.integer("finalCapitalLimitUSD", c.finalCapitalLimitUSD);
    w.integer("finalTradeNotionalUSD", c.finalTradeNotionalUSD);
    w.integer("initialCapitalLimitUSD", c.initialCapitalLimitUSD);
    w.integer("initialTradeNotionalUSD", c.initialTradeNotionalUSD);
    w.string("period", settings::rawValue(c.period));
    w.beginArrayMember("steps");
    // The index is used for reported paths and does not appear in the JSON.
    std::int64_t i = 0;
    for (const auto& step : c.steps) {
        w.beginObjectElement(i++);
        writeStep(w, step);
        w.endObjectElement();
    }
    w.endArrayMember();
    w.string("taxMode", settings::rawValue(c.taxMode));
    w.number("totalAfterTaxReinvested", c.totalAfterTaxReinvested);
    w.number("totalCashWithdrawn", c.totalCashWithdrawn);
    w.number("totalProfitReinvested", c.totalProfitReinvested);
    w.number("totalTaxPaid", c.totalTaxPaid);
}

void writeMeta(Writer& w, const BacktestRunLogMeta& m) {
    // Not everything the payload builder puts into the meta record is written; noHistoryCards and
    // madeOffline, for example, have no key here.
    w.string("accountMode", m.accountMode);
    w.integer("backtestMonths", m.backtestMonths);
    w.boolean("cancelled", m.cancelled);
    w.integer("cardCount", m.cardCount);
    w.integer("completedCards", m.completedCards);
    // Only when a card failed: a log without failures keeps its bytes.
    if (!m.failedCards.empty()) {
        w.beginArrayMember("failedCards");
        for (const auto& card : m.failedCards) w.stringElement(card);
        w.endArrayMember();
    }
    w.string("kind", m.kind);
    // Both keys appear together or not at all, and sit between "kind" and "savedAt" to keep the
    // key order.
    if (m.restoredRun) {
        w.string("restoredRunKind", m.restoredRun->kind);
        w.date("restoredRunSavedAt", m.restoredRun->savedAt);
    }
    w.date("savedAt", m.savedAt);
    w.integer("symbolCount", m.symbolCount);
    w.boolean("twoPassCapitalCap", m.twoPassCapitalCap);
}

// Whether a figure may be missing follows from its field type, which picks the Writer overload: an
// empty optional writes nothing, a plain value is always written.
void writePortfolio(Writer& w, const BacktestRunLogPortfolio& p) {
    w.integer("approvedOpenCount", p.approvedOpenCount);
    w.number("capitalReturnPercent", p.capitalReturnPercent);
    w.date("closedTradeMaxDrawdownAt", p.closedTradeMaxDrawdownAt);
    w.number("closedTradeMaxDrawdownDollars", p.closedTradeMaxDrawdownDollars);
    w.number("closedTradeMaxDrawdownPercent", p.closedTradeMaxDrawdownPercent);
    w.integer("closedTrades", p.closedTrades);
    w.number("compoundedCapitalReturnPercent", p.compoundedCapitalReturnPercent);
    w.number("discoveryPassPnL", p.discoveryPassPnL);
    w.number("discoveryPassReturnPercent", p.discoveryPassReturnPercent);
    w.boolean("drawdownMarkToMarket", p.drawdownMarkToMarket);
    w.number("equityCapitalBasis", p.equityCapitalBasis);
    w.integer("forgoneCapitalLimit", p.forgoneCapitalLimit);
    w.number("grossLoss", p.grossLoss);
    w.number("grossProfit", p.grossProfit);
    w.integer("markedPositions", p.markedPositions);
    w.date("maxDrawdownAt", p.maxDrawdownAt);
    w.number("maxDrawdownDollars", p.maxDrawdownDollars);
    w.number("maxDrawdownPercent", p.maxDrawdownPercent);
    w.number("pass1AverageHoldMinutes", p.pass1AverageHoldMinutes);
    w.integer("pass1ClosedTrades", p.pass1ClosedTrades);
    w.number("pass1WinRate", p.pass1WinRate);
    w.number("peakDeployed", p.peakDeployed);
    w.date("peakDeployedAt", p.peakDeployedAt);
    w.number("sumOfCardPeaks", p.sumOfCardPeaks);
    w.number("totalNetPnL", p.totalNetPnL);
    w.integer("totalPositions", p.totalPositions);
    w.date("troughAt", p.troughAt);
    w.number("troughEquity", p.troughEquity);
    w.number("troughPnL", p.troughPnL);
    w.number("troughReturnPercent", p.troughReturnPercent);
    w.number("winRate", p.winRate);
    w.number("worstOpenLoss", p.worstOpenLoss);
    w.date("worstOpenLossAt", p.worstOpenLossAt);
}

void writeSettings(Writer& w, const BacktestRunLogSettings& s) {
    w.boolean("allowShorts", s.allowShorts);
    // Byte order puts capitals before small letters: after the shared "backtestCompound", the T of
    // TaxMode (0x54) sorts before the i of ing (0x69).
    w.string("backtestCompoundTaxMode", settings::rawValue(s.backtestCompoundTaxMode));
    w.integer("backtestCompoundingAggressionPercent", s.backtestCompoundingAggressionPercent);
    w.string("backtestCompoundingAllocation", settings::rawValue(s.backtestCompoundingAllocation));
    w.string("backtestCompoundingPeriod", settings::rawValue(s.backtestCompoundingPeriod));
    w.boolean("capitalLimitEnabled", s.capitalLimitEnabled);
    w.integer("capitalLimitUSD", s.capitalLimitUSD);
    // The key is written even when the list is empty, giving "[]", unlike failedCards in the meta
    // record.
    w.beginArrayMember("enabledGranularities");
    for (const auto& g : s.enabledGranularities) w.stringElement(g);
    w.endArrayMember();
    w.beginArrayMember("enabledPatterns");
    for (const auto p : s.enabledPatterns) w.integerElement(p);
    w.endArrayMember();
    w.string("entrySpacing", settings::rawValue(s.entrySpacing));
    w.integer("holdExpiryMonths", s.holdExpiryMonths);
    w.boolean("holdUntilProfit", s.holdUntilProfit);
    w.number("longStopLossBase", s.longStopLossBase);
    w.number("longTakeProfitBase", s.longTakeProfitBase);
    w.integer("maxOpenPositionsPerCard", s.maxOpenPositionsPerCard);
    w.string("minimumHold", settings::rawValue(s.minimumHold));
    w.boolean("minimumHoldAllowsTakeProfit", s.minimumHoldAllowsTakeProfit);
    w.string("modeSummary", s.modeSummary);
    w.boolean("perCardBankrollEnabled", s.perCardBankrollEnabled);
    w.integer("perCardBankrollUSD", s.perCardBankrollUSD);
    w.boolean("restrictToBrokerCashEnabled", s.restrictToBrokerCashEnabled);
    w.number("rsiDownOffset", s.rsiDownOffset);
    w.number("rsiUpOffset", s.rsiUpOffset);
    w.integer("scaleInStepPercent", s.scaleInStepPercent);
    w.number("shortStopLossBase", s.shortStopLossBase);
    w.number("shortTakeProfitBase", s.shortTakeProfitBase);
    w.number("stoDownOffset", s.stoDownOffset);
    w.number("stoUpOffset", s.stoUpOffset);
    w.boolean("timeBasedExitEnabled", s.timeBasedExitEnabled);
    w.integer("timeExitCandles", s.timeExitCandles);
    w.integer("tradeNotionalUSD", s.tradeNotionalUSD);
    w.boolean("tradingHoursEnabled", s.tradingHoursEnabled);
    w.integer("tradingHoursEndMinutes", s.tradingHoursEndMinutes);
    w.integer("tradingHoursStartMinutes", s.tradingHoursStartMinutes);
    w.boolean("volumeFilterEnabled", s.volumeFilterEnabled);
    w.number("volumeMultiplier", s.volumeMultiplier);
    w.boolean("widenStopLoss", s.widenStopLoss);
}

void writeTradeEvent(Writer& w, const BacktestRunLogTradeEvent& e) {
    // When this is absent, granularity becomes the first member and gets a newline without a
    // comma.
    w.optionalString("forgoneReason", e.forgoneReason);
    w.string("granularity", e.granularity);
    w.boolean("isWin", e.isWin);
    w.string("kind", e.kind);
    w.integer("pattern", e.pattern);
    w.number("profit", e.profit);
    w.optionalString("side", e.side);
    w.string("symbol", e.symbol);
    w.date("time", e.time);
}

void writePoint(Writer& w, const BacktestRunLogDeploymentPoint& p) {
    w.number("deployed", p.deployed);
    w.date("timestamp", p.timestamp);
}

// Write is anything callable with the Writer and a record; it writes the members, while the
// braces, index and flush check are handled here. The trade events do not go through this, as they
// arrive by callback and not as a vector.
template <typename Record, typename Write>
void writeObjectArray(Writer& w, std::string_view name, const std::vector<Record>& items,
                      Write write) {
    w.beginArrayMember(name);
    std::int64_t i = 0;
    for (const auto& item : items) {
        w.beginObjectElement(i++);
        write(w, item);
        w.endObjectElement();
    }
    w.endArrayMember();
}

}  // namespace

void FileByteSink::write(std::string_view bytes) {
    // After a short write, later chunks are dropped, so the file ends at the failure instead of
    // continuing behind a gap. The file is neither flushed nor closed here; that is left to
    // whoever opened it.
    if (failed_ || bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
}

void appendRunLogDate(std::string& out, double time) {
    const std::int64_t seconds = capital::wholeSecondsOf(time);
    const auto [day, second] = platform::splitDays(seconds);
    // Events come in time order, so most share the day of the one before.
    thread_local std::int64_t cachedDay = std::numeric_limits<std::int64_t>::min();
    // Holds the date up to and including the "T". Being thread-local, the pair needs no lock, and
    // the starting day is a value no real day count reaches, so the first call on a thread fills
    // it.
    thread_local std::string cachedDate;
    if (day != cachedDay) {
        const platform::CivilDate d = platform::civilFromDays(day);
        cachedDate.clear();
        // Year 987 becomes "09" and "87", so "0987". Outside four digits the two-digit split would
        // lose digits (10000 / 100 is 100, written "00"), so the year is written as a plain
        // integer.
        if (d.year >= 0 && d.year <= 9999) {
            const auto y = static_cast<unsigned>(d.year);
            appendTwoDigits(cachedDate, y / 100);
            appendTwoDigits(cachedDate, y % 100);
        } else {
            platform::appendInteger(cachedDate, d.year);
        }
        cachedDate += '-';
        appendTwoDigits(cachedDate, d.month);
        cachedDate += '-';
        appendTwoDigits(cachedDate, d.day);
        cachedDate += 'T';
        cachedDay = day;
    }
    out += cachedDate;
    // Second of the day, split by division: 52200 gives 52200 / 3600 = 14, 870 % 60 = 30 and 52200
    // % 60 = 0, so "14:30:00".
    const auto s = static_cast<unsigned>(second);
    appendTwoDigits(out, s / 3600);
    out += ':';
    appendTwoDigits(out, s / 60 % 60);
    out += ':';
    appendTwoDigits(out, s % 60);
    out += 'Z';
}

// Copies runs of unchanged bytes in one append instead of byte by byte. plainFrom marks where the
// pending run starts and i where it ends; each escape or replacement first flushes the run and
// then restarts it behind the handled byte.
void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    std::size_t plainFrom = 0;
    const auto flushPlain = [&] { out.append(text.substr(plainFrom, i - plainFrom)); };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '/') {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t n = utf8SequenceLength(text, i);
            if (n > 0) {
                // A valid sequence stays part of the pending run and is copied unescaped.
                i += n;
                continue;
            }
            flushPlain();
            out += "\xEF\xBF\xBD";
            // Skips one byte, not the whole broken sequence: a text ending in E2 82 gets two
            // replacement characters, as the leftover 82 is invalid on its own.
            plainFrom = ++i;
            continue;
        }
        flushPlain();
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += "\\/";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
        plainFrom = ++i;
    }
    flushPlain();
    out += '"';
}

RunLogEncodeReport encodeRunLog(const BacktestRunLogPayload& payload, RunLogByteSink& sink) {
    Writer w(sink);
    w.beginObject();
    writeObjectArray(w, "cards", payload.cards, writeCard);
    if (payload.compounding) {
        w.beginObjectMember("compounding");
        writeCompounding(w, *payload.compounding);
        w.endObjectMember();
    }
    writeObjectArray(w, "deploymentTimeline", payload.deploymentTimeline, writePoint);
    w.beginObjectMember("meta");
    writeMeta(w, payload.meta);
    w.endObjectMember();
    w.beginObjectMember("portfolio");
    writePortfolio(w, payload.portfolio);
    w.endObjectMember();
    w.beginObjectMember("settings");
    writeSettings(w, payload.settings);
    w.endObjectMember();
    w.beginArrayMember("tradeEvents");
    std::int64_t index = 0;
    // Events are visited one at a time and go straight into the buffer, so the full list is never
    // held in its written form.
    payload.tradeEvents.forEach([&](const BacktestRunLogTradeEvent& event) {
        w.beginObjectElement(index++);
        writeTradeEvent(w, event);
        w.endObjectElement();
    });
    w.endArrayMember();
    w.endObject();
    w.finish();
    // A member is not moved implicitly on return, so without std::move the list of paths would be
    // copied.
    return std::move(w.report);
}

std::string encodeRunLogToString(const BacktestRunLogPayload& payload, RunLogEncodeReport* report) {
    std::string out;
    StringByteSink sink(out);
    RunLogEncodeReport r = encodeRunLog(payload, sink);
    // With a null report the paths are dropped and the caller cannot tell that a number was
    // replaced or left out.
    if (report) *report = std::move(r);
    return out;
}

}  // namespace quillex::runall
