#pragma once
// Texts a user cannot read for their colour: walks a shown widget tree and lists every visible
// label and link whose text colour reads below 4.5:1 against the surface it sits on (3:1 for
// text of 18 pt and up, or 14 pt bold). Header-only, so a test folder pulls in only what it links.
#include <QFontInfo>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPaintEngine>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/PaintedTexts.h"
#include "widgets/Buttons.h"
#include "widgets/FontRoles.h"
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

// How four common desktops give their palette to Qt, as the app's users see it.
struct DesktopPalette {
    const char* name;
    QPalette palette;
};

// Light and dark button shades derived from the button colour, as Qt's themes derive them.
inline void setButtonShades(QPalette& palette, const QColor& button) {
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::Light, button.lighter(150));
    palette.setColor(QPalette::Midlight, button.lighter(125));
    palette.setColor(QPalette::Mid, button.darker(130));
    palette.setColor(QPalette::Dark, button.darker(150));
    palette.setColor(QPalette::Shadow, Qt::black);
}

// A KDE colour scheme as Qt 6.4's KDE theme maps it onto the light defaults: the scheme's
// window, view, button, selection and tooltip colours, the button's derived shades and the
// disabled text, the placeholder left at the default (black at half opacity). Breeze (Plasma's
// default look) unless other window and button colours are given.
inline QPalette kdeLightTestPalette(const QColor& window = QColor(239, 240, 241),
                                    const QColor& button = QColor(252, 252, 252)) {
    QPalette kde =
        std::unique_ptr<QStyle>(QStyleFactory::create(QStringLiteral("Fusion")))->standardPalette();
    const QColor text(35, 38, 41);
    kde.setColor(QPalette::Window, window);
    kde.setColor(QPalette::WindowText, text);
    kde.setColor(QPalette::Base, QColor(255, 255, 255));
    kde.setColor(QPalette::AlternateBase, QColor(247, 247, 247));
    kde.setColor(QPalette::Text, text);
    kde.setColor(QPalette::ButtonText, text);
    kde.setColor(QPalette::Button, button);
    const bool lightButton = button.value() > 128;
    kde.setColor(QPalette::Light, button.lighter(lightButton ? 200 : 50));
    kde.setColor(QPalette::Midlight, button.lighter(lightButton ? 150 : 75));
    kde.setColor(QPalette::Mid, button.darker(lightButton ? 150 : 75));
    kde.setColor(QPalette::Dark, button.darker(lightButton ? 200 : 50));
    kde.setColor(QPalette::Highlight, QColor(61, 174, 233));
    kde.setColor(QPalette::HighlightedText, Qt::white);
    kde.setColor(QPalette::ToolTipBase, QColor(247, 247, 247));
    kde.setColor(QPalette::ToolTipText, text);
    kde.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 128));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        kde.setColor(QPalette::Disabled, role, button.darker(lightButton ? 200 : 50));
    return kde;
}

// A colour scheme the app cannot know: Breeze with a mid-grey window and blue buttons.
inline QPalette unknownSchemeTestPalette() {
    return kdeLightTestPalette(QColor(128, 128, 128), QColor(48, 96, 192));
}

