// The newest-candles reader of a card's preview (lastCachedCandles,
// marketdata/CandleCacheCoverage.h), held to the general window parser.
//
// The input is a control prefix and the end of a candle list: the records the input writes
// (repeated or unknown members, spacing, any numbers, the list's end and whatever follows it)
// come after a window header and filler records in the writer's own layout. The prefix picks
// how many candles are asked for (65 to 128, more than an input can hold records, so the
// preview's read from the end always reaches past the input's own text), how much of the end
// the first read takes (so that it may begin inside any record, the input's own included) and
// the filler: none, about 150 records, or enough that the input's records fall across the
// first file chunk's end (the whole-file read then meets them across a chunk).
//
// Property checked, on any input: the preview gives exactly the newest candles the general
// parser reads from the whole file (the last ones asked for, then the newest run with positive
// prices and rising times), bit for bit; nothing where the parser refuses the file or that run
// is empty.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzFolder.h"
#include "marketdata/CandleCacheCoverage.h"
#include "marketdata/CandleWindowFile.h"

namespace {

using quillex::marketdata::Candlestick;

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The property's own statement of what the preview shows of the parser's candles.
std::optional<std::vector<Candlestick>> expectedPreview(
    const std::optional<quillex::marketdata::DecodedCachedWindow>& window, std::size_t count) {
    if (!window) return std::nullopt;
    const auto& all = window->candles;
    const std::size_t from = all.size() > count ? all.size() - count : 0;
    std::size_t first = all.size();
    while (first > from) {
        const Candlestick& c = all[first - 1];
        const bool positive = c.open > 0 && c.high > 0 && c.low > 0 && c.close > 0;
        const bool earlier = first == all.size() || c.timestamp < all[first].timestamp;
        if (!positive || !earlier) break;
        --first;
    }
    if (first == all.size()) return std::nullopt;
    return std::vector<Candlestick>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
}

// The file chunk of the whole-file reader (platform/FileChunks.cpp) and the room around its
// end that the input's records are put in.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
constexpr std::size_t kSpread = 3 * 4096;
// The most of the list's end an input writes: fewer records than the fewest candles asked for.
constexpr std::size_t kMaximumInputBytes = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3 || size > 3 + kMaximumInputBytes) return 0;
    const std::size_t count = 65 + (data[0] & 63);
    const int filler = (data[0] >> 6) & 3;
    const std::size_t firstRead = (std::size_t{data[1]} << 8 | data[2]) % 20000;
    const std::string_view listEnd(reinterpret_cast<const char*>(data) + 3, size - 3);

    std::string text = R"({"symbol":"SPY","granularity":"5m","months":12,"savedAt":700000000.5,)"
                       R"("candles":[)";
    std::size_t target = 0;
    if (filler == 1 || filler == 3) {
        target = text.size() + 150 * 100;
    } else if (filler == 2) {
        std::uint64_t h = 1469598103934665603ULL;
        for (const char c : listEnd) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        target = kChunkBytes - kSpread / 2 + static_cast<std::size_t>(h % kSpread);
    }
    text.reserve(target + listEnd.size() + 128);
    for (std::uint64_t n = 0; text.size() < target; ++n) {
        text += "{\"timestampMs\":";
        text += std::to_string(1'600'000'000'000ULL + 60'000 * n);
        text += ",\"open\":101.25,\"high\":102,\"low\":100.5,\"close\":101.5,\"volume\":1200},";
    }
    text += listEnd;

    const auto file = quillex::fuzz::runFolder() / "SPY_5m_12M.json";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        FUZZ_CHECK(out.good(), "cannot write the window file");
    }
    const auto expected =
        expectedPreview(quillex::marketdata::decodeWithGeneralParser(text), count);
    const auto preview = quillex::marketdata::lastCachedCandles(file, count, firstRead);
    FUZZ_CHECK(preview.has_value() == expected.has_value(),
               expected ? "the preview showed nothing of a window the parser reads"
                        : "the preview showed candles the parser does not read");
    if (!preview) return 0;
    FUZZ_CHECK(preview->size() == expected->size(), "the preview showed another number of candles");
    for (std::size_t i = 0; i < preview->size(); ++i) {
        const Candlestick& a = (*preview)[i];
        const Candlestick& b = (*expected)[i];
        FUZZ_CHECK(sameBits(a.timestamp, b.timestamp) && sameBits(a.open, b.open) &&
                       sameBits(a.high, b.high) && sameBits(a.low, b.low) &&
                       sameBits(a.close, b.close) && sameBits(a.volume, b.volume),
                   "the preview read a candle other than the parser reads it");
    }
    return 0;
}
