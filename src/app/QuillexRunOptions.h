#pragma once
// What the program takes from its command line and the operating system. The options are
// hidden (tests and benchmarks use them); Qt's own arguments are left to Qt.
#include <QStringList>
#include <optional>
#include <string>

namespace quillex::app {

struct QuillexRunOptions {
    bool startupProbe = false;                 // --startup-probe
    std::optional<QString> smokeTestPng;       // --smoke-test=<png>
    std::optional<std::string> applicationId;  // --application-id=<id>
    std::string error;                         // why the arguments cannot be used
};

// arguments[0] is the program. Unknown arguments are left alone.
QuillexRunOptions parseRunOptions(const QStringList& arguments);

}  // namespace quillex::app
