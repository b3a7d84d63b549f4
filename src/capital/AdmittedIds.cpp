#include "capital/AdmittedIds.h"

#include <algorithm>

#include "capital/EventOrder.h"

namespace quillex::capital {

AdmittedIds AdmittedIds::fromIds(std::vector<std::string> ids) {
    AdmittedIds set;
    auto owned = std::make_shared<const std::vector<std::string>>(std::move(ids));
    set.table_.reserve(owned->size());
    for (const auto& id : *owned) set.table_.intern(id);
    set.flags_.assign(set.table_.size(), 1);
    set.count_ = set.table_.size();
    set.owned_ = std::move(owned);
    return set;
}

bool AdmittedIds::contains(std::string_view id) const {
    const std::uint32_t n = table().find(id);
    return n != IdTable::kNone && flags_[n] != 0;
}

std::vector<std::string> AdmittedIds::sorted() const {
    std::vector<std::string> out;
    out.reserve(count_);
    const IdTable& ids = table();
    for (std::uint32_t n = 0; n < ids.size(); ++n)
        if (flags_[n]) out.emplace_back(ids.text(n));
    std::sort(out.begin(), out.end());
    return out;
}

std::shared_ptr<const AdmittedIds::EventIndex> AdmittedIds::indexEvents(
    const SegmentedList<TimedEvent>& events) {
    auto index = std::make_shared<EventIndex>();
    index->events = events;
    index->items = events.pointers();
    index->ids.reserve(events.size() / 2 + 1);
    index->idOf.resize(index->items.size());
    for (std::size_t i = 0; i < index->items.size(); ++i)
        index->idOf[i] = index->ids.intern(index->items[i]->id);
    index->order = eventOrder(index->items);
    return index;
}

const AdmittedIds::EventIndex* AdmittedIds::indexFor(
    const SegmentedList<TimedEvent>& events) const {
    if (!index_ || index_->events.segments() != events.segments()) return nullptr;
    return index_.get();
}

}  // namespace quillex::capital
