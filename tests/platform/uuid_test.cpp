// UUID values: the upper-case text, parsing either case, the nil UUID, malformed texts, and
// the per-thread generator's version bits and distinct values across threads.
#include "platform/Uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using quillex::platform::makeUuid;
using quillex::platform::Uuid;

TEST(Uuid, TextRoundTripsInUpperCase) {
    // The first 16 hex digits of the text are the high word and the last 16 the low word, most
    // significant digit first.
    const Uuid id{0xE621E1F8C36C495AULL, 0x93FC0C247A3E6E5FULL};
    EXPECT_EQ(id.text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(Uuid::fromText("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), id);
    EXPECT_EQ(Uuid::fromText("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), id);
    EXPECT_EQ(Uuid::fromText("e621E1F8-c36c-495A-93fc-0C247A3E6E5F"), id);

    const auto nil = Uuid::fromText("00000000-0000-0000-0000-000000000000");
    // The nil UUID parses to a value, which keeps it apart from the nullopt of a malformed text.
    // The ASSERT guards the dereference below.
    ASSERT_TRUE(nil.has_value());
    EXPECT_TRUE(nil->isNil());
    EXPECT_EQ(Uuid{}.text(), "00000000-0000-0000-0000-000000000000");
}

TEST(Uuid, RefusesMalformedTexts) {
    // Four of these texts have the right length of 36 (the one with G, the moved hyphen, the
    // spaces and the leading space), so a length check alone would let them through.
    const char* bad[] = {
        "",
        "E621E1F8C36C495A93FC0C247A3E6E5F",        // no hyphens
        "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",  // braces
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5",     // one digit short
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF",   // one digit long
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",    // not hexadecimal
        "E621E1F8-C36C495A-93FC-0C247A3E6E5F0",    // hyphen moved
        "E621E1F8 C36C 495A 93FC 0C247A3E6E5F",
        " E621E1F8-C36C-495A-93FC-0C247A3E6E5",
    };
    for (const char* text : bad) EXPECT_EQ(Uuid::fromText(text), std::nullopt) << text;
}

TEST(Uuid, GeneratorMakesVersionFourIdsDistinctAcrossThreads) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 5000;
    std::vector<std::vector<Uuid>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&made, t] {
            // Each thread appends to its own inner vector and the outer one is already at full
            // size, so no lock is needed. The lists are read after the joins.
            for (int i = 0; i < kPerThread; ++i) made[t].push_back(makeUuid());
        });
    for (auto& t : threads) t.join();
    std::set<Uuid> all;
    for (const auto& list : made)
        for (const auto& id : list) {
            // The version is the first digit of the third group, as the 4 in 495A, and the variant
            // is the top two bits of the low word, binary 10.
            EXPECT_EQ((id.high >> 12) & 0xF, 4u);
            EXPECT_EQ(id.low >> 62, 2u);
            EXPECT_EQ(Uuid::fromText(id.text()), id);
            all.insert(id);
        }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
}
