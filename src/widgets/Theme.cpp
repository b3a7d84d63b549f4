#include "widgets/Theme.h"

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

QString Theme::count(std::int64_t value) {
    const std::string text = settings::formatWholeNumber(value);
    if (text.empty()) return QString::number(value);
    return QString::fromStdString(text);
}

}  // namespace quillex::widgets
