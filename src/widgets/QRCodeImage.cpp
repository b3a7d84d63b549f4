/*
 * Encodes text as QR modules and paints the dark ones into a white greyscale image.
 */
#include "widgets/QRCodeImage.h"

#include "alerts/QRCodeModules.h"

namespace quillex::widgets {

std::optional<QImage> makeQRCodeImage(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const auto modules =
        alerts::makeQRCodeModules(std::string_view(bytes.constData(), bytes.size()));
    if (!modules) return std::nullopt;
    // 25 modules give 250 pixels a side, and pixel 37 falls in module 3.
    const int side = modules->size * kQRCodePixelsPerModule;
    QImage image(side, side, QImage::Format_Grayscale8);
    if (image.isNull()) return std::nullopt;
    image.fill(Qt::white);
    for (int y = 0; y < side; ++y) {
        // Rows are padded to four bytes, 250 pixels to 252, so each start comes from scanLine.
        uchar* row = image.scanLine(y);
        const int moduleY = y / kQRCodePixelsPerModule;
        for (int x = 0; x < side; ++x)
            if (modules->isDark(x / kQRCodePixelsPerModule, moduleY)) row[x] = 0;
    }
    return image;
}

}  // namespace quillex::widgets
