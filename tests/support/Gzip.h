/*
 * Deflates the whole text in one call, into a buffer that deflateBound makes large enough, then
 * trims it to what was written.
 */
#pragma once
// Compresses text for tests of the shipped-file reader (window bits 31 = gzip framing).
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <string_view>

namespace quillex::testing {

inline std::string gzip(std::string_view text, int windowBits = 31) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // Z_FINISH ends the stream in one call only when the output has room; with a smaller buffer it
    // would return Z_OK.
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace quillex::testing
