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
#include <QPixmap>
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

// The colour most pixels along the rectangle's edge have: the surface a text inside it sits
// on, with every fill its parents painted.
inline QColor surfaceAt(const QImage& image, const QRect& rect) {
    QHash<QRgb, int> counts;
    const QRect r = rect.intersected(image.rect());
    auto count = [&](int x, int y) { ++counts[image.pixel(x, y)]; };
    for (int x = r.left(); x <= r.right(); ++x) {
        count(x, r.top());
        count(x, r.bottom());
    }
    for (int y = r.top(); y <= r.bottom(); ++y) {
        count(r.left(), y);
        count(r.right(), y);
    }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most || (it.value() == most && it.key() < best)) {
            best = it.key();
            most = it.value();
        }
    }
    return QColor::fromRgb(best);
}

// "class \"text\" 2.1:1 (needs 4.5)" for each visible label and link of `root` whose text reads
// too faintly on the surface it sits on. The surface is read off the root's rendering at the
// text's edge, so fills laid by a parent (a row, a box, a bar) count; `background` stands in
// when nothing is rendered there.
inline std::vector<std::string> lowContrastLabels(const QWidget& root, const QColor& background) {
    std::vector<std::string> out;
    // The root's rendering over the given background, which shows where nothing paints.
    const QPixmap grabbed = const_cast<QWidget&>(root).grab();
    QImage image(grabbed.size(), QImage::Format_RGB32);
    image.fill(background);
    {
        QPainter painter(&image);
        painter.drawPixmap(0, 0, grabbed);
    }
    auto check = [&](const QWidget& widget, const QString& text, const QColor& color) {
        const QRect rect(widget.mapTo(&root, QPoint(0, 0)), widget.size());
        const QColor surface =
            image.isNull() || !image.rect().intersects(rect) ? background : surfaceAt(image, rect);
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
