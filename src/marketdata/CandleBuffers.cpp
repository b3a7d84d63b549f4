#include "marketdata/CandleBuffers.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/HugePages.h"

namespace quillex::marketdata {
namespace {

// As many as the jobs a default Run All keeps in flight.
std::size_t keptBufferLimit() {
    static const std::size_t limit = std::max(2u, std::thread::hardware_concurrency());
    return limit;
}

struct KeptBuffers {
    std::mutex lock;
    std::vector<std::vector<Candlestick>> buffers;
};

KeptBuffers& kept() {
    static auto* instance = new KeptBuffers();  // never destroyed: buffers may come back late
    return *instance;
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
            const bool aFits = a.capacity() >= count, bFits = b.capacity() >= count;
            if (aFits != bFits) return aFits;
            return aFits ? a.capacity() < b.capacity() : a.capacity() > b.capacity();
        };
        auto best = k.buffers.end();
        for (auto it = k.buffers.begin(); it != k.buffers.end(); ++it)
            if (best == k.buffers.end() || better(*it, *best)) best = it;
        if (best != k.buffers.end()) {
            buffer = std::move(*best);
            k.buffers.erase(best);
        }
    }
    reserveAdvised(buffer, count);
    return buffer;
}

void recycleCandleBuffer(std::vector<Candlestick>&& buffer) {
    if (buffer.capacity() == 0) return;
    buffer.clear();
    std::vector<Candlestick> dropped;
    {
        KeptBuffers& k = kept();
        std::lock_guard guard(k.lock);
        if (k.buffers.size() < keptBufferLimit()) {
            k.buffers.push_back(std::move(buffer));
            return;
        }
        // Full: the smallest of the kept ones and this one goes.
        auto smallest = std::min_element(
            k.buffers.begin(), k.buffers.end(),
            [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
        if (smallest->capacity() < buffer.capacity()) std::swap(*smallest, buffer);
        dropped = std::move(buffer);
    }
    // Freed outside the lock.
}

std::shared_ptr<const std::vector<Candlestick>> shareRecyclingCandles(
    std::vector<Candlestick>&& candles) {
    auto* list = new std::vector<Candlestick>(std::move(candles));
    return std::shared_ptr<const std::vector<Candlestick>>(list, [](std::vector<Candlestick>* l) {
        recycleCandleBuffer(std::move(*l));
        delete l;
    });
}

}  // namespace quillex::marketdata
