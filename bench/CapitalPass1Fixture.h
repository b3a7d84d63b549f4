/*
 * Builds the capital benchmarks' input in memory and writes it into an event collector and a
 * pass-1 archive as concurrent replays would. makeFeeds() lays out the trades from a fixed seed;
 * captureOnThreads() clears both stores with the card order, then its workers run replay() card by
 * card. feeds() and filledStores() each keep one shared result for the whole program, so only the
 * first call pays for the construction and belongs outside a timed loop.
 */
#pragma once
// The pass-1 fixture of the capital benchmarks at full size: 160 cards, 5·10^5 trades, 10^6
// timed events on a 5-minute grid shared by every card (many equal times), ids like
// "sim_AAPL_5m_7_1700000000", captured as replays on 8 threads write them.
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "capital/BacktestCapitalEventCollector.h"
#include "capital/BacktestCapitalPass1Archive.h"

namespace quillex::capital::bench {

constexpr int kSymbols = 40;
constexpr int kCards = 160;
constexpr int kTradesPerCard = 3125;  // 5·10^5 trades, 10^6 events
// A multiple of 300 (5,666,666 x 300), so openings and closings fall exactly on the 5-minute grid.
constexpr double kStart = 1'699'999'800;
constexpr int kThreads = 8;
constexpr const char* kFrames[] = {"5m", "15m", "30m", "1h"};
constexpr std::int64_t kPatterns[] = {7, 12, 101, 102};

// One card's pass-1 writes, in replay order.
struct CardFeed {
    std::string cardId;
    struct Trade {
        TimedEvent open;
        BacktestCapitalTradeRecord record;
        TimedEvent close;
        double net;
    };
    std::vector<Trade> trades;
    BacktestSummary summary;
};

// The fixed seed makes the data repeatable; adding, removing or reordering an rng() call changes
// the values drawn after it.
inline std::vector<CardFeed> makeFeeds() {
    std::vector<CardFeed> feeds(kCards);
    std::mt19937 rng(7);
    for (int c = 0; c < kCards; ++c) {
        // Card 85 gets symbol S1005 (85 % 40) and frame "30m" (85 / 40 = 2). More than 4 x
        // kSymbols cards would index past kFrames.
        const std::string symbol = "S" + std::to_string(1000 + c % kSymbols);
        const std::string frame = kFrames[c / kSymbols];
        CardFeed& f = feeds[c];
        f.cardId = symbol + "_" + frame;
        f.summary.symbol = symbol;
        f.summary.granularity = frame;
        f.summary.candleCount = 50'000;
        for (int k = 0; k < kTradesPerCard; ++k) {
            const double open = kStart + 300.0 * k;
            const std::int64_t pattern = kPatterns[k % 4];
            const std::string id = "sim_" + f.cardId + "_" + std::to_string(pattern) + "_" +
                                   std::to_string(static_cast<long long>(open));
            const double notional = 500.0 + 250.0 * (rng() % 8);
            // Holds last 1 to 12 grid steps, so a closing is always later than its own opening;
            // replay() depends on that.
            const double close = open + 300.0 * (1 + rng() % 12);
            TimedEvent e{TimedEvent::Kind::open,   id,   f.cardId, symbol, frame, pattern,
                         k % 3 ? "long" : "short", open, notional};
            BacktestCapitalTradeRecord r;
            r.bracketId = id;
            r.cardId = f.cardId;
            r.symbol = symbol;
            r.granularity = frame;
            r.pattern = pattern;
            r.side = e.side;
            r.openTime = open;
            r.notional = notional;
            // The net runs from -199.5 to 199.5 and is never zero, so wins and losses are about
            // even.
            f.trades.push_back({e, r, TimedEvent::closing(id, f.cardId, close, notional),
                                static_cast<double>(rng() % 400) - 199.5});
        }
    }
    return feeds;
}

inline std::vector<std::string> jobOrder(const std::vector<CardFeed>& feeds) {
    std::vector<std::string> out;
    for (const auto& f : feeds) out.push_back(f.cardId);
    return out;
}

// One card as its replay writes it: each opening to both stores, each closing to the
// collector and the archive's record, closings interleaved with later openings.
inline void replay(const CardFeed& f, BacktestCapitalEventCollector& collector,
                   BacktestCapitalPass1Archive& archive) {
    const auto events = collector.segment(f.cardId);
    const auto records = archive.segment(f.cardId);
    std::size_t closed = 0;
    for (const auto& t : f.trades) {
        // Closings go out in trade order, not by closing time: a long first trade holds back a
        // shorter second one. A closing at the same time as an opening is written before it. No
        // trade closes before its record is appended, since its closing time lies after its
        // opening.
        while (closed < f.trades.size() && f.trades[closed].close.time <= t.open.time) {
            const auto& c = f.trades[closed++];
            events->append(c.close);
            records->recordClose(c.close.id, c.close.time, c.net, c.net >= 0);
        }
        events->append(t.open);
        records->append(t.record);
    }
    for (; closed < f.trades.size(); ++closed) {
        const auto& c = f.trades[closed];
        events->append(c.close);
        records->recordClose(c.close.id, c.close.time, c.net, c.net >= 0);
    }
    archive.setPass1Summary(f.cardId, f.summary);
}

inline void captureOnThreads(const std::vector<CardFeed>& feeds,
                             BacktestCapitalEventCollector& collector,
                             BacktestCapitalPass1Archive& archive) {
    // Both stores get the full card order before any worker asks for a segment.
    collector.clear(jobOrder(feeds));
    archive.clear(jobOrder(feeds));
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kThreads; ++w)
        threads.emplace_back([&] {
            // The atomic counter hands each card to exactly one worker, so one thread writes a
            // card's segments.
            for (std::size_t i = next++; i < feeds.size(); i = next++)
                replay(feeds[i], collector, archive);
        });
    for (auto& t : threads) t.join();
}

inline const std::vector<CardFeed>& feeds() {
    static const std::vector<CardFeed> f = makeFeeds();
    return f;
}

struct Stores {
    BacktestCapitalEventCollector collector;
    BacktestCapitalPass1Archive archive;
};
// The stores are shared by all callers and never destroyed, so a benchmark that changes them
// changes them for the next one too.
inline Stores& filledStores() {
    static Stores* s = [] {
        auto* stores = new Stores;
        captureOnThreads(feeds(), stores->collector, stores->archive);
        return stores;
    }();
    return *s;
}

}  // namespace quillex::capital::bench