// The light appearance (Fusion), GNOME's dark one (Adwaita-dark through Qt's GTK theme: the
// placeholder is the text at half opacity), KDE Plasma's Breeze (kdeLightTestPalette) and its
// Breeze Dark scheme as Qt 6.4's KDE theme maps it: the scheme's published values, and the
// placeholder colour left at the light default (black at half opacity), dark on dark.
inline std::vector<DesktopPalette> desktopTestPalettes() {
    const QPalette light =
        std::unique_ptr<QStyle>(QStyleFactory::create(QStringLiteral("Fusion")))->standardPalette();

    QPalette gtk = light;
    const QColor gtkText(238, 238, 236);
    gtk.setColor(QPalette::Window, QColor(53, 53, 53));
    gtk.setColor(QPalette::WindowText, gtkText);
    gtk.setColor(QPalette::Base, QColor(45, 45, 45));
    gtk.setColor(QPalette::AlternateBase, QColor(50, 50, 50));
    gtk.setColor(QPalette::Text, gtkText);
    gtk.setColor(QPalette::ButtonText, gtkText);
    gtk.setColor(QPalette::BrightText, Qt::white);
    setButtonShades(gtk, QColor(60, 60, 60));
    gtk.setColor(QPalette::Highlight, QColor(21, 83, 158));
    gtk.setColor(QPalette::HighlightedText, Qt::white);
    gtk.setColor(QPalette::ToolTipBase, QColor(30, 30, 30));
    gtk.setColor(QPalette::ToolTipText, gtkText);
    gtk.setColor(QPalette::Link, QColor(53, 132, 228));
    gtk.setColor(QPalette::PlaceholderText, QColor(238, 238, 236, 128));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        gtk.setColor(QPalette::Disabled, role, QColor(145, 145, 144));

    QPalette kde = light;
    const QColor kdeText(252, 252, 252);
    kde.setColor(QPalette::Window, QColor(42, 46, 50));
    kde.setColor(QPalette::WindowText, kdeText);
    kde.setColor(QPalette::Base, QColor(27, 30, 32));
    kde.setColor(QPalette::AlternateBase, QColor(35, 38, 41));
    kde.setColor(QPalette::Text, kdeText);
    kde.setColor(QPalette::ButtonText, kdeText);
    kde.setColor(QPalette::BrightText, Qt::white);
    setButtonShades(kde, QColor(49, 54, 59));
    kde.setColor(QPalette::Highlight, QColor(61, 174, 233));
    kde.setColor(QPalette::HighlightedText, kdeText);
    kde.setColor(QPalette::ToolTipBase, QColor(49, 54, 59));
    kde.setColor(QPalette::ToolTipText, kdeText);
    kde.setColor(QPalette::Link, QColor(29, 153, 243));
    kde.setColor(QPalette::LinkVisited, QColor(155, 89, 182));
    kde.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 128));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        kde.setColor(QPalette::Disabled, role, QColor(161, 169, 177));

    return {{"light", light},
            {"gtk-dark", gtk},
            {"kde-light", kdeLightTestPalette()},
            {"kde-dark", kde}};
}

// 18 pt and 14 pt at 96 dpi.
inline constexpr int kLargeTextPixels = 24;
inline constexpr int kLargeBoldTextPixels = 19;

// Text at caption size and below is drawn with thin strokes that read fainter than their
// colour: its colour needs a margin over 4.5:1. Bold strokes show their colour.
inline constexpr double kCaptionTextContrast = 5.5;
inline bool isCaptionText(const QFont& font) {
    return font.weight() < QFont::Bold &&
           QFontInfo(font).pixelSize() <=
               QFontInfo(widgets::roleFont(widgets::FontRole::caption)).pixelSize();
}

inline double requiredContrast(const QFont& font) {
    const int pixels = QFontInfo(font).pixelSize();
    const bool large = pixels >= kLargeTextPixels ||
                       (font.weight() >= QFont::Bold && pixels >= kLargeBoldTextPixels);
    return large ? 3.0 : 4.5;
}

// The surface under a text widget: what the root and every widget between it and the text
// paint there themselves (their backgrounds and fills, not their other children, nor the
// text widget's own focus ring), laid over `background`, or the text widget's own background
// where it fills it; the colour most of that area has.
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
        // A text widget that fills its own background (a backing) lies on that.
        if (widget.autoFillBackground())
            painter.fillRect(image.rect(), widget.palette().color(widget.backgroundRole()));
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

namespace detail {

// A text as painted: where, in which font, and in which pen colour.
struct ColouredText {
    QString text;
    QFont font;
    QRectF box;
    QColor color;
};

class ColourRecordingEngine final : public QPaintEngine {
public:
    ColourRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        const QRectF box(p.x(), p.y() - item.ascent(), item.width(),
                         item.ascent() + item.descent());
        texts.push_back({item.text(), item.font(), painter()->transform().mapRect(box),
                         painter()->pen().color()});
    }
    Type type() const override { return QPaintEngine::User; }

    std::vector<ColouredText> texts;
};

