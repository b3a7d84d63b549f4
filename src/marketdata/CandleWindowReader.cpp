#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include "marketdata/CandleBuffers.h"
#include "marketdata/CandleWindowFile.h"
#include "platform/FileChunks.h"

namespace quillex::marketdata {

namespace {

// The candle list is sized from the text before a candle is read (a written candle takes
// about 100 bytes), but never beyond what a real window holds; a longer one grows as it reads.
constexpr std::size_t kMaximumReservedCandles = std::size_t{1} << 20;
std::size_t candleReserveFor(std::uint64_t bytes) {
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(bytes / 96 + 16, kMaximumReservedCandles));
}

// Walks a value checking every bracket, comma, colon, key, text, number and literal in it and
// its nesting; `depth` is the level the value sits at (the root object is level 1).
bool valueIsWellFormed(simdjson::ondemand::value value, int depth) {
    using namespace simdjson;
    ondemand::json_type type;
    if (value.type().get(type) != SUCCESS) return false;
    switch (type) {
        case ondemand::json_type::object: {
            if (depth > kCachedWindowMaxDepth) return false;
            ondemand::object object;
            if (value.get_object().get(object) != SUCCESS) return false;
            for (auto&& fieldResult : object) {
                ondemand::field field;
                if (std::move(fieldResult).get(field) != SUCCESS) return false;
                std::string_view key;
                if (field.unescaped_key().get(key) != SUCCESS) return false;
                if (!valueIsWellFormed(field.value(), depth + 1)) return false;
            }
            return true;
        }
        case ondemand::json_type::array: {
            if (depth > kCachedWindowMaxDepth) return false;
            ondemand::array array;
            if (value.get_array().get(array) != SUCCESS) return false;
            for (auto&& elementResult : array) {
                ondemand::value element;
                if (std::move(elementResult).get(element) != SUCCESS) return false;
                if (!valueIsWellFormed(element, depth + 1)) return false;
            }
            return true;
        }
        case ondemand::json_type::string: {
            std::string_view text;
            return value.get_string().get(text) == SUCCESS;
        }
        case ondemand::json_type::number: {
            double number = 0;
            return value.get_double().get(number) == SUCCESS;
        }
        case ondemand::json_type::boolean: {
            bool flag = false;
            return value.get_bool().get(flag) == SUCCESS;
        }
        case ondemand::json_type::null: {
            bool isNull = false;
            return value.is_null().get(isNull) == SUCCESS && isNull;
        }
    }
    return false;
}

// A candle from the six numbers of a record, in the record's order.
Candlestick candleOf(const double (&v)[6]) {
    return Candlestick{makeCandleId(), v[1], v[2], v[3], v[4], v[0] / 1000.0, v[5]};
}

// The whole document walked once more by valueIsWellFormed.
[[gnu::noinline, gnu::cold]] bool documentIsWellFormed(simdjson::ondemand::parser& parser,
                                                       simdjson::padded_string_view json) {
    using namespace simdjson;
    ondemand::document doc;
    if (parser.iterate(json).get(doc) != SUCCESS) return false;
    ondemand::value root;
    if (doc.get_value().get(root) != SUCCESS) return false;
    return valueIsWellFormed(root, 1);
}

// ---- The writer's own layout ----------------------------------------------------------------
// A window as the writer lays it out (its keys in its order, no whitespace, plain ASCII texts)
// is read in one pass over the text, with no structural index: the index of a 40 MB window is
// another 36 MB of memory to fault in and write. Anything else (other spacing or order,
// escapes, a number this reader does not take) is left to the general parser, which gives the
// same values for the same text.
class WrittenLayout {
public:
    explicit WrittenLayout(std::string_view text)
        : p_(text.data()), end_(text.data() + text.size()) {}
    // A file read chunk by chunk: every record is checked to lie whole in the buffer first.
    explicit WrittenLayout(platform::FileChunks& file)
        : p_(file.begin()), end_(file.end()), file_(&file) {}

    std::optional<DecodedCachedWindow> read() {
        DecodedCachedWindow out;
        if (!ahead() || !literal("{\"symbol\":") || !text(out.symbol) ||
            !literal(",\"granularity\":") || !text(out.granularity) || !literal(",\"months\":") ||
            !integer(out.months) || !literal(",\"savedAt\":") || !number(out.savedAt) ||
            !literal(",\"candles\":["))
            return std::nullopt;
        const auto remaining = file_ ? file_->size() : static_cast<std::size_t>(end_ - p_);
        out.candles = takeCandleBuffer(candleReserveFor(remaining));
        if (!ahead()) return std::nullopt;
        if (peek() != ']') {
            for (;;) {
                double v[6];
                if (!candleRecord(v) || !ahead()) return std::nullopt;
                out.candles.push_back(candleOf(v));
                if (peek() != ',') break;
                ++p_;
            }
        }
        if (!literal("]}") || !atEnd()) return std::nullopt;
        return out;
    }

