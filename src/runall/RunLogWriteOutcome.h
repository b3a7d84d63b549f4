#pragma once
// What writing one run log came to, handed back on the main thread: a log is reported as saved
// only when its JSON file was written.
#include <filesystem>
#include <functional>
#include <string>

namespace quillex::runall {

struct RunLogWriteOutcome {
    bool jsonWritten = false;
    bool textWritten = false;
    std::filesystem::path jsonPath;
    std::filesystem::path textPath;
    std::string error;  // the first failure's reason; empty when both were written
};
using RunLogWriteCompletion = std::function<void(const RunLogWriteOutcome&)>;

}  // namespace quillex::runall
