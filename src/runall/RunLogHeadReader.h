#pragma once
// The head of a run log: the document up to its top-level "tradeEvents" member, closed into
// a complete JSON object. The writer's layout puts that bulky member last and introduces it
// with a fixed 19-byte line, so only the first chunks of even a very large file are read.
// Any thread.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillex::runall {

// "\n  \"tradeEvents\" : "
inline constexpr std::string_view kRunLogTradeEventsMarker = "\n  \"tradeEvents\" : ";
inline constexpr std::size_t kRunLogHeadChunkBytes = 524288;
// A real head is far smaller; a file without the marker this far in is not a run log.
inline constexpr std::size_t kRunLogHeadLimitBytes = std::size_t{64} << 20;

// The head; the whole file when it has no marker (within the limit); nothing for a file that
// cannot be opened or read at all, a symlink, a directory or any other non-regular file, and a
// file without a marker in its first 64 MiB.
std::optional<std::string> readRunLogHead(const std::filesystem::path& path);

}  // namespace quillex::runall
