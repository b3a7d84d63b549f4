#pragma once
// Texts a user cannot read for their colour: walks a shown widget tree and lists every visible
// label and link whose text colour reads below 4.5:1 against the surface it sits on (3:1 for
// text of 18 pt and up, or 14 pt bold). Header-only, so a test folder pulls in only what it links.
#include <QFontInfo>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QWidget>
#include <string>
#include <vector>

#include "widgets/Buttons.h"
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

// The surface under a text widget: what the root and every widget between it and the text
// paint there themselves (their backgrounds and fills, not their other children, nor the
// text widget's own focus ring), laid over `background`; the colour most of that area has.
inline QColor surfaceUnder(const QWidget& root, const QWidget& widget, const QColor& background) {
    std::vector<QWidget*> chain;
    for (QWidget* w = widget.parentWidget(); w != nullptr; w = w->parentWidget()) {
        chain.push_back(w);
        if (w == &root) break;
    }
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(background);
    {
        QPainter painter(&image);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const QRect area(widget.mapTo(*it, QPoint(0, 0)), widget.size());
            // A widget's palette background counts only where it fills it.
            const bool fills = (*it)->isWindow() || (*it)->autoFillBackground();
            (*it)->render(&painter, QPoint(0, 0), QRegion(area),
                          fills ? QWidget::RenderFlags(QWidget::DrawWindowBackground)
                                : QWidget::RenderFlags());
        }
    }
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    QRgb best = QColor(background).rgb();
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most || (it.value() == most && it.key() < best)) {
            best = it.key();
            most = it.value();
        }
    }
    return QColor::fromRgb(best);
}

// "class \"text\" 2.1:1 on #rrggbb (needs 4.5)" for each visible label and link of `root`
// whose text reads too faintly on the surface it sits on (see surfaceUnder), so fills laid by
// a parent (a row, a box, a bar) count; `background` is what shows where nothing paints.
inline std::vector<std::string> lowContrastLabels(const QWidget& root, const QColor& background) {
    std::vector<std::string> out;
    auto check = [&](const QWidget& widget, const QString& text, const QColor& color) {
        const QColor surface = surfaceUnder(root, widget, background);
        const double ratio = widgets::Theme::contrastRatio(color, surface);
        const double needed = requiredContrast(widget.font());
        if (ratio + 1e-9 < needed) {
            out.push_back(std::string(widget.metaObject()->className()) + " \"" +
                          text.left(40).toStdString() + "\" " + std::to_string(ratio).substr(0, 4) +
                          ":1 on " + surface.name().toStdString() + " (needs " +
                          std::to_string(needed).substr(0, 3) + ")");
        }
    };
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&root) || label->text().trimmed().isEmpty()) continue;
        check(*label, label->text(), label->palette().color(QPalette::WindowText));
    }
    for (const widgets::LinkButton* link : root.findChildren<widgets::LinkButton*>()) {
        if (!link->isVisibleTo(&root) || link->text().trimmed().isEmpty()) continue;
        check(*link, link->text(), link->currentTextColor());
    }
    return out;
}

}  // namespace quillex::testing
