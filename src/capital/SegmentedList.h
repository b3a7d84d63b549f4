#pragma once
// A read-only list made of shared frozen segments, one per card: what the pass-1 stores hand
// to their readers. Taking one costs a pointer per card, never a copy of the items; a store
// that is written again after a read copies only the written segment.
#include <cstddef>
#include <memory>
#include <vector>

#include "capital/HugeBuffers.h"

namespace quillex::capital {

template <typename T>
class SegmentedList {
public:
    using Segment = std::shared_ptr<const std::vector<T>>;

    SegmentedList() = default;
    // One segment holding the items (tests and callers with a plain list).
    SegmentedList(std::vector<T> items)  // NOLINT(google-explicit-constructor)
    {
        if (!items.empty()) add(std::make_shared<const std::vector<T>>(std::move(items)));
    }
    explicit SegmentedList(const std::vector<Segment>& segments) {
        for (const auto& s : segments) add(s);
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const std::vector<Segment>& segments() const { return segments_; }

    // f(item) for every item, segment after segment.
    template <typename F>
    void forEach(F&& f) const {
        for (const auto& s : segments_)
            for (const T& item : *s) f(item);
    }
    // Pointers to every item in list order, for random access by position.
    std::vector<const T*> pointers() const {
        std::vector<const T*> out;
        detail::reserveHuge(out, size_);
        forEach([&](const T& item) { out.push_back(&item); });
        return out;
    }
    // A plain copy of the items.
    std::vector<T> toVector() const {
        std::vector<T> out;
        out.reserve(size_);
        forEach([&](const T& item) { out.push_back(item); });
        return out;
    }

private:
    void add(Segment segment) {
        if (!segment || segment->empty()) return;
        size_ += segment->size();
        segments_.push_back(std::move(segment));
    }

    std::vector<Segment> segments_;
    std::size_t size_ = 0;
};

}  // namespace quillex::capital
