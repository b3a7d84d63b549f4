#pragma once
// The per-card segments of a pass-1 store. Card replays run on several threads at once, one
// card per replay, so each card id gets its own segment with its own lock; a reader joins the
// segments in the run's job order (card ids the order does not name come after, in text
// order), so what it reads does not depend on which replay happened to write first.
//
// Locks: the registry mutex guards only the map and the order; a segment's own mutex guards
// its contents. No operation holds both.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillex::capital {

template <typename Segment>
class CardSegments {
public:
    // The card's segment, made on first use. A writer may keep it for the whole replay.
    std::shared_ptr<Segment> segment(std::string_view cardId) {
        std::lock_guard lock(mutex_);
        auto it = byCard_.find(cardId);
        if (it == byCard_.end())
            it = byCard_.emplace(std::string(cardId), std::make_shared<Segment>()).first;
        return it->second;
    }

    // Drops every segment and takes the new run's job order. Segments a writer still holds
    // are no longer read.
    void reset(std::vector<std::string> jobOrder) {
        std::map<std::string, std::shared_ptr<Segment>, std::less<>> dropped;
        {
            std::lock_guard lock(mutex_);
            dropped.swap(byCard_);
            jobOrder_ = std::move(jobOrder);
        }
    }

    // Drops the card's segment (a card that failed): readers no longer see what it holds.
    void discard(std::string_view cardId) {
        std::shared_ptr<Segment> dropped;  // freed outside the lock
        std::lock_guard lock(mutex_);
        const auto it = byCard_.find(cardId);
        if (it == byCard_.end()) return;
        dropped = std::move(it->second);
        byCard_.erase(it);
    }

    // Every segment in read order: the job order first (a card id named twice counts once),
    // then the other card ids in text order.
    std::vector<std::shared_ptr<Segment>> inReadOrder() const {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<Segment>> out;
        out.reserve(byCard_.size());
        std::vector<const Segment*> taken;
        for (const auto& cardId : jobOrder_) {
            auto it = byCard_.find(cardId);
            if (it == byCard_.end() || contains(taken, it->second.get())) continue;
            taken.push_back(it->second.get());
            out.push_back(it->second);
        }
        for (const auto& [cardId, segment] : byCard_)
            if (!contains(taken, segment.get())) out.push_back(segment);
        return out;
    }

private:
    static bool contains(const std::vector<const Segment*>& list, const Segment* s) {
        for (const Segment* p : list)
            if (p == s) return true;
        return false;
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Segment>, std::less<>> byCard_;
    std::vector<std::string> jobOrder_;
};

}  // namespace quillex::capital
