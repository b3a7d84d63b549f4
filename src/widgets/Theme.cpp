#include "widgets/Theme.h"

#include <cmath>

#include "settings/Formatters.h"

namespace quillex::widgets {

QColor Theme::withOpacity(QColor c, qreal opacity) {
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

QColor Theme::primary(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}

QColor Theme::secondary(const QPalette& palette) {
    return withOpacity(primary(palette), kSecondaryOpacity);
}

QColor Theme::tertiary(const QPalette& palette) {
    return withOpacity(primary(palette), kTertiaryOpacity);
}

QColor Theme::windowBackground(const QPalette& palette) {
    return palette.color(QPalette::Window);
}

QColor Theme::barMaterial(const QPalette& palette) {
    const QColor window = windowBackground(palette);
    const QColor text = primary(palette);
    auto blend = [](float from, float to) { return from + (to - from) * kBarMaterialBlend; };
    return QColor::fromRgbF(blend(window.redF(), text.redF()),
                            blend(window.greenF(), text.greenF()),
                            blend(window.blueF(), text.blueF()));
}

namespace {

double channelLuminance(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double relativeLuminance(double r, double g, double b) {
    return 0.2126 * channelLuminance(r) + 0.7152 * channelLuminance(g) +
           0.0722 * channelLuminance(b);
}

}  // namespace

double Theme::contrastRatio(const QColor& text, const QColor& background) {
    const double a = text.alphaF();
    auto over = [a](double t, double b) { return b + (t - b) * a; };
    const double top = relativeLuminance(over(text.redF(), background.redF()),
                                         over(text.greenF(), background.greenF()),
                                         over(text.blueF(), background.blueF()));
    const double bottom =
        relativeLuminance(background.redF(), background.greenF(), background.blueF());
    return (std::max(top, bottom) + 0.05) / (std::min(top, bottom) + 0.05);
}

QColor Theme::readableTint(const QColor& accent, const QColor& background, double ratio) {
    // Mid-grey's luminance splits backgrounds that want darker text from those that want
    // lighter text.
    const bool lightBackground =
        relativeLuminance(background.redF(), background.greenF(), background.blueF()) > 0.18;
    const double target = lightBackground ? 0.0 : 1.0;
    constexpr int kSteps = 20;
    for (int step = 0; step <= kSteps; ++step) {
        const double t = static_cast<double>(step) / kSteps;
        auto mix = [t, target](double c) { return c + (target - c) * t; };
        const QColor candidate = QColor::fromRgbF(static_cast<float>(mix(accent.redF())),
                                                  static_cast<float>(mix(accent.greenF())),
                                                  static_cast<float>(mix(accent.blueF())));
        if (contrastRatio(candidate, background) >= ratio) return candidate;
    }
    return lightBackground ? QColor(Qt::black) : QColor(Qt::white);
}

QColor Theme::readableTextTint(const QColor& accent, const QPalette& palette) {
    const QColor window = windowBackground(palette);
    const QColor faint = fill(palette, 0.08);
    auto flat = [](const QColor& top, const QColor& bottom) {
        const double a = top.alphaF();
        auto mix = [a](double t, double b) { return static_cast<float>(b + (t - b) * a); };
        return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                                mix(top.blueF(), bottom.blueF()));
    };
    // The background closest to the accent decides; a tint readable there reads on the rest.
    QColor tint = accent;
    for (const QColor& background :
         {window, palette.color(QPalette::Base), barMaterial(palette), flat(faint, window)})
        tint = readableTint(tint, background);
    return tint;
}

QString Theme::count(std::int64_t value) {
    const std::string text = settings::formatWholeNumber(value);
    if (text.empty()) return QString::number(value);
    return QString::fromStdString(text);
}

}  // namespace quillex::widgets
