#pragma once
// A store's list kept in fixed-size chunks that readers take as shared frozen values: growing
// never moves an item a reader holds, a read costs a pointer per chunk, and the next write
// after a read copies only the chunk it touches. The chunk being filled starts small and
// doubles up to a full chunk, so the many cards that record a handful of trades in a run hold
// a handful of slots, not a whole chunk each; only that chunk, which no reader holds, moves.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace quillex::capital {

template <typename T>
class ChunkedList {
public:
    static constexpr std::size_t kChunkSize = 512;
    static constexpr std::size_t kFirstCapacity = 8;  // doubles to kChunkSize
    using Chunk = std::shared_ptr<const std::vector<T>>;

    std::size_t size() const { return size_; }
    const T& operator[](std::size_t i) const { return (*chunks_[i / kChunkSize])[i % kChunkSize]; }
    T& writable(std::size_t i) { return writableChunk(i / kChunkSize)[i % kChunkSize]; }

    void push_back(T item) {
        if (size_ % kChunkSize == 0) {
            auto chunk = std::make_shared<std::vector<T>>();
            chunk->reserve(kFirstCapacity);
            chunks_.push_back(std::move(chunk));
            frozen_.push_back(false);
        }
        std::vector<T>& last = writableChunk(chunks_.size() - 1);
        if (last.size() == last.capacity())
            last.reserve(std::min(kChunkSize, std::max(kFirstCapacity, 2 * last.size())));
        last.push_back(std::move(item));
        ++size_;
    }

    // Slots held by the list's chunks, filled or not.
    std::size_t capacity() const {
        std::size_t slots = 0;
        for (const auto& chunk : chunks_) slots += chunk->capacity();
        return slots;
    }

    // Appends every chunk, frozen, to the reader's list.
    void freezeInto(std::vector<Chunk>& out) {
        for (std::size_t c = 0; c < chunks_.size(); ++c) {
            frozen_[c] = true;
            out.push_back(chunks_[c]);
        }
    }

private:
    std::vector<T>& writableChunk(std::size_t c) {
        if (frozen_[c]) {
            auto copy = std::make_shared<std::vector<T>>();
            copy->reserve(std::max(kFirstCapacity, chunks_[c]->size()));
            copy->assign(chunks_[c]->begin(), chunks_[c]->end());
            chunks_[c] = std::move(copy);
            frozen_[c] = false;
        }
        return *chunks_[c];
    }

    std::vector<std::shared_ptr<std::vector<T>>> chunks_;
    std::vector<bool> frozen_;
    std::size_t size_ = 0;
};

}  // namespace quillex::capital
