#pragma once
// A fresh folder under the system temp folder, removed with its contents when destroyed.
#include <filesystem>

namespace quillex::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Points XDG_DATA_HOME and XDG_CONFIG_HOME at a TempDir for one test, and restores them.
class ScopedXdgHome {
public:
    ScopedXdgHome();
    ~ScopedXdgHome();
    const std::filesystem::path& root() const { return dir_.path(); }

private:
    TempDir dir_;
    std::string oldData_, oldConfig_;
    bool hadData_ = false, hadConfig_ = false;
};

}  // namespace quillex::testing
