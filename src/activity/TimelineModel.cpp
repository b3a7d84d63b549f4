/*
 * Turns one list of trade events into the dots, symbol rows and hour counts that the timeline
 * draws. `prepareTimeline` drives it: one walk sorts the events by kind, each kind of dot is
 * thinned, and the symbols are then ranked on the thinned lists, so rank follows the dots drawn
 * rather than the full history. The surviving indices become x/y pairs, with y derived from the
 * rank. Openings never become dots; they are only counted by local hour. The functions keep no
 * state between calls.
 */
#include "activity/TimelineModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "charts/TimeAxis.h"
#include "platform/LocalCalendar.h"
#include "settings/Formatters.h"

namespace quillex::activity {

using session::TradeActivityEvent;

namespace {

// Times beyond this (about ±3,000 years) are damaged values, not dates.
constexpr double kLimitSeconds = 1e11;

QString grouped(std::size_t count) {
    return QString::fromStdString(settings::formatWholeNumber(static_cast<std::int64_t>(count)));
}

}  // namespace

// For 4 indices and a maximum of 3 the step is 1.5, so the rounded positions are 0, 2 and 3.
// Because the maximum is below n here, the step is above 1 and no position comes up twice.
EventIndices evenlySampled(std::span<const std::uint32_t> indices, std::size_t maximum) {
    const std::size_t n = indices.size();
    if (maximum >= n) return EventIndices(indices.begin(), indices.end());
    if (maximum == 0) return {};
    // One dot: the first (the even spread would divide by zero).
    if (maximum == 1) return {indices.front()};
    const double step = static_cast<double>(n - 1) / static_cast<double>(maximum - 1);
    EventIndices out;
    out.reserve(maximum);
    for (std::size_t i = 0; i < maximum; ++i) {
        const double position = std::round(static_cast<double>(i) * step);
        // The cap keeps a rounding error in the last product from reading past the end.
        const auto at = std::min(static_cast<std::size_t>(position), n - 1);
        out.push_back(indices[at]);
    }
    return out;
}

// Counts per symbol, sorts, then cuts. The indices must be valid positions in `events`, as they
// are used unchecked. The working tables hold views into the events' symbols, while the result
// gets its own string copies and so does not depend on those views.
TimelineSelection timelineSelection(const std::vector<TradeActivityEvent>& events,
                                    std::span<const std::uint32_t> sampledClosed,
                                    std::span<const std::uint32_t> sampledForgone, bool showAll) {
    struct Ranked {
        std::string_view symbol;
        std::size_t count;
    };
    std::unordered_map<std::string_view, std::size_t> slot;
    std::vector<Ranked> ranked;
    auto count = [&](std::span<const std::uint32_t> list) {
        for (std::uint32_t index : list) {
            const std::string_view symbol = events[index].symbol;
            // A new symbol gets the next free position in `ranked`, and a known one returns the
            // position it already has. Either way `found->second` is the entry to count up.
            auto [found, inserted] = slot.try_emplace(symbol, ranked.size());
            if (inserted) ranked.push_back({symbol, 0});
            ++ranked[found->second].count;
        }
    };
    count(sampledClosed);
    count(sampledForgone);
    // Breaking ties by symbol gives a total order, so equal counts rank the same way on every run
    // despite the unordered map. Sorting moves the entries, so the positions stored in `slot` are
    // stale from here until they are rewritten below.
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.count != b.count) return a.count > b.count;
        return a.symbol < b.symbol;
    });

    TimelineSelection selection;
    selection.totalSymbolCount = static_cast<std::int64_t>(ranked.size());
    std::size_t keep = ranked.size();
    if (!showAll && ranked.size() > kTimelineTopSymbols) {
        keep = kTimelineTopSymbols;
        selection.isTruncated = true;
    }
    selection.symbols.reserve(keep);
    for (std::size_t i = 0; i < keep; ++i) selection.symbols.emplace_back(ranked[i].symbol);
    // With nothing cut, every sampled index belongs to a kept symbol, so the lists are copied
    // without a lookup per event.
    if (!selection.isTruncated) {
        selection.closed.assign(sampledClosed.begin(), sampledClosed.end());
        selection.forgone.assign(sampledForgone.begin(), sampledForgone.end());
        return selection;
    }
    // The slot map now answers "selected?" by rank.
    for (std::size_t i = 0; i < ranked.size(); ++i) slot[ranked[i].symbol] = i;
    // The lookup needs no end check: both lists were counted above, so each symbol they mention is
    // in the map.
    auto filter = [&](std::span<const std::uint32_t> list, EventIndices& out) {
        out.reserve(list.size());
        for (std::uint32_t index : list) {
            if (slot.find(events[index].symbol)->second < keep) out.push_back(index);
        }
    };
    filter(sampledClosed, selection.closed);
    filter(sampledForgone, selection.forgone);
    return selection;
}

