/*
 * Turns a role into a concrete QFont by multiplying the base font's pixel size by the role's
 * factor, rounding the result and holding it to the minimum. The overload without a base serves
 * the application font and caches its results for as long as that font stays the same. Whether
 * digits line up is decided by measuring them, and that answer is cached per font. Both caches are
 * function statics without a lock, so the calls belong on the GUI thread.
 */
#include "widgets/FontRoles.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHash>
#include <algorithm>
#include <cmath>

namespace quillex::widgets {
namespace {

// A font set in points reports a pixelSize of -1, so QFontInfo supplies the resolved size instead.
int basePixelSize(const QFont& base) {
    if (base.pixelSize() > 0) return base.pixelSize();
    return std::max(1, QFontInfo(base).pixelSize());
}

}  // namespace

double fontRoleScale(FontRole role) {
    switch (role) {
        case FontRole::largeTitle:
            return 2.0;
        case FontRole::title:
            return 1.69;
        case FontRole::title2:
            return 1.31;
        case FontRole::title3:
            return 1.15;
        case FontRole::headline:
        case FontRole::body:
            return 1.0;
        case FontRole::callout:
            return 0.92;
        case FontRole::subheadline:
            return 0.85;
        case FontRole::caption:
        case FontRole::caption2:
            return 0.77;
    }
    // Reached only by a value outside the enumerators, which gets the body size.
    return 1.0;
}

QFont roleFont(FontRole role, const QFont& base) {
    QFont font = base;
    // With a 13 pixel base, title gives 21.97, so 22. With 11, caption gives 8.47, so 8, which the
    // minimum lifts to 9.
    const int pixels = static_cast<int>(std::lround(basePixelSize(base) * fontRoleScale(role)));
    font.setPixelSize(std::max(kMinimumFontPixels, pixels));
    if (role == FontRole::headline) font.setWeight(QFont::DemiBold);
    return font;
}

QFont roleFont(FontRole role) {
    // Every widget of a card asks for these: derive them once per application font.
    static QFont base;
    static QHash<int, QFont> derived;
    const QFont application = QApplication::font();
    // The empty check covers the first call, when base is still a default-constructed font.
    if (derived.isEmpty() || !(application == base)) {
        base = application;
        derived.clear();
    }
    const int index = static_cast<int>(role);
    if (const auto it = derived.constFind(index); it != derived.constEnd()) return *it;
    return *derived.insert(index, roleFont(role, base));
}

QFont roleFont(FontRole role, QFont::Weight weight) {
    QFont font = roleFont(role);
    font.setWeight(weight);
    return font;
}

bool hasEqualDigitAdvances(const QFont& font) {
    // Views ask for the same few fonts over and over: remember the answer per font.
    static QHash<QString, bool> known;
    const QString key = font.key();
    if (const auto it = known.constFind(key); it != known.constEnd()) return *it;
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    // A zero advance for 0 counts as unequal, and the loop stops at the first digit that differs.
    bool equal = zero > 0;
    for (char digit = '1'; equal && digit <= '9'; ++digit)
        equal = metrics.horizontalAdvance(QLatin1Char(digit)) == zero;
    known.insert(key, equal);
    return equal;
}

QFont monospacedDigitFont(const QFont& font) {
    if (hasEqualDigitAdvances(font)) return font;
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(basePixelSize(font));
    fixed.setWeight(font.weight());
    return fixed;
}

}  // namespace quillex::widgets
