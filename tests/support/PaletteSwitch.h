#pragma once
// A desktop turning dark (or light) while the app runs: the application's palette set with
// every view open, then the event loop turned so the views that follow the palette take it.
// The palette before comes back when the switch goes out of scope. Also what a view's
// tooltips and drawn strokes read like. Header-only.
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QToolTip>

#include "widgets/Theme.h"

namespace quillex::testing {

class ApplicationPaletteSwitch {
public:
    explicit ApplicationPaletteSwitch(const QPalette& to) : before_(QApplication::palette()) {
        QApplication::setPalette(to);
        settle();
    }
    ~ApplicationPaletteSwitch() {
        QApplication::setPalette(before_);
        settle();
    }
    ApplicationPaletteSwitch(const ApplicationPaletteSwitch&) = delete;
    ApplicationPaletteSwitch& operator=(const ApplicationPaletteSwitch&) = delete;

    // The followers answer on the next turn of the loop; queued replots on the one after.
    static void settle() {
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    }

private:
    QPalette before_;
};

// The strongest contrast any pixel of `area` of the image has against `background`: text or
// an icon drawn there shows at least this much (0 where nothing is drawn).
inline double strongestContrast(const QImage& image, const QRect& area, const QColor& background) {
    double best = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            best = std::max(
                best, widgets::Theme::contrastRatio(
                          widgets::Theme::over(image.pixelColor(x, y), background), background));
    return best;
}

// Tooltips as dark or as light as the window, their text readable.
inline bool toolTipsMatch(const QPalette& application) {
    const QPalette tips = QToolTip::palette();
    const QColor base = tips.color(QPalette::ToolTipBase);
    const bool dark = application.color(QPalette::Window).lightnessF() < 0.5;
    return (base.lightnessF() < 0.5) == dark &&
           widgets::Theme::contrastRatio(tips.color(QPalette::ToolTipText), base) >= 4.5;
}

}  // namespace quillex::testing
