#pragma once
// A QR code as an image: one module becomes a block of kQRCodePixelsPerModule pixels, black on
// white, without a quiet zone (the sheet draws a white margin around it).
#include <QImage>
#include <QString>
#include <optional>

namespace quillex::widgets {

inline constexpr int kQRCodePixelsPerModule = 10;

// The QR code of the text's UTF-8 bytes (level M); nothing when none can be made.
std::optional<QImage> makeQRCodeImage(const QString& text);

}  // namespace quillex::widgets