    // One candle record, {"timestampMs":…,"open":…,"high":…,"low":…,"close":…,"volume":…},
    // into v in that order.
    bool candleRecord(double (&v)[6]) {
        return literal("{\"timestampMs\":") && number(v[0]) && literal(",\"open\":") &&
               number(v[1]) && literal(",\"high\":") && number(v[2]) && literal(",\"low\":") &&
               number(v[3]) && literal(",\"close\":") && number(v[4]) && literal(",\"volume\":") &&
               number(v[5]) && literal("}");
    }
    // The whole text read.
    bool consumedAll() const { return p_ == end_; }

private:
    // At least the look-ahead of the file's chunks unread in the buffer, or the rest of the
    // file: a record (a candle with its separator, or the header) longer than that is left to
    // the general parser, as it fails here at the buffer's end.
    bool ahead() {
        if (!file_ || static_cast<std::size_t>(end_ - p_) >= platform::FileChunks::kLookahead)
            return true;
        if (!file_->refill(p_, platform::FileChunks::kLookahead)) return false;
        p_ = file_->begin();
        end_ = file_->end();
        return true;
    }
    // Nothing after the text read so far.
    bool atEnd() {
        if (p_ != end_) return false;
        if (!file_) return true;
        if (!file_->refill(p_, 1)) return false;
        p_ = file_->begin();
        end_ = file_->end();
        return file_->finished();
    }

    char peek() const { return p_ < end_ ? *p_ : '\0'; }

