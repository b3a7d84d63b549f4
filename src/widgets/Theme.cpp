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
    if (contrastRatio(accent, background) >= ratio) return accent;
    constexpr int kSteps = 20;
    for (int step = 1; step <= kSteps; ++step) {
        const double t = static_cast<double>(step) / kSteps;
        auto mix = [t, target](double c) { return c + (target - c) * t; };
        // A translucent text colour (secondary) keeps its opacity.
        const QColor candidate = QColor::fromRgbF(
            static_cast<float>(mix(accent.redF())), static_cast<float>(mix(accent.greenF())),
            static_cast<float>(mix(accent.blueF())), accent.alphaF());
        if (contrastRatio(candidate, background) >= ratio) return candidate;
    }
    return lightBackground ? QColor(Qt::black) : QColor(Qt::white);
}

namespace {

QColor flattened(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    auto mix = [a](double t, double b) { return static_cast<float>(b + (t - b) * a); };
    return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                            mix(top.blueF(), bottom.blueF()));
}

// Tints asked for again on every repaint: the answer depends only on the accent and the
// palette's window, base and text colours.
struct TintMemo {
    QRgb accent;
    QRgb window;
    QRgb base;
    QRgb text;
    QColor tint;
};

}  // namespace

std::vector<QColor> Theme::accents() {
    return {green(), red(),    purple(), teal(),   cyan(), indigo(),
            blue(),  orange(), pink(),   yellow(), gray()};
}

std::vector<QColor> Theme::textSurfaces(const QPalette& palette) {
    const std::vector<QColor> tints = accents();
    std::vector<QColor> out;
    out.reserve(4 * (tints.size() + 1) + 1);
    const QColor faint = fill(palette, 0.08);
    for (const QColor& ground : {windowBackground(palette), palette.color(QPalette::Base)}) {
        // The plain ground and each accent look over it, each bare and under a faint fill
        // (a stats panel or list row inside a tinted card).
        out.push_back(ground);
        out.push_back(flattened(faint, ground));
        for (const QColor& tint : tints) {
            const QColor tinted = flattened(withOpacity(tint, kSurfaceTint), ground);
            out.push_back(tinted);
            out.push_back(flattened(faint, tinted));
        }
    }
    out.push_back(barMaterial(palette));
    return out;
}

QColor Theme::readableTextTint(const QColor& accent, const QPalette& palette) {
    const TintMemo key{accent.rgba(),
                       windowBackground(palette).rgba(),
                       palette.color(QPalette::Base).rgba(),
                       primary(palette).rgba(),
                       {}};
    thread_local std::vector<TintMemo> memo;
    for (const TintMemo& m : memo) {
        if (m.accent == key.accent && m.window == key.window && m.base == key.base &&
            m.text == key.text)
            return m.tint;
    }
    const std::vector<QColor> surfaces = textSurfaces(palette);
    // Each step only moves further from the surfaces' side, so a tint readable on a harder
    // surface stays readable on the ones before it; the second pass confirms.
    QColor tint = accent;
    for (int pass = 0; pass < 2; ++pass)
        for (const QColor& background : surfaces) tint = readableTint(tint, background);
    if (memo.size() >= 64) memo.clear();
    memo.push_back({key.accent, key.window, key.base, key.text, tint});
    return tint;
}

QString Theme::count(std::int64_t value) {
    const std::string text = settings::formatWholeNumber(value);
    if (text.empty()) return QString::number(value);
    return QString::fromStdString(text);
}

}  // namespace quillex::widgets
