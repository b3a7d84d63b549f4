#pragma once
// A fresh, empty folder for each fuzz input, under one folder made for the run (in /dev/shm
// when there is one, so the stores' flushes to disk cost nothing) and removed at exit.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "FuzzCheck.h"
#include "JsonText.h"
#include "platform/OutsideJson.h"

namespace quillex::fuzz {

inline const std::filesystem::path& runFolder() {
    static const std::filesystem::path folder = [] {
        std::error_code ec;
        const std::filesystem::path shm = "/dev/shm";
        const auto parent =
            std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path();
        std::string pattern = (parent / "quillex-fuzz-XXXXXX").string();
        FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr, "cannot make the run folder");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(runFolder(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// An empty folder for one input; the previous input's is removed first.
inline std::filesystem::path freshFolder() {
    const auto folder = runFolder() / "input";
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    FUZZ_CHECK(std::filesystem::create_directory(folder, ec), "cannot make the input folder");
    return folder;
}

// Writes the input as `file` and returns what a store of outside JSON must load from it: the
// parsed object, or a discarded value when the text is no object or nested past the limit.
inline nlohmann::json writeInputFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    nlohmann::json parsed = nlohmann::json::parse(bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() ||
        nestingDepth(bytes) > platform::kMaxOutsideJsonDepth)
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return parsed;
}

}  // namespace quillex::fuzz
