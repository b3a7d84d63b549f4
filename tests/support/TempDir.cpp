/*
 * Gives a test a private folder and, inside it, private XDG folders, by changing environment
 * variables the whole process shares, so nested ScopedXdgHome objects must end in reverse order.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>

namespace quillex::testing {

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("quillex-test-" + std::to_string(rd()));
        // False means the name already exists: that folder is left alone and another number drawn.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScopedXdgHome::ScopedXdgHome() {
    // Copied now, since setenv below may invalidate getenv's pointer.
    if (const char* v = std::getenv("XDG_DATA_HOME")) {
        hadData_ = true;
        oldData_ = v;
    }
    if (const char* v = std::getenv("XDG_CONFIG_HOME")) {
        hadConfig_ = true;
        oldConfig_ = v;
    }
    auto data = dir_.path() / "data";
    auto config = dir_.path() / "config";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(config);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
}

ScopedXdgHome::~ScopedXdgHome() {
    // The flag tells unset from empty, so an absent variable is removed again; dir_ is deleted
    // only after this body.
    if (hadData_)
        ::setenv("XDG_DATA_HOME", oldData_.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    if (hadConfig_)
        ::setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace quillex::testing
