#pragma once
// The set of bracket ids pass 2 admitted. Made by the capital-cap filter over a list of
// events, it also keeps what the filter learnt about that list (each event's id number and
// the event order), so the result builder given the same list neither hashes nor sorts again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capital/IdTable.h"
#include "capital/SegmentedList.h"
#include "capital/TimedEvent.h"

namespace quillex::capital {

class AdmittedIds {
public:
    AdmittedIds() = default;
    // A set given by its ids (the compounding walk, tests).
    static AdmittedIds fromIds(std::vector<std::string> ids);

    bool contains(std::string_view id) const;
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // The ids in text order.
    std::vector<std::string> sorted() const;

    // What the filter knows about the events it ran over.
    struct EventIndex {
        SegmentedList<TimedEvent> events;  // keeps the viewed ids alive
        std::vector<const TimedEvent*> items;
        IdTable ids;                          // every distinct id of the events
        std::vector<std::uint32_t> idOf;      // per event: its id number
        std::vector<std::uint8_t> opening;    // per event: 1 for an opening
        std::vector<std::uint32_t> cardOf;    // per event: its card id's number
        std::vector<std::string_view> cards;  // the card ids, by number
        std::vector<std::uint32_t> order;     // the positions in event order
        // What the walks read, in event order and contiguous.
        std::vector<double> sortedTime;
        std::vector<double> sortedNotional;
        std::vector<std::uint32_t> sortedId;
        std::vector<std::uint32_t> sortedCard;
        std::vector<std::uint8_t> sortedOpening;
    };
    static std::shared_ptr<const EventIndex> indexEvents(const SegmentedList<TimedEvent>& events);

    // The index, when this set was made over exactly these events; null otherwise.
    const EventIndex* indexFor(const SegmentedList<TimedEvent>& events) const;
    // Whether the id numbered n in that index was admitted.
    bool admittedNumber(std::uint32_t n) const { return flags_[n] != 0; }

private:
    friend AdmittedIds capitalCapAdmittedIds(const SegmentedList<TimedEvent>& events, double cap);

    const IdTable& table() const { return index_ ? index_->ids : table_; }

    std::shared_ptr<const EventIndex> index_;                // set by the filter
    std::shared_ptr<const std::vector<std::string>> owned_;  // set by fromIds
    IdTable table_;                    // fromIds: views into owned_, which never moves
    std::vector<std::uint8_t> flags_;  // per id number of table(): admitted
    std::size_t count_ = 0;
};

}  // namespace quillex::capital