int entryHour(const TradeActivityEvent& event) {
    // This test has to come before the cast below, since converting NaN or a value outside the
    // integer's range is undefined.
    if (!std::isfinite(event.time) || std::abs(event.time) > kLimitSeconds) return -1;
    // Floor, not truncation, so times before 1970 round down too: -0.5 becomes second -1, not 0.
    const auto seconds = static_cast<std::int64_t>(std::floor(event.time));
    // The calendar's per-day offset table: no zone conversion per event.
    const std::int64_t local = seconds + platform::LocalCalendar::offsetSeconds(seconds);
    // In C++ the remainder of a negative number is negative, so a day is added and the remainder
    // taken again. Local second -3600 gives -3600, then 82800, which is hour 23.
    const std::int64_t ofDay = ((local % 86400) + 86400) % 86400;
    return static_cast<int>(ofDay / 3600);
}

namespace {

std::vector<HourEntryCount> hourRows(const std::array<std::int64_t, 24>& counts) {
    std::vector<HourEntryCount> rows;
    for (int hour = 0; hour < 24; ++hour) {
        if (counts[static_cast<std::size_t>(hour)] > 0) {
            rows.push_back({hour, counts[static_cast<std::size_t>(hour)]});
        }
    }
    return rows;
}

}  // namespace

// Makes the same count as the walk in `prepareTimeline`, for callers that need the hours alone. A
// change to which openings count belongs in both places.
std::vector<HourEntryCount> hourEntryCounts(const std::vector<TradeActivityEvent>& events) {
    std::array<std::int64_t, 24> counts{};
    for (const TradeActivityEvent& event : events) {
        if (event.kind != TradeActivityEvent::Kind::opened) continue;
        const int hour = entryHour(event);
        if (hour >= 0) ++counts[static_cast<std::size_t>(hour)];
    }
    return hourRows(counts);
}

// No symbols still gives four rows, 168 high; 18 symbols give 560; from 33 symbols on the height
// stays at 960. The upper clamp keeps the value small before it is cast to int and multiplied.
int timelineHeight(std::size_t selectedSymbols) {
    const std::size_t rows = std::clamp<std::size_t>(selectedSymbols, 4, 1000);
    return std::min(static_cast<int>(rows) * 28 + 56, 960);
}

double timelineClosedDotSize(std::size_t selectedSymbols) {
    return selectedSymbols >= kTimelineManySymbols ? 36 : 52;
}

double timelineForgoneDotSize(std::size_t selectedSymbols) {
    return selectedSymbols >= kTimelineManySymbols ? 28 : 40;
}

QString timelineTruncationText(std::size_t selected, std::int64_t total) {
    return QStringLiteral("Top %1 symbols by activity (%2 total)")
        .arg(QString::number(static_cast<qulonglong>(selected)),
             QString::number(static_cast<qlonglong>(total)));
}