// The colour most pixels of `area` have in `image`, leaving out those of the text itself.
inline QColor mostCommonColour(const QImage& image, const QRect& area, QRgb textPixel) {
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != textPixel) ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most || (it.value() == most && it.key() < best)) {
            best = it.key();
            most = it.value();
        }
    return QColor::fromRgb(best);
}

}  // namespace detail

// Paints the texts of a widget that draws them into a buffer of its own (a chart) onto the
// device, in the widget's coordinates; false for a widget it does not know.
using BufferedTextPainter = std::function<bool(QWidget&, QPaintDevice&)>;

// "class \"text\" 2.1:1 in #aarrggbb on #rrggbb (needs 4.5)" for every text `root` shows
// that reads too faintly where it is drawn: every text each shown, enabled widget paints
// itself (labels, buttons, placeholders, tabs, tiles, badges, and through `buffered` a
// chart's texts), in its pen colour, against the colour most of its box has in the window as
// rendered. Small text (caption size and below) needs kCaptionTextContrast; no text more than
// black or white give on its surface. With
// `part`, only the texts of that part of the window (and its children) are checked.
inline std::vector<std::string> lowContrastTexts(QWidget& root,
                                                 const BufferedTextPainter& buffered = {},
                                                 const QWidget* part = nullptr) {
    const QImage image = root.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect whole = image.rect();
    std::vector<std::string> out;
    QList<QWidget*> painters = root.findChildren<QWidget*>();
    painters.prepend(&root);
    for (QWidget* widget : painters) {
        if (widget != &root && (!widget->isVisibleTo(&root) || widget->isWindow())) continue;
        if (!widget->isEnabled()) continue;  // disabled controls are exempt
        if (part != nullptr && widget != part && !part->isAncestorOf(widget)) continue;
        // Where the widget shows: its rect cut by every parent up to the root.
        const QPoint offset = widget->mapTo(&root, QPoint(0, 0));
        QRect shown(offset, widget->size());
        for (QWidget* w = widget; w != &root && w->parentWidget() != nullptr;) {
            w = w->parentWidget();
            shown &= QRect(w->mapTo(&root, QPoint(0, 0)), w->size());
        }
        if (shown.isEmpty()) continue;
        detail::TextRecordingDevice<detail::ColourRecordingEngine> device(widget->size());
        if (!buffered || !buffered(*widget, device))
            widget->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
        for (const detail::ColouredText& text : device.texts()) {
            if (text.text.trimmed().isEmpty() || text.color.alpha() == 0) continue;
            const QRect box = text.box.translated(offset).toAlignedRect() & shown & whole;
            if (box.width() < 2 || box.height() < 2) continue;
            // The text's own pixels (where opaque) are left out.
            const QColor surface = detail::mostCommonColour(image, box, text.color.rgb());
            const double ratio = widgets::Theme::contrastRatio(text.color, surface);
            // No colour reads better than black or white: on a mid-grey that is the most.
            const double needed = std::min(
                isCaptionText(text.font) ? kCaptionTextContrast : requiredContrast(text.font),
                std::max(widgets::Theme::contrastRatio(Qt::black, surface),
                         widgets::Theme::contrastRatio(Qt::white, surface)));
            // Colours are fitted in 8-bit channels: a hair under the target still meets it.
            if (ratio + 0.02 < needed)
                out.push_back(std::string(widget->metaObject()->className()) + " \"" +
                              text.text.left(40).toStdString() + "\" " +
                              std::to_string(ratio).substr(0, 4) + ":1 in " +
                              text.color.name(QColor::HexArgb).toStdString() + " on " +
                              surface.name().toStdString() + " (needs " +
                              std::to_string(needed).substr(0, 3) + ")");
        }
    }
    return out;
}

// The contrast most of a text's ink reaches (its 90th percentile pixel) on a surface: thin
// strokes, blended with the surface, fall short of their colour; bold ones show it. 1 for an
// image without ink.
inline double inkContrast(const QImage& image, const QColor& surface) {
    std::vector<double> ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double c = widgets::Theme::contrastRatio(image.pixelColor(x, y), surface);
            if (c > 1.05) ink.push_back(c);
        }
    if (ink.empty()) return 1;
    std::sort(ink.begin(), ink.end());
    return ink[(ink.size() - 1) * 9 / 10];
}

}  // namespace quillex::testing
