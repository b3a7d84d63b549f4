#pragma once
// Whole-file reads and atomic writes: a reader sees the old file or the new one, never half.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillex::platform {

// Writes to a temporary file in the same folder, flushes it to disk, then renames it over
// the target. Returns false and fills error (when given) on failure; the target is untouched.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view data,
                         std::string* error = nullptr);

// The whole file, or nothing when it is missing or unreadable.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

}  // namespace quillex::platform
