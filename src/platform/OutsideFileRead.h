#pragma once
// Reading a file this program did not just write (settings, a synced file, a cache, the live
// activity, a shipped file). Only a regular file is opened (openRegularFile: a FIFO or device
// never opened, a final link refused unless the caller follows it) and only up to a size
// fitted to what the file holds, so whatever lies under the name, the read returns at once and
// never fills memory.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FileChunks.h"
#include "platform/Result.h"

namespace quillex::platform {

enum class FileReadRefusal {
    missing,     // nothing under the name
    notRegular,  // a refused link, or a folder, FIFO, device or socket (also behind a link)
    tooLarge,    // a regular file above the bound
    unreadable,  // a regular file that could not be opened or read
};

// The whole file, or why it was not read.
Result<std::string, FileReadRefusal> readFileWithin(const std::filesystem::path& path,
                                                    std::uint64_t maxBytes,
                                                    FinalLink link = FinalLink::refused);

// Moves the entry under the name (a link itself, not what it points at) to
// "<name>.<tag>-<Unix seconds>" beside it; the new path, or nothing when it cannot be moved.
std::optional<std::filesystem::path> setFileAside(const std::filesystem::path& path,
                                                  std::string_view tag);

// A file moved out of the way: its new name and why ("is not a regular file", "is larger than
// 16 MB", "is damaged").
struct SetAsideFile {
    std::filesystem::path file;
    std::filesystem::path aside;
    std::string reason;
    bool operator==(const SetAsideFile&) const = default;
};

struct OutsideFileRead {
    std::optional<std::string> text;       // nothing when missing, refused or unreadable
    std::optional<SetAsideFile> setAside;  // refused for its kind or size and moved aside
};

// Reads as readFileWithin. A file refused for its kind or size is set aside as
// "<name>.refused-<seconds>", so no later launch meets it again, and one console line says so:
// "⚠️ <what> <path> <reason>: set aside as <new name><consequence>". With a followed link it
// is the link that is set aside, never what it names.
OutsideFileRead readOutsideFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                                std::string_view what, std::string_view consequence = {},
                                FinalLink link = FinalLink::refused);

// "is not a regular file", "is larger than 16 MB" (whole MB, rounded up).
std::string fileReadRefusalText(FileReadRefusal refusal, std::uint64_t maxBytes);

}  // namespace quillex::platform
