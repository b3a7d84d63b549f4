#pragma once
// A desktop opener that only records what it was asked to show.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/DesktopOpener.h"

namespace quillex::testing {

class RecordingDesktopOpener final : public platform::DesktopOpener {
public:
    void revealFile(const std::filesystem::path& file) override {
        calls.push_back("reveal " + file.string());
    }
    void openFolder(const std::filesystem::path& folder) override {
        calls.push_back("folder " + folder.string());
    }
    void openFile(const std::filesystem::path& file) override {
        calls.push_back("open " + file.string());
    }
    std::vector<std::string> calls;
};

}  // namespace quillex::testing
