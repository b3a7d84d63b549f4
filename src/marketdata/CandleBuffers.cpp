/*
 * Passes emptied candle vectors from one read to the next through a process-wide pool guarded by
 * one mutex. A take moves a vector out of the pool and a recycle moves it back, so its candle
 * memory has one owner at a time and is not copied. The pool accepts buffers only while the count
 * of living keepings is above zero, and the end of the last keeping empties it. Candle memory is
 * allocated and freed outside the lock, so other threads wait only for the bookkeeping.
 */
#include "marketdata/CandleBuffers.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/HugePages.h"
#include "platform/SerialQueue.h"

namespace quillex::marketdata {
namespace {

struct KeptBuffers {
    std::mutex lock;
    std::vector<std::vector<Candlestick>> buffers;
    // The sum of bytesOf over buffers; whoever adds or removes one adjusts it under the same lock.
    std::size_t bytes = 0;
    int keepings = 0;
};

KeptBuffers& kept() {
    static auto* instance = new KeptBuffers();  // never destroyed: buffers may come back late
    return *instance;
}

// Capacity, not size: kept buffers are empty, so their size would count as nothing.
std::size_t bytesOf(const std::vector<Candlestick>& buffer) {
    return buffer.capacity() * sizeof(Candlestick);
}

void reserveAdvised(std::vector<Candlestick>& buffer, std::size_t count) {
    if (buffer.capacity() >= count) return;
    buffer.reserve(count);
    platform::adviseHugePages(buffer.data(), buffer.capacity() * sizeof(Candlestick));
}

}  // namespace

std::vector<Candlestick> takeCandleBuffer(std::size_t count) {
    std::vector<Candlestick> buffer;
    {
        KeptBuffers& k = kept();
        std::lock_guard guard(k.lock);
        // The smallest that fits, else the largest (grown below).
        auto better = [count](const auto& a, const auto& b) {
            // For count 100 and capacities 50, 120 and 300 this picks 120; for count 400 it picks
            // 300.
            const bool aFits = a.capacity() >= count, bFits = b.capacity() >= count;
            if (aFits != bFits) return aFits;
            return aFits ? a.capacity() < b.capacity() : a.capacity() > b.capacity();
        };
        auto best = k.buffers.end();
        for (auto it = k.buffers.begin(); it != k.buffers.end(); ++it)
            if (best == k.buffers.end() || better(*it, *best)) best = it;
        if (best != k.buffers.end()) {
            // Subtracted before the move, which leaves the pooled vector without its capacity.
            k.bytes -= bytesOf(*best);
            buffer = std::move(*best);
            k.buffers.erase(best);
        }
    }
    reserveAdvised(buffer, count);
    return buffer;
}

void recycleCandleBuffer(std::vector<Candlestick>&& buffer) {
    if (buffer.capacity() == 0) return;
    // Destroys the candles but leaves the capacity, which is what a later take reuses.
    buffer.clear();
    std::vector<std::vector<Candlestick>> dropped;
    {
        KeptBuffers& k = kept();
        std::lock_guard guard(k.lock);
        if (k.keepings == 0) {
            // The parameter is only a reference, so moving from it is what releases the caller's
            // memory, after the guard is gone.
            dropped.push_back(std::move(buffer));
            return;
        }
        k.bytes += bytesOf(buffer);
        k.buffers.push_back(std::move(buffer));
        // Over the bound: the smallest go first (the largest cost the most faults to remake).
        while (k.bytes > kKeptCandleBufferBytes) {
            // With 60 and 50 MB kept, a 30 MB arrival makes 140, over 128, so the newcomer itself
            // goes.
            auto smallest = std::min_element(
                k.buffers.begin(), k.buffers.end(),
                [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
            k.bytes -= bytesOf(*smallest);
            dropped.push_back(std::move(*smallest));
            k.buffers.erase(smallest);
        }
    }
    // Freed outside the lock.
}

CandleBufferKeeping::CandleBufferKeeping() {
    KeptBuffers& k = kept();
    std::lock_guard guard(k.lock);
    ++k.keepings;
}

CandleBufferKeeping::~CandleBufferKeeping() {
    // Shared, so the queued task still owns the lists once this destructor has returned.
    auto dropped = std::make_shared<std::vector<std::vector<Candlestick>>>();
    {
        KeptBuffers& k = kept();
        std::lock_guard guard(k.lock);
        if (--k.keepings > 0) return;
        dropped->swap(k.buffers);
        k.bytes = 0;
    }
    // Unmapping up to the bound takes a moment: not on the caller's (main) thread.
    if (!dropped->empty()) platform::GlobalQueue::utility().async([dropped] { dropped->clear(); });
}

std::size_t keptCandleBufferBytes() {
    KeptBuffers& k = kept();
    std::lock_guard guard(k.lock);
    return k.bytes;
}

std::shared_ptr<const std::vector<Candlestick>> shareRecyclingCandles(
    std::vector<Candlestick>&& candles) {
    auto* list = new std::vector<Candlestick>(std::move(candles));
    // The deleter takes a non-const pointer so that it can move the buffer out before deleting the
    // emptied vector.
    return std::shared_ptr<const std::vector<Candlestick>>(list, [](std::vector<Candlestick>* l) {
        recycleCandleBuffer(std::move(*l));
        delete l;
    });
}

}  // namespace quillex::marketdata
