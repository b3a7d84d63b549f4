#pragma once
// The modules of a QR code (libqrencode, error correction level M, 8-bit mode), without any
// drawing: the views turn them into an image.
#include <optional>
#include <string_view>
#include <vector>

namespace quillex::alerts {

struct QRCodeModules {
    int size = 0;            // modules per side, without a quiet zone
    std::vector<bool> dark;  // row by row, size × size
    bool isDark(int x, int y) const { return dark[static_cast<std::size_t>(y * size + x)]; }
};

// The QR code of the text's UTF-8 bytes; nothing when the text is empty or too long.
std::optional<QRCodeModules> makeQRCodeModules(std::string_view utf8Text);

}  // namespace quillex::alerts
