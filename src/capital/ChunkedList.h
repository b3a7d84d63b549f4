#pragma once
// A store's list kept in fixed-size chunks that readers take as shared frozen values: growing
// never moves the items already stored, a read costs a pointer per chunk, and the next write
// after a read copies only the chunk it touches.
#include <cstddef>
#include <memory>
#include <vector>

namespace quillex::capital {

template <typename T>
class ChunkedList {
public:
    static constexpr std::size_t kChunkSize = 512;
    using Chunk = std::shared_ptr<const std::vector<T>>;

    std::size_t size() const { return size_; }
    const T& operator[](std::size_t i) const { return (*chunks_[i / kChunkSize])[i % kChunkSize]; }
    T& writable(std::size_t i) { return writableChunk(i / kChunkSize)[i % kChunkSize]; }

    void push_back(T item) {
        if (size_ % kChunkSize == 0) {
            auto chunk = std::make_shared<std::vector<T>>();
            chunk->reserve(kChunkSize);
            chunks_.push_back(std::move(chunk));
            frozen_.push_back(false);
        }
        writableChunk(chunks_.size() - 1).push_back(std::move(item));
        ++size_;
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
            copy->reserve(kChunkSize);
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
