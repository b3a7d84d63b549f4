// The kept candle buffers: kept only while a batch of reads goes on, bounded in bytes whatever
// the number of threads handing buffers back with the largest kept, and all freed when the
// last batch ends.
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "marketdata/CandleBuffers.h"

using namespace quillex::marketdata;

namespace {

constexpr std::size_t kThirdOfBound = kKeptCandleBufferBytes / 3 / sizeof(Candlestick);

TEST(CandleBuffers, WhatIsKeptStaysWithinItsBoundAndTheLargestStay) {
    CandleBufferKeeping keeping;
    // Sixteen readers hand back one buffer each, two sizes a third and a sixth of the bound:
    // more than a count per thread would allow, so only the bytes can bound it.
    std::vector<std::thread> readers;
    for (int i = 0; i < 16; ++i)
        readers.emplace_back([i] {
            std::vector<Candlestick> buffer;
            buffer.reserve(i % 2 == 0 ? kThirdOfBound : kThirdOfBound / 2);
            recycleCandleBuffer(std::move(buffer));
        });
    for (auto& reader : readers) reader.join();
    EXPECT_LE(keptCandleBufferBytes(), kKeptCandleBufferBytes);
    // Three of the larger fill the bound; the smaller were let go first.
    EXPECT_EQ(keptCandleBufferBytes(), 3 * kThirdOfBound * sizeof(Candlestick));
    for (int i = 0; i < 3; ++i) EXPECT_GE(takeCandleBuffer(1).capacity(), kThirdOfBound);
    EXPECT_EQ(keptCandleBufferBytes(), 0u);
}

TEST(CandleBuffers, NothingIsKeptOutsideABatchOfReads) {
    std::optional<CandleBufferKeeping> run{std::in_place};
    std::optional<CandleBufferKeeping> overlapping{std::in_place};
    {
        // Two lists in use at once, then dropped as finished replays drop theirs.
        auto first = shareRecyclingCandles(takeCandleBuffer(4000));
        auto second = shareRecyclingCandles(takeCandleBuffer(9000));
    }
    EXPECT_EQ(keptCandleBufferBytes(), 13000 * sizeof(Candlestick));
    overlapping.reset();  // another batch still reads
    EXPECT_EQ(keptCandleBufferBytes(), 13000 * sizeof(Candlestick));
    run.reset();
    EXPECT_EQ(keptCandleBufferBytes(), 0u);
    EXPECT_EQ(takeCandleBuffer(10).capacity(), 10u);  // nothing kept: a fresh one
    // A list dropped after the batch (a late replay) is freed, not kept.
    auto late = shareRecyclingCandles(takeCandleBuffer(5000));
    late.reset();
    EXPECT_EQ(keptCandleBufferBytes(), 0u);
}

}  // namespace