QString timelineSamplingText(std::size_t sampledClosed, std::size_t closedTotal,
                             std::size_t sampledForgone, std::size_t forgoneTotal) {
    return QStringLiteral("Showing %1/%2 closes \u00b7 %3/%4 forgone (sampled for speed)")
        .arg(grouped(sampledClosed), grouped(closedTotal), grouped(sampledForgone),
             grouped(forgoneTotal));
}

QString hourLabel(int hour) {
    return QString::number(hour) + QStringLiteral(":00");
}

// A null event list yields an empty model, with no dots and no hours, instead of a failure. The
// model holds on to the event list because its selection refers to events by index.
PreparedTimeline prepareTimeline(session::ActivityEventList events, bool showAll) {
    PreparedTimeline prepared;
    prepared.events = std::move(events);
    if (!prepared.events) return prepared;
    const std::vector<TradeActivityEvent>& list = *prepared.events;

    // One walk: the closes and forgone openings by index, the openings by hour.
    EventIndices closed;
    EventIndices forgone;
    std::array<std::int64_t, 24> hours{};
    for (std::size_t i = 0; i < list.size(); ++i) {
        const TradeActivityEvent& event = list[i];
        switch (event.kind) {
            case TradeActivityEvent::Kind::closed:
                closed.push_back(static_cast<std::uint32_t>(i));
                break;
            case TradeActivityEvent::Kind::forgone:
                forgone.push_back(static_cast<std::uint32_t>(i));
                break;
            case TradeActivityEvent::Kind::opened: {
                const int hour = entryHour(event);
                if (hour >= 0) ++hours[static_cast<std::size_t>(hour)];
                break;
            }
        }
    }
    prepared.hours = hourRows(hours);
    prepared.closedTotal = closed.size();
    prepared.forgoneTotal = forgone.size();
    // Closes and forgone openings are thinned separately, so a flood of one kind cannot crowd out
    // the other.
    const EventIndices sampledClosed = evenlySampled(closed, kTimelineDotsPerKind);
    const EventIndices sampledForgone = evenlySampled(forgone, kTimelineDotsPerKind);
    prepared.sampledClosed = sampledClosed.size();
    prepared.sampledForgone = sampledForgone.size();
    prepared.selection = timelineSelection(list, sampledClosed, sampledForgone, showAll);

    const TimelineSelection& selection = prepared.selection;
    // The keys are views of the strings in `selection.symbols`, so that vector must not change
    // while this map is in use.
    std::unordered_map<std::string_view, double> row;
    const std::size_t rows = selection.symbols.size();
    for (std::size_t rank = 0; rank < rows; ++rank) {
        // The chart's y axis grows upwards, so ranks are flipped: with three symbols, rank 0 sits
        // at row 2 and rank 2 at row 0.
        row.emplace(selection.symbols[rank], static_cast<double>(rows - 1 - rank));
    }
    std::vector<double> times;
    times.reserve(selection.closed.size() + selection.forgone.size());
    for (std::uint32_t index : selection.closed) {
        const TradeActivityEvent& event = list[index];
        // The selection keeps only events whose symbol is in `selection.symbols`, so the lookup
        // always finds a row.
        const double y = row.find(event.symbol)->second;
        (event.isWin ? prepared.winTimes : prepared.lossTimes).push_back(event.time);
        (event.isWin ? prepared.winRows : prepared.lossRows).push_back(y);
        times.push_back(event.time);
    }
    for (std::uint32_t index : selection.forgone) {
        const TradeActivityEvent& event = list[index];
        prepared.forgoneTimes.push_back(event.time);
        prepared.forgoneRows.push_back(row.find(event.symbol)->second);
        times.push_back(event.time);
    }
    // The span comes from the dots actually kept, so events lost to thinning or to the symbol cut
    // do not widen it.
    prepared.spanDays = charts::spanInDays(times);
    return prepared;
}

}  // namespace quillex::activity
