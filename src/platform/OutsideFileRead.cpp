/*
 * Reads a whole file into memory under a size bound and moves aside what it refuses for its kind
 * or size. readFileWithin does the bounded read and gives a reason on failure; readOutsideFile
 * builds on it, renames the refused entry through setFileAside and reports the outcome on the
 * console.
 */
#include "platform/OutsideFileRead.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/ConsoleLog.h"
#include "platform/FileChunks.h"

namespace quillex::platform {

Result<std::string, FileReadRefusal> readFileWithin(const std::filesystem::path& path,
                                                    std::uint64_t maxBytes, FinalLink link) {
    std::uint64_t size = 0;
    const int fd = openRegularFile(path, size, link);
    if (fd < 0) {
        // Looked at after the open failed, so nothing under the name is opened twice.
        switch (fileEntryAt(path, link).kind) {
            case FileEntryKind::missing:
                return FileReadRefusal::missing;
            case FileEntryKind::other:
                return FileReadRefusal::notRegular;
            case FileEntryKind::regular:
                return FileReadRefusal::unreadable;
        }
    }
    // Checked before the buffer is allocated, so maxBytes also bounds the memory used. A file of
    // exactly maxBytes is accepted.
    if (size > maxBytes) {
        ::close(fd);
        return FileReadRefusal::tooLarge;
    }
    std::string data(static_cast<std::size_t>(size), '\0');
    std::size_t filled = 0;
    bool failed = false;
    // pread may return fewer bytes than asked for, so the loop continues at the offset reached.
    // Bytes added to the file after it was opened are not read.
    while (filled < data.size()) {
        const ssize_t got =
            ::pread(fd, data.data() + filled, data.size() - filled, static_cast<off_t>(filled));
        if (got < 0 && errno == EINTR) continue;
        // Zero is the end of the file and keeps what was read; a negative result discards it.
        if (got <= 0) {
            failed = got < 0;
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (failed) return FileReadRefusal::unreadable;
    data.resize(filled);  // a file that shrank meanwhile
    return data;
}

std::optional<std::filesystem::path> setFileAside(const std::filesystem::path& path,
                                                  std::string_view tag) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    auto aside = path;
    aside += "." + std::string(tag) + "-" + std::to_string(seconds);
    // rename moves the entry itself, whatever its kind, without opening it.
    if (std::rename(path.c_str(), aside.c_str()) != 0) return std::nullopt;
    return aside;
}

std::string fileReadRefusalText(FileReadRefusal refusal, std::uint64_t maxBytes) {
    switch (refusal) {
        case FileReadRefusal::missing:
            return "is missing";
        case FileReadRefusal::notRegular:
            return "is not a regular file";
        case FileReadRefusal::tooLarge:
            // Any remainder below 1 MB adds one: 16777216 bytes give 16, 16777217 give 17.
            return "is larger than " +
                   std::to_string((maxBytes >> 20) + ((maxBytes & 0xfffff) != 0 ? 1 : 0)) + " MB";
        case FileReadRefusal::unreadable:
            return "cannot be read";
    }
    return {};
}

OutsideFileRead readOutsideFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                                std::string_view what, std::string_view consequence,
                                FinalLink link) {
    auto read = readFileWithin(path, maxBytes, link);
    if (read) return {std::move(read.value()), std::nullopt};
    const FileReadRefusal refusal = read.error();
    // A missing or unreadable file stays where it is, and the caller gets an empty result without
    // a console line.
    if (refusal != FileReadRefusal::notRegular && refusal != FileReadRefusal::tooLarge) return {};
    const std::string reason = fileReadRefusalText(refusal, maxBytes);
    const auto aside = setFileAside(path, "refused");
    // Taken at once, since the string building below may change errno. It has meaning only when
    // aside is empty.
    const int moveError = errno;
    std::string line = "⚠️ " + std::string(what) + " " + path.string() + " " + reason;
    if (aside)
        line += ": set aside as " + aside->filename().string();
    else
        line += " and cannot be set aside (" + std::string(std::strerror(moveError)) + ")";
    line += consequence;
    writeConsoleLine(line + "\n");
    // When the move failed, the console line is the only trace: the result looks the same as for a
    // missing file.
    if (!aside) return {};
    return {std::nullopt, SetAsideFile{path, *aside, reason}};
}

}  // namespace quillex::platform
