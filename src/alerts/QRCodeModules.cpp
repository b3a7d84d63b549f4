/*
 * Encodes a text's bytes with libqrencode and copies the result into a plain vector of flags, so
 * the library's own structure is freed on return.
 */
#include "alerts/QRCodeModules.h"

#include <qrencode.h>

#include <memory>

namespace quillex::alerts {

std::optional<QRCodeModules> makeQRCodeModules(std::string_view utf8Text) {
    if (utf8Text.empty() || utf8Text.size() > 4096) return std::nullopt;
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(utf8Text.size()),
                          reinterpret_cast<const unsigned char*>(utf8Text.data()),
                          /*version=*/0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0) return std::nullopt;
    QRCodeModules modules;
    modules.size = code->width;
    const auto count = static_cast<std::size_t>(code->width) * code->width;
    modules.dark.resize(count);
    // libqrencode packs several flags into each module's byte; the lowest bit alone says whether
    // the module is dark.
    for (std::size_t i = 0; i < count; ++i) modules.dark[i] = (code->data[i] & 1) != 0;
    return modules;
}

}  // namespace quillex::alerts
