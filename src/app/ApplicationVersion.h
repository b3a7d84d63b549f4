#pragma once
// The version texts this build was configured with: the project version and the build
// number (QUILLEX_BUILD_NUMBER, empty when none was configured).
#include <string>

namespace quillex::app {

struct ApplicationVersion {
    std::string version;  // "0.1.0"
    std::string build;    // empty: no build number configured
};

ApplicationVersion applicationVersion();

}  // namespace quillex::app