    static std::uint64_t load8(const char* p) {
        std::uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    // The length is known here, so the compare is a few word loads, not a library call.
    template <std::size_t N>
    bool literal(const char (&expected)[N]) {
        constexpr std::size_t n = N - 1;
        const char* p = p_;
        if (static_cast<std::size_t>(end_ - p) < n) return false;
        if constexpr (n >= 8) {
            for (std::size_t i = 0; i + 8 <= n; i += 8)
                if (load8(p + i) != load8(expected + i)) return false;
            if (n % 8 != 0 && load8(p + n - 8) != load8(expected + n - 8)) return false;
        } else {
            for (std::size_t i = 0; i < n; ++i)
                if (p[i] != expected[i]) return false;
        }
        p_ = p + n;
        return true;
    }

    // Printable ASCII without escapes.
    bool text(std::string& out) {
        if (peek() != '"') return false;
        const char* first = ++p_;
        while (p_ < end_ && *p_ != '"') {
            const auto c = static_cast<unsigned char>(*p_);
            if (c < 0x20 || c >= 0x7f || c == '\\') return false;
            ++p_;
        }
        if (p_ == end_) return false;
        out.assign(first, p_);
        ++p_;
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // A whole number of at most 18 digits, as JSON writes it.
    bool integer(std::int64_t& out) {
        const char* first = p_;
        const bool negative = peek() == '-';
        if (negative) ++p_;
        if (!isDigit(peek()) || (peek() == '0' && p_ + 1 < end_ && isDigit(p_[1]))) return false;
        std::int64_t value = 0;
        int digits = 0;
        while (p_ < end_ && isDigit(*p_)) {
            // Counted before the multiply: a 19th digit could overflow.
            if (++digits > 18) return false;
            value = value * 10 + (*p_++ - '0');
        }
        if (peek() == '.' || peek() == 'e' || peek() == 'E') {
            p_ = first;
            return false;
        }
        out = negative ? -value : value;
        return true;
    }

    // A JSON number. Up to 15 significant digits with at most 22 after the point and no
    // exponent, it is the digits as a whole number divided by a power of ten: both exact in a
    // double, so the one rounded division gives the correctly rounded value, as any exact
    // reader does. Others go through from_chars, as exact.
    bool number(double& out) {
        static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        // Locals: the text is chars, which may alias the members, so the loops would
        // otherwise reload them at every digit.
        const char* const first = p_;
        const char* const end = end_;
        const char* p = first;
        auto at = [&](const char* q) { return q < end ? *q : '\0'; };
        const bool negative = at(p) == '-';
        if (negative) ++p;
        if (!isDigit(at(p))) return false;
        std::uint64_t digits = 0;
        int count = 0;
        if (*p == '0') {
            ++p;
            if (isDigit(at(p))) return false;  // no leading zeros in JSON
        } else {
            while (p < end && isDigit(*p) && count <= 15) {
                digits = digits * 10 + static_cast<std::uint64_t>(*p++ - '0');
                ++count;
            }
        }
        int fraction = 0;
        if (count <= 15 && at(p) == '.') {
            ++p;
            if (!isDigit(at(p))) return false;
            while (p < end && isDigit(*p) && count <= 15) {
                digits = digits * 10 + static_cast<std::uint64_t>(*p++ - '0');
                ++count;
                ++fraction;
            }
        }
        const char next = at(p);
        if (count <= 15 && fraction <= 22 && !isDigit(next) && next != 'e' && next != 'E') {
            const double value = static_cast<double>(digits) / kPowers[fraction];
            out = negative ? -value : value;
            p_ = p;
            return true;
        }
        // The general grammar, then an exact conversion of the same text.
        p = negative ? first + 1 : first;
        if (at(p) == '0') {
            ++p;
        } else {
            while (isDigit(at(p))) ++p;
        }
        if (at(p) == '.') {
            ++p;
            if (!isDigit(at(p))) return false;
            while (isDigit(at(p))) ++p;
        }
        if (at(p) == 'e' || at(p) == 'E') {
            ++p;
            if (at(p) == '+' || at(p) == '-') ++p;
            if (!isDigit(at(p))) return false;
            while (isDigit(at(p))) ++p;
        }
        const auto [ptr, ec] = std::from_chars(first, p, out);
        if (ec != std::errc() || ptr != p) return false;
        p_ = p;
        return true;
    }

    const char* p_;
    const char* end_;
    platform::FileChunks* file_ = nullptr;
};

// On-demand parsing: numbers are converted straight into the candle list as the iterator
// passes them, with no intermediate tree (a tree of a 40 MB window would touch three times
// its size in fresh memory). Text after the root object fails the decode. On-demand parsing
// skips a member this format does not define by counting brackets alone, which would take in
// text that is not JSON; so a document with such a member is walked once more in full and
// must be well-formed. The writer writes none, so its files are read in one pass.
std::optional<DecodedCachedWindow> decodeWithParser(simdjson::padded_string_view json) {
    using namespace simdjson;
    // A candle's skipped members are noted in its member mask: a flag of its own set inside
    // the member loop made the loads measurably slower.
    constexpr unsigned kSkippedMember = 1u << 6;
    // One parser per thread (in practice the cache queue): its buffers are reused, so a load
    // does not fault in fresh pages for the structural index every time.
    thread_local ondemand::parser parser;
    ondemand::document doc;
    if (parser.iterate(json).get(doc) != SUCCESS) return std::nullopt;
    ondemand::object root;
    if (doc.get_object().get(root) != SUCCESS) return std::nullopt;

    DecodedCachedWindow out;
    bool haveSymbol = false, haveGranularity = false, haveMonths = false, haveSavedAt = false,
         haveCandles = false, skippedAny = false;
    for (auto&& fieldResult : root) {
        ondemand::field field;
        if (std::move(fieldResult).get(field) != SUCCESS) return std::nullopt;
        ondemand::raw_json_string key = field.key();
        ondemand::value value = field.value();
        if (key.unsafe_is_equal("candles")) {
            if (haveCandles) return std::nullopt;
            ondemand::array candles;
            if (value.get_array().get(candles) != SUCCESS) return std::nullopt;
            // A close guess avoids most regrowth.
            out.candles = takeCandleBuffer(candleReserveFor(json.size()));
            for (auto&& elementResult : candles) {
                ondemand::object candle;
                if (std::move(elementResult).get_object().get(candle) != SUCCESS)
                    return std::nullopt;
                double v[6] = {0, 0, 0, 0, 0, 0};
                unsigned seen = 0;  // a bit for each slot, and kSkippedMember
                for (auto&& memberResult : candle) {
                    ondemand::field member;
                    if (std::move(memberResult).get(member) != SUCCESS) return std::nullopt;
                    ondemand::raw_json_string k = member.key();
                    int slot;
                    if (k.unsafe_is_equal("timestampMs"))
                        slot = 0;
                    else if (k.unsafe_is_equal("open"))
                        slot = 1;
                    else if (k.unsafe_is_equal("high"))
                        slot = 2;
                    else if (k.unsafe_is_equal("low"))
                        slot = 3;
                    else if (k.unsafe_is_equal("close"))
                        slot = 4;
                    else if (k.unsafe_is_equal("volume"))
                        slot = 5;
                    else {
                        seen |= kSkippedMember;
                        continue;
                    }
                    // A repeated field is damage, not a correction: which copy is right cannot
                    // be told, so the window is refused.
                    if ((seen & (1u << slot)) != 0) return std::nullopt;
                    if (member.value().get_double().get(v[slot]) != SUCCESS) return std::nullopt;
                    seen |= 1u << slot;
                }
                if (seen != 0x3f) {
                    if ((seen & 0x3f) != 0x3f) return std::nullopt;
                    skippedAny = true;
                }
                out.candles.push_back(candleOf(v));
            }
            haveCandles = true;
        } else if (key.unsafe_is_equal("symbol")) {
            if (haveSymbol) return std::nullopt;
            std::string_view text;
            if (value.get_string().get(text) != SUCCESS) return std::nullopt;
            out.symbol.assign(text);
            haveSymbol = true;
        } else if (key.unsafe_is_equal("granularity")) {
            if (haveGranularity) return std::nullopt;
            std::string_view text;
            if (value.get_string().get(text) != SUCCESS) return std::nullopt;
            out.granularity.assign(text);
            haveGranularity = true;
        } else if (key.unsafe_is_equal("months")) {
            if (haveMonths) return std::nullopt;
            if (value.get_int64().get(out.months) != SUCCESS) return std::nullopt;
            haveMonths = true;
        } else if (key.unsafe_is_equal("savedAt")) {
            if (haveSavedAt) return std::nullopt;
            if (value.get_double().get(out.savedAt) != SUCCESS) return std::nullopt;
            haveSavedAt = true;
        } else {
            skippedAny = true;
        }
    }
    // Anything after the root object makes the text invalid JSON.
    const char* rest = nullptr;
    if (doc.current_location().get(rest) != OUT_OF_BOUNDS) return std::nullopt;
    if (!(haveSymbol && haveGranularity && haveMonths && haveSavedAt && haveCandles))
        return std::nullopt;
    if (skippedAny && !documentIsWellFormed(parser, json)) return std::nullopt;
    return out;
}

}  // namespace

std::optional<DecodedCachedWindow> decodeCachedWindow(std::string_view json) {
    if (auto written = WrittenLayout(json).read()) return written;
    return decodeWithGeneralParser(json);
}

std::optional<DecodedCachedWindow> decodeWrittenLayoutFile(const std::filesystem::path& file) {
    platform::FileChunks chunks(file, kMaximumCachedWindowFileBytes);
    if (!chunks.opened() || chunks.size() == 0) return std::nullopt;
    return WrittenLayout(chunks).read();
}

std::optional<DecodedCachedWindow> decodeWithGeneralParser(std::string_view json) {
    simdjson::padded_string padded(json);
    return decodeWithParser(padded);
}

WrittenLayoutTail readWrittenLayoutTail(std::string_view tail, std::size_t count,
                                        std::vector<Candlestick>& newestFirst) {
    newestFirst.clear();
    // The list's end and the root's, as the writer ends a window.
    if (tail.size() < 2) return WrittenLayoutTail::needMore;
    if (tail.substr(tail.size() - 2) != "]}") return WrittenLayoutTail::elsewhere;
    std::size_t end = tail.size() - 2;  // just past the newest record
    while (newestFirst.size() < count) {
        if (end == 0) return WrittenLayoutTail::needMore;
        // A list that ends here ("[]" or the first record reached) is short: the whole file
        // tells whether the header before it holds.
        if (tail[end - 1] != '}') return WrittenLayoutTail::elsewhere;
        // A record of this layout holds one "{", its first byte.
        const std::size_t open = tail.rfind('{', end - 1);
        if (open == std::string_view::npos) return WrittenLayoutTail::needMore;
        WrittenLayout record(tail.substr(open, end - open));
        double v[6];
        if (!record.candleRecord(v) || !record.consumedAll()) return WrittenLayoutTail::elsewhere;
        newestFirst.push_back(candleOf(v));
        if (newestFirst.size() == count) break;
        if (open == 0) return WrittenLayoutTail::needMore;
        if (tail[open - 1] != ',') return WrittenLayoutTail::elsewhere;
        end = open - 1;
    }
    return WrittenLayoutTail::complete;
}

std::optional<DecodedCachedWindow> decodeCachedWindowFile(const std::filesystem::path& file) {
    if (auto written = decodeWrittenLayoutFile(file)) return written;
    // Read the same way (a regular file, bounded), never by a path that could follow a link or
    // wait on a FIFO.
    const auto bytes = platform::readRegularFile(file, kMaximumCachedWindowFileBytes);
    if (!bytes) return std::nullopt;
    return decodeWithGeneralParser(*bytes);
}

}  // namespace quillex::marketdata
