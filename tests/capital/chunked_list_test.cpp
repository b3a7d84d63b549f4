// The chunked list behind the pass-1 archive and collector: readers keep what they took while
// the writer grows and rewrites, and a short list holds few slots (a run keeps one list per
// card, most with a handful of trades).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capital/ChunkedList.h"

using quillex::capital::ChunkedList;

namespace {

using List = ChunkedList<std::string>;

std::vector<std::string> readAll(const std::vector<List::Chunk>& chunks) {
    std::vector<std::string> out;
    for (const auto& chunk : chunks) out.insert(out.end(), chunk->begin(), chunk->end());
    return out;
}

std::string item(std::size_t i) {
    return "item " + std::to_string(i);
}

}  // namespace

TEST(ChunkedList, AReaderKeepsWhatItTookWhileTheWriterGrowsAndRewrites) {
    for (const std::size_t taken : {1u, 8u, 9u, 511u, 512u, 513u, 1500u}) {
        SCOPED_TRACE(taken);
        List list;
        for (std::size_t i = 0; i < taken; ++i) list.push_back(item(i));
        std::vector<List::Chunk> reader;
        list.freezeInto(reader);

        // Past several chunk boundaries, and a rewrite of the first and the last item taken.
        for (std::size_t i = taken; i < taken + 700; ++i) list.push_back(item(i));
        list.writable(0) = "rewritten first";
        list.writable(taken - 1) = "rewritten last";

        std::vector<std::string> expected;
        for (std::size_t i = 0; i < taken; ++i) expected.push_back(item(i));
        EXPECT_EQ(readAll(reader), expected);

        ASSERT_EQ(list.size(), taken + 700);
        if (taken > 1) {
            EXPECT_EQ(list[0], "rewritten first");
        }
        EXPECT_EQ(list[taken - 1], "rewritten last");
        for (std::size_t i = 1; i < taken + 700; ++i)
            if (i != taken - 1) {
                ASSERT_EQ(list[i], item(i)) << i;
            }
    }
}

TEST(ChunkedList, AShortListHoldsFewSlots) {
    struct Case {
        std::size_t items;
        std::size_t mostSlots;
    };
    for (const Case c : {Case{1, 8}, Case{7, 8}, Case{9, 16}, Case{100, 128}, Case{512, 512},
                         Case{513, 520}, Case{1030, 1032}}) {
        SCOPED_TRACE(c.items);
        List list;
        for (std::size_t i = 0; i < c.items; ++i) list.push_back(item(i));
        EXPECT_LE(list.capacity(), c.mostSlots);

        // A write after a read copies the touched chunk at its size, not a whole chunk.
        std::vector<List::Chunk> reader;
        list.freezeInto(reader);
        list.writable(c.items - 1) = "rewritten";
        EXPECT_LE(list.capacity(), c.mostSlots);
    }
}
