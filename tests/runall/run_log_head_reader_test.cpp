// Reading a run log's head: the cut before the trade events, a marker across the chunk edge,
// files without a marker, and paths that are not regular files.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "RunLogFixtures.h"
#include "runall/RunLogHeadReader.h"
#include "runall/RunLogJsonEncoder.h"
#include "support/HostileEntry.h"
#include "support/TempDir.h"

namespace quillex::runall {
namespace {

// Writes documents to a scratch folder and checks what the head reader returns for each. Expected
// heads are the bytes before the trade events marker, less the comma in front of it, closed with a
// newline and a brace. Files without a marker come back whole or not at all, depending on size.
// The stream in this helper is a temporary, so it is flushed and closed before the helper returns
// and the reader sees all bytes.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class RunLogHeadReader : public ::testing::Test {
protected:
    std::filesystem::path file(const char* name) const { return dir.path() / name; }
    ::quillex::testing::TempDir dir;
};

TEST_F(RunLogHeadReader, HeadIsTheDocumentWithoutTradeEvents) {
    for (const auto& payload : {testing::richPayload(), testing::minimalPayload()}) {
        writeFile(file("log.json"), encodeRunLogToString(payload));
        const auto head = readRunLogHead(file("log.json"));
        ASSERT_TRUE(head);
        // Comparing parsed values proves the cut lost no other member; the ending is checked as
        // raw bytes below.
        auto expected = nlohmann::json::parse(encodeRunLogToString(payload));
        expected.erase("tradeEvents");
        EXPECT_EQ(nlohmann::json::parse(*head), expected);
        EXPECT_EQ(head->substr(head->size() - 3), "}\n}");
    }
}

TEST_F(RunLogHeadReader, FindsAMarkerAcrossTheChunkEdge) {
    // The marker starts 5 bytes before the end of the first 512 KiB chunk.
    const std::size_t at = 524283;
    // These two checks keep the marker straddling the edge: if the chunk size changes, the test
    // stops here instead of passing without testing the split.
    ASSERT_LT(at, kRunLogHeadChunkBytes);
    ASSERT_GT(at + kRunLogTradeEventsMarker.size(), kRunLogHeadChunkBytes);
    // The opening text is 11 bytes and the closing quote and comma are 2, so 524270 letters bring
    // the total to 524283.
    std::string bytes = "{\n  \"a\" : \"" + std::string(at - 11 - 2, 'x') + "\",";
    ASSERT_EQ(bytes.size(), at);
    bytes += std::string(kRunLogTradeEventsMarker) + "[]\n}";
    writeFile(file("edge.json"), bytes);
    const auto head = readRunLogHead(file("edge.json"));
    ASSERT_TRUE(head);
    // Byte 524282 is the comma before the marker; it is dropped because a trailing comma would not
    // parse.
    EXPECT_EQ(*head, bytes.substr(0, at - 1) + "\n}");
    EXPECT_TRUE(nlohmann::json::parse(*head).is_object());
}

TEST_F(RunLogHeadReader, WithoutAMarkerTheWholeFileUpTo64MiB) {
    const std::string small = "{\n  \"meta\" : {}\n}";
    writeFile(file("small.json"), small);
    EXPECT_EQ(readRunLogHead(file("small.json")), small);

    // A whole 70 MiB without the marker is no run log.
    {
        // The inner scope closes the stream, so all 70 blocks of 1 MiB are on disk before the
        // read.
        std::ofstream out(file("big.json"), std::ios::binary);
        const std::string block(1 << 20, ' ');
        for (int i = 0; i < 70; ++i) out << block;
    }
    EXPECT_FALSE(readRunLogHead(file("big.json")));
}

TEST_F(RunLogHeadReader, OnlyRegularFilesAreRead) {
    writeFile(file("log.json"), encodeRunLogToString(testing::minimalPayload()));
    // The link points to a log that reads well on its own, so a refusal can only come from the
    // link.
    std::filesystem::create_symlink(file("log.json"), file("link.json"));
    std::filesystem::create_directory(file("folder.json"));
    ASSERT_EQ(::mkfifo(file("fifo.json").c_str(), 0600), 0);
    EXPECT_TRUE(readRunLogHead(file("log.json")));
    {
        ::quillex::testing::FifoWatchdog watchdog(file("fifo.json"));
        // Opening a FIFO for reading normally blocks until a writer appears, so the watchdog has
        // to be running before this call.
        EXPECT_FALSE(readRunLogHead(file("fifo.json")));
        EXPECT_FALSE(watchdog.finish()) << "the reader waited on a FIFO for a writer";
    }
    EXPECT_FALSE(readRunLogHead(file("link.json")));
    EXPECT_FALSE(readRunLogHead(file("folder.json")));
    EXPECT_FALSE(readRunLogHead(file("missing.json")));
}

}  // namespace
}  // namespace quillex::runall
