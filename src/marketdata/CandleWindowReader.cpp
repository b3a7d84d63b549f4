#include <simdjson.h>

#include <string_view>
#include <utility>

#include "marketdata/CandleWindowFile.h"

namespace quillex::marketdata {

namespace {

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

// On-demand parsing: numbers are converted straight into the candle list as the iterator
// passes them, with no intermediate tree (a tree of a 40 MB window would touch three times
// its size in fresh memory). Text after the root object fails the decode. On-demand parsing
// skips a member this format does not define by counting brackets alone, which would take in
// text that is not JSON; so a document with such a member is walked once more in full and
// must be well-formed. The writer writes none, so its files are read in one pass.
std::optional<DecodedCachedWindow> decodePadded(simdjson::padded_string_view json) {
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
            ondemand::array candles;
            if (value.get_array().get(candles) != SUCCESS) return std::nullopt;
            out.candles.clear();
            // A written candle takes about 100 bytes; a close guess avoids most regrowth.
            out.candles.reserve(json.size() / 96 + 16);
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
                    if (member.value().get_double().get(v[slot]) != SUCCESS) return std::nullopt;
                    seen |= 1u << slot;
                }
                if (seen != 0x3f) {
                    if ((seen & 0x3f) != 0x3f) return std::nullopt;
                    skippedAny = true;
                }
                out.candles.push_back(
                    Candlestick{makeCandleId(), v[1], v[2], v[3], v[4], v[0] / 1000.0, v[5]});
            }
            haveCandles = true;
        } else if (key.unsafe_is_equal("symbol")) {
            std::string_view text;
            if (value.get_string().get(text) != SUCCESS) return std::nullopt;
            out.symbol.assign(text);
            haveSymbol = true;
        } else if (key.unsafe_is_equal("granularity")) {
            std::string_view text;
            if (value.get_string().get(text) != SUCCESS) return std::nullopt;
            out.granularity.assign(text);
            haveGranularity = true;
        } else if (key.unsafe_is_equal("months")) {
            if (value.get_int64().get(out.months) != SUCCESS) return std::nullopt;
            haveMonths = true;
        } else if (key.unsafe_is_equal("savedAt")) {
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
    simdjson::padded_string padded(json);
    return decodePadded(padded);
}

std::optional<DecodedCachedWindow> decodeCachedWindowFile(const std::filesystem::path& file) {
    simdjson::padded_string bytes;
    if (simdjson::padded_string::load(file.string()).get(bytes) != simdjson::SUCCESS)
        return std::nullopt;
    return decodePadded(bytes);
}

}  // namespace quillex::marketdata
