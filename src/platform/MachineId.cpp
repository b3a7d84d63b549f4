/*
 * Turns the text of an identifier file into 16 bytes, passing failure at each stage as an empty
 * optional; the process-wide result is kept in a static.
 */
#include "platform/MachineId.h"

#include <fstream>
#include <string>

namespace quillex::platform {
namespace {
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<MachineId> parseMachineId(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.remove_suffix(1);
    // An empty file or a failed getline leaves an empty line, which stops here; past this check
    // the index 2 * i + 1 stays within the text.
    if (text.size() != 32) return std::nullopt;
    MachineId id{};
    bool allZero = true;
    for (std::size_t i = 0; i < id.size(); ++i) {
        int hi = hexDigit(text[2 * i]);
        int lo = hexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        id[i] = static_cast<std::uint8_t>(hi * 16 + lo);
        allZero = allZero && id[i] == 0;
    }
    if (allZero) return std::nullopt;
    return id;
}

std::optional<MachineId> readMachineId(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::string line;
    std::getline(in, line);
    return parseMachineId(line);
}

std::optional<MachineId> machineId() {
    // Failure is cached too: if neither file parses on the first call, later calls return nothing
    // even if one appears.
    static const std::optional<MachineId> id = [] {
        if (auto v = readMachineId("/etc/machine-id")) return v;
        return readMachineId("/var/lib/dbus/machine-id");
    }();
    return id;
}

}  // namespace quillex::platform
