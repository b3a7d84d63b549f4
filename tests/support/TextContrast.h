#pragma once
// Texts a user cannot read for their colour: walks a shown widget tree and lists every visible
// label whose text colour reads below 4.5:1 against the background it sits on (3:1 for text
// of 18 pt and up, or 14 pt bold). Header-only, so a test folder pulls in only what it links.
#include <QFontInfo>
#include <QLabel>
#include <QPalette>
#include <QWidget>
#include <string>
#include <vector>

#include "widgets/Theme.h"

namespace quillex::testing {

// The dark appearance the view tests check colours in.
inline QPalette darkTestPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 32));
    dark.setColor(QPalette::WindowText, QColor(236, 236, 238));
    dark.setColor(QPalette::Base, QColor(22, 22, 24));
    dark.setColor(QPalette::Text, QColor(236, 236, 238));
    dark.setColor(QPalette::Button, QColor(52, 52, 56));
    dark.setColor(QPalette::ButtonText, QColor(236, 236, 238));
    return dark;
}

// 18 pt and 14 pt at 96 dpi.
inline constexpr int kLargeTextPixels = 24;
inline constexpr int kLargeBoldTextPixels = 19;

inline double requiredContrast(const QFont& font) {
    const int pixels = QFontInfo(font).pixelSize();
    const bool large = pixels >= kLargeTextPixels ||
                       (font.weight() >= QFont::Bold && pixels >= kLargeBoldTextPixels);
    return large ? 3.0 : 4.5;
}

// "class \"text\" 2.1:1 (needs 4.5)" for each label of `root` that reads too faintly on
// `background`.
inline std::vector<std::string> lowContrastLabels(const QWidget& root, const QColor& background) {
    std::vector<std::string> out;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&root) || label->text().trimmed().isEmpty()) continue;
        const QColor text = label->palette().color(QPalette::WindowText);
        const double ratio = widgets::Theme::contrastRatio(text, background);
        const double needed = requiredContrast(label->font());
        if (ratio + 1e-9 < needed) {
            out.push_back(std::string(label->metaObject()->className()) + " \"" +
                          label->text().left(40).toStdString() + "\" " +
                          std::to_string(ratio).substr(0, 4) + ":1 (needs " +
                          std::to_string(needed).substr(0, 3) + ")");
        }
    }
    return out;
}

}  // namespace quillex::testing
