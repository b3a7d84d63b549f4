#include "runall/RunLogHeadReader.h"

#include <cstdio>
#include <memory>
#include <system_error>

namespace quillex::runall {

std::optional<std::string> readRunLogHead(const std::filesystem::path& path) {
    std::error_code ec;
    // symlink_status: a link is refused even when it points at a regular file.
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::regular)
        return std::nullopt;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                               &std::fclose);
    if (!file) return std::nullopt;

    const std::size_t markerSize = kRunLogTradeEventsMarker.size();
    std::string buffer;
    bool readAnything = false;
    while (true) {
        const std::size_t before = buffer.size();
        if (before >= kRunLogHeadLimitBytes) return std::nullopt;
        buffer.resize(before + kRunLogHeadChunkBytes);
        const std::size_t got =
            std::fread(buffer.data() + before, 1, kRunLogHeadChunkBytes, file.get());
        buffer.resize(before + got);
        if (got == 0) break;
        readAnything = true;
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
        if (got < kRunLogHeadChunkBytes && std::feof(file.get())) break;
    }
    if (!readAnything && std::ferror(file.get())) return std::nullopt;
    return buffer;
}

}  // namespace quillex::runall
