#include "marketdata/CandleWindowFile.h"

#include <simdjson.h>

namespace quillex::marketdata {

namespace {

// On-demand parsing: numbers are converted straight into the candle list as the iterator
// passes them, with no intermediate tree (a tree of a 40 MB window would touch three times
// its size in fresh memory). Values that are not read are still checked for well-formed
// structure, and text after the root object fails the decode.
std::optional<DecodedCachedWindow> decodePadded(simdjson::padded_string_view json) {
    using namespace simdjson;
    // One parser per thread (in practice the cache queue): its buffers are reused, so a load
    // does not fault in fresh pages for the structural index every time.
    thread_local ondemand::parser parser;
    ondemand::document doc;
    if (parser.iterate(json).get(doc) != SUCCESS) return std::nullopt;
    ondemand::object root;
    if (doc.get_object().get(root) != SUCCESS) return std::nullopt;

    DecodedCachedWindow out;
    bool haveSymbol = false, haveGranularity = false, haveMonths = false, haveSavedAt = false,
         haveCandles = false;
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
                if (std::move(elementResult).get_object().get(candle) != SUCCESS) return std::nullopt;
                double v[6] = {0, 0, 0, 0, 0, 0};
                unsigned seen = 0;
                for (auto&& memberResult : candle) {
                    ondemand::field member;
                    if (std::move(memberResult).get(member) != SUCCESS) return std::nullopt;
                    ondemand::raw_json_string k = member.key();
                    int slot;
                    if (k.unsafe_is_equal("timestampMs")) slot = 0;
                    else if (k.unsafe_is_equal("open")) slot = 1;
                    else if (k.unsafe_is_equal("high")) slot = 2;
                    else if (k.unsafe_is_equal("low")) slot = 3;
                    else if (k.unsafe_is_equal("close")) slot = 4;
                    else if (k.unsafe_is_equal("volume")) slot = 5;
                    else continue;  // members this format does not define are skipped
                    if (member.value().get_double().get(v[slot]) != SUCCESS) return std::nullopt;
                    seen |= 1u << slot;
                }
                if (seen != 0x3f) return std::nullopt;
                out.candles.push_back(Candlestick{makeCandleId(), v[1], v[2], v[3], v[4], v[0] / 1000.0, v[5]});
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
        }
    }
    // Anything after the root object makes the text invalid JSON.
    const char* rest = nullptr;
    if (doc.current_location().get(rest) != OUT_OF_BOUNDS) return std::nullopt;
    if (!(haveSymbol && haveGranularity && haveMonths && haveSavedAt && haveCandles)) return std::nullopt;
    return out;
}

}  // namespace

std::optional<DecodedCachedWindow> decodeCachedWindow(std::string_view json) {
    simdjson::padded_string padded(json);
    return decodePadded(padded);
}

std::optional<DecodedCachedWindow> decodeCachedWindowFile(const std::filesystem::path& file) {
    simdjson::padded_string bytes;
    if (simdjson::padded_string::load(file.string()).get(bytes) != simdjson::SUCCESS) return std::nullopt;
    return decodePadded(bytes);
}

}  // namespace quillex::marketdata
