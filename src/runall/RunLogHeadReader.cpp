#include "runall/RunLogHeadReader.h"

#include <unistd.h>

#include <cerrno>

#include "platform/FileChunks.h"

namespace quillex::runall {

std::optional<std::string> readRunLogHead(const std::filesystem::path& path) {
    // Checked on the opened file, so nothing can be swapped in between (a link is refused even
    // when it points at a regular file, a FIFO never waited on).
    std::uint64_t size = 0;
    const int fd = platform::openRegularFile(path, size);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    const std::size_t markerSize = kRunLogTradeEventsMarker.size();
    std::string buffer;
    while (true) {
        const std::size_t before = buffer.size();
        if (before >= kRunLogHeadLimitBytes) return std::nullopt;
        buffer.resize(before + kRunLogHeadChunkBytes);
        ssize_t got;
        do {
            got = ::pread(fd, buffer.data() + before, kRunLogHeadChunkBytes,
                          static_cast<off_t>(before));
        } while (got < 0 && errno == EINTR);
        if (got < 0) return std::nullopt;
        buffer.resize(before + static_cast<std::size_t>(got));
        if (got == 0) break;
        // Back up by the marker's length so a marker split across two chunks is found.
        const std::size_t from = before > markerSize ? before - markerSize : 0;
        const std::size_t at = std::string_view(buffer).find(kRunLogTradeEventsMarker, from);
        if (at != std::string_view::npos) {
            buffer.resize(at);
            while (!buffer.empty() &&
                   (buffer.back() == '\n' || buffer.back() == ' ' || buffer.back() == ','))
                buffer.pop_back();
            buffer += "\n}";
            return buffer;
        }
    }
    return buffer;
}

}  // namespace quillex::runall
