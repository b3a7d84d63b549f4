// The gzip inflater of the shipped candle files (marketdata/ShippedCandleSeeding.h).
//
// Properties checked:
//  - the input as gzip bytes: inflateGzip never crashes and never returns more than its cap;
//    what it returns under the default cap it also returns under a cap of exactly that size,
//    and nothing under one byte less; under a small cap taken from the input it returns the
//    same text or, only when that text is longer than the cap, nothing;
//  - the input as the payload: packed by zlib as gzip (window bits 31, a level from the input)
//    it inflates back to the input, also with trailing bytes after the member, under a cap of
//    its exact size, and not under one byte less; a packed stream cut short inflates to nothing.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "marketdata/ShippedCandleSeeding.h"

namespace {

using quillex::marketdata::inflateGzip;

std::string gzipped(std::string_view payload, int level) {
    z_stream stream{};
    FUZZ_CHECK(deflateInit2(&stream, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) == Z_OK,
               "deflateInit2 failed");
    std::string out(deflateBound(&stream, static_cast<uLong>(payload.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
    stream.avail_in = static_cast<uInt>(payload.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    FUZZ_CHECK(deflate(&stream, Z_FINISH) == Z_STREAM_END, "deflate did not finish");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

void checkAsGzipBytes(std::string_view bytes, std::size_t smallCap) {
    const std::optional<std::string> full = inflateGzip(bytes);
    if (full) {
        FUZZ_CHECK(full->size() <= quillex::marketdata::kMaximumInflatedCandleFileBytes,
                   "inflateGzip returned more than its default cap");
        FUZZ_CHECK(inflateGzip(bytes, full->size()) == full,
                   "refused under a cap of its exact size");
        if (!full->empty())
            FUZZ_CHECK(!inflateGzip(bytes, full->size() - 1), "returned more than its cap");
    }
    const std::optional<std::string> capped = inflateGzip(bytes, smallCap);
    if (capped) {
        FUZZ_CHECK(capped->size() <= smallCap, "inflateGzip returned more than its cap");
        FUZZ_CHECK(capped == full, "a smaller cap changed the text");
    } else if (full) {
        FUZZ_CHECK(full->size() > smallCap, "a cap the text fits in refused it");
    }
}

void checkAsPayload(std::string_view payload, int level, std::size_t cut) {
    const std::string packed = gzipped(payload, level);
    FUZZ_CHECK(inflateGzip(packed) == payload, "a gzip stream did not inflate to its payload");
    FUZZ_CHECK(inflateGzip(packed + std::string(payload)) == payload,
               "bytes after the gzip member changed the payload");
    FUZZ_CHECK(inflateGzip(packed, payload.size()) == payload,
               "refused under a cap of its exact size");
    if (!payload.empty())
        FUZZ_CHECK(!inflateGzip(packed, payload.size() - 1), "returned more than its cap");
    FUZZ_CHECK(!inflateGzip(std::string_view(packed).substr(0, cut % packed.size())),
               "a gzip stream cut short inflated");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t smallCap = size > 0 ? std::size_t{data[0]} * 64 : 0;
    checkAsGzipBytes(bytes, smallCap);
    const int level = size > 1 ? data[1] % 10 : Z_DEFAULT_COMPRESSION;
    checkAsPayload(bytes, level, size > 2 ? std::size_t{data[2]} * 7 + size : 0);
    return 0;
}
