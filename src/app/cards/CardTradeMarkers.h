#pragma once
// The trade markers of a card's chart, from the backtest activity log. The log is indexed once
// per change of the list (on the utility pool): card key → positions of its events in stored
// order, so a card takes its slice in O(1) and, when its slice is in time order, finds the
// window start by binary search instead of walking every event of the log.
#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/cards/CardChartMarker.h"
#include "session/SessionActivityStore.h"

namespace quillex::app {

class CardStatsSource;

// The events at the given positions, in that order, that belong to the card (exact symbol and
// timeframe) and lie at or after the window start, as markers: an opening, a winning or a
// losing closing (at the closing time); refused openings give none. No window (no candles):
// no markers. out is cleared first.
void makeCardChartMarkers(std::span<const session::TradeActivityEvent> events,
                          std::span<const std::uint32_t> indices, std::string_view symbol,
                          std::string_view granularity, std::optional<double> windowStart,
                          std::vector<CardChartMarker>& out);

class CardActivityIndex {
public:
    struct Slice {
        std::span<const std::uint32_t> positions;  // stored order
        bool timeOrdered = true;
    };

    // One pass to key the events, one to place them. A list of 2^32 events or more is not
    // indexed (every slice is then empty).
    static std::shared_ptr<const CardActivityIndex> build(session::ActivityEventList events);

    const session::ActivityEventList& events() const { return events_; }
    Slice slice(std::string_view symbol, std::string_view granularity) const;
    // The card's markers from its slice: from the first event at or after the window start
    // (binary search when the slice is time-ordered).
    void markersFor(std::string_view symbol, std::string_view granularity,
                    std::optional<double> windowStart, std::vector<CardChartMarker>& out) const;

private:
    struct Key {
        std::string_view symbol;
        std::string_view granularity;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };
    struct Range {
        std::uint32_t begin = 0;
        std::uint32_t count = 0;
        bool timeOrdered = true;
    };
    // The events at the positions (all of the card, at or after the window start) as markers.
    static void appendMarkers(std::span<const session::TradeActivityEvent> events,
                              std::span<const std::uint32_t> positions, double windowStart,
                              std::vector<CardChartMarker>& out);

    session::ActivityEventList events_;
    std::unordered_map<Key, Range, KeyHash> ranges_;  // keys view into events_
    std::vector<std::uint32_t> positions_;
};

// The application's shared index of the backtest activity (pending list, else published).
// A change of the list asks for a build on the next turn of the main thread (many changes in
// one turn: one build); the build runs on the utility pool and a superseded one is dropped.
// While Run All runs nothing is built (cards show no markers then); its end builds once.
class CardActivityIndexer final : public QObject {
    Q_OBJECT

public:
    // source must outlive the indexer and its builds (the shared store does).
    explicit CardActivityIndexer(CardStatsSource& source, QObject* parent = nullptr);

    std::shared_ptr<const CardActivityIndex> current() const { return current_; }
    void setRunAllRunning(bool running);
    std::uint64_t buildsStarted() const { return generation_; }

Q_SIGNALS:
    void indexChanged();

private:
    void requestBuild();
    void startBuild();

    CardStatsSource& source_;
    std::shared_ptr<const CardActivityIndex> current_;
    std::uint64_t generation_ = 0;
    bool runAllRunning_ = false;
    bool stale_ = true;
    bool buildQueued_ = false;
};

}  // namespace quillex::app
