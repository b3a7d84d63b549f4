#pragma once
// The machine identifier of systemd/D-Bus (/etc/machine-id): 128 bits written as 32
// lower-case hexadecimal digits. It is confidential (the man page asks applications not to
// expose it), so callers derive application-specific identifiers from it instead of
// passing it on.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace quillex::platform {

using MachineId = std::array<std::uint8_t, 16>;

// Parses the file's first line; nothing when it is missing, "uninitialized", all zeros or not
// 32 hexadecimal digits.
std::optional<MachineId> readMachineId(const std::filesystem::path& file);
std::optional<MachineId> parseMachineId(std::string_view text);

// /etc/machine-id, else /var/lib/dbus/machine-id; read once per process.
std::optional<MachineId> machineId();

}  // namespace quillex::platform
