#include "widgets/Theme.h"

#include <QFontInfo>
#include <algorithm>
#include <cmath>

#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "settings/Formatters.h"
#include "widgets/ColourDifference.h"
#include "widgets/FontRoles.h"
#include "widgets/TextTintSearch.h"

namespace quillex::widgets {

QColor Theme::withOpacity(QColor c, qreal opacity) {
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

QColor Theme::primary(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}

QColor Theme::secondary(const QPalette& palette) {
    // A share of the desktop's text colour: a soft one (Breeze's #232629) or an odd window
    // leaves it short, so it is fitted to the plain surfaces as the accents are.
    return withContrast(withOpacity(primary(palette), kSecondaryOpacity),
                        plainTextSurfaces(palette), kFittedTextContrast);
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

QColor Theme::over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    auto mix = [a](double t, double b) { return static_cast<float>(b + (t - b) * a); };
    return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                            mix(top.blueF(), bottom.blueF()));
}

namespace {

LabColour lab(const QColor& c) {
    return labFromSrgb(c.redF(), c.greenF(), c.blueF());
}

// Role tints asked for again on every repaint: the answer depends only on the surface and the
// ratio. The least recently asked surface leaves when the memo is full, one at a time, so the
// surfaces a window shows stay in it while a scheme's odd ones pass through.
class RoleMemo {
public:
    static constexpr std::size_t kCapacity = 256;

    const std::vector<QColor>& roles(QRgb surface, double ratio) {
        ++clock_;
        for (Entry& e : entries_) {
            if (e.surface == surface && e.ratio == ratio) {
                e.lastUse = clock_;
                return e.roles;
            }
        }
        ++searches_;
        return keep(surface, ratio,
                    separateRoles(Theme::textRoles(), QColor(surface), ratio).tints);
    }
    std::int64_t searches() const { return searches_; }
    bool contains(QRgb surface, double ratio) const {
        return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
            return e.surface == surface && e.ratio == ratio;
        });
    }
    // An answer fitted elsewhere (fitRolesAhead), kept as a search's answer is.
    void adopt(QRgb surface, double ratio, std::vector<QColor> roles) {
        if (!contains(surface, ratio)) keep(surface, ratio, std::move(roles));
    }

private:
    struct Entry {
        QRgb surface;
        double ratio;
        std::uint64_t lastUse;
        std::vector<QColor> roles;
    };
    const std::vector<QColor>& keep(QRgb surface, double ratio, std::vector<QColor> roles) {
        ++clock_;
        if (entries_.size() < kCapacity) {
            entries_.push_back({surface, ratio, clock_, std::move(roles)});
            return entries_.back().roles;
        }
        Entry& oldest =
            *std::min_element(entries_.begin(), entries_.end(),
                              [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
        oldest = {surface, ratio, clock_, std::move(roles)};
        return oldest.roles;
    }
    std::vector<Entry> entries_;
    std::uint64_t clock_ = 0;
    std::int64_t searches_ = 0;
};

RoleMemo& roleMemo() {
    thread_local RoleMemo memo;
    return memo;
}

}  // namespace

std::vector<QColor> Theme::accents() {
    return {green(), red(),    purple(), teal(),   cyan(), indigo(),
            blue(),  orange(), pink(),   yellow(), gray()};
}

std::vector<QColor> Theme::textRoles() {
    return {green(), red(),    orange(), cyan(),   purple(), blue(),
            teal(),  yellow(), pink(),   indigo(), gray()};
}

double Theme::colourDifference(const QColor& first, const QColor& second) {
    return ciede2000(lab(first), lab(second));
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
        out.push_back(over(faint, ground));
        for (const QColor& tint : tints) {
            const QColor tinted = over(withOpacity(tint, kSurfaceTint), ground);
            out.push_back(tinted);
            out.push_back(over(faint, tinted));
        }
    }
    out.push_back(barMaterial(palette));
    return out;
}

std::vector<QColor> Theme::plainTextSurfaces(const QPalette& palette) {
    const QColor window = windowBackground(palette);
    const QColor base = palette.color(QPalette::Base);
    const QColor faint = fill(palette, 0.08);
    return {window, base, over(faint, window), over(faint, base), barMaterial(palette)};
}

QColor Theme::readableTextTint(const QColor& accent, const QColor& surface, double ratio) {
    const QColor ground = surface.alpha() == 255 ? surface : QColor(surface.rgb());
    if (accent.alpha() == 255) {
        static const std::vector<QColor> roles = textRoles();
        const auto role = std::find_if(roles.begin(), roles.end(),
                                       [&](const QColor& r) { return r.rgba() == accent.rgba(); });
        if (role != roles.end())
            return roleMemo().roles(ground.rgb(),
                                    ratio)[static_cast<std::size_t>(role - roles.begin())];
    }
    return fittedTint(accent, ground, ratio);
}

std::int64_t Theme::roleSearchCount() {
    return roleMemo().searches();
}

bool Theme::hasFittedRoles(const QColor& surface, double ratio) {
    return roleMemo().contains(surface.rgb(), ratio);
}

void Theme::fitRolesAhead(const std::vector<QColor>& surfaces, double ratio) {
    std::vector<QRgb> wanted;
    for (const QColor& surface : surfaces) {
        const QRgb ground = surface.rgb();
        if (!roleMemo().contains(ground, ratio) &&
            std::find(wanted.begin(), wanted.end(), ground) == wanted.end())
            wanted.push_back(ground);
    }
    if (wanted.empty()) return;
    // One post per surface: the memo fills a surface at a time between the window's events.
    platform::GlobalQueue::utility().async([wanted = std::move(wanted), ratio] {
        for (const QRgb ground : wanted) {
            std::vector<QColor> roles = separateRoles(textRoles(), QColor(ground), ratio).tints;
            platform::postToMain([ground, ratio, roles = std::move(roles)]() mutable {
                roleMemo().adopt(ground, ratio, std::move(roles));
            });
        }
    });
}

QColor Theme::readableTextTint(const QColor& accent, const std::vector<QColor>& surfaces) {
    // Of the tints fitted to each surface, the one whose weakest contrast is the highest.
    QColor best = accent;
    double bestWeakest = -1;
    for (const QColor& surface : surfaces) {
        const QColor tint = readableTextTint(accent, surface);
        double weakest = 21;
        for (const QColor& other : surfaces)
            weakest = std::min(weakest, contrastRatio(tint, other));
        if (weakest > bestWeakest) {
            best = tint;
            bestWeakest = weakest;
        }
    }
    // Surfaces far apart can leave it short somewhere: deepen on until it reads on each.
    for (int pass = 0; pass < 2 && bestWeakest < kReadableTextContrast; ++pass)
        for (const QColor& surface : surfaces) best = readableTint(best, surface);
    return best;
}

bool Theme::isCaptionSize(const QFont& font) {
    return QFontInfo(font).pixelSize() <= QFontInfo(roleFont(FontRole::caption)).pixelSize();
}

bool Theme::hasThinStrokes(const QFont& font) {
    return font.weight() < QFont::Bold &&
           QFontInfo(font).pixelSize() <= QFontInfo(roleFont(FontRole::subheadline)).pixelSize();
}

double Theme::fittedContrast(const QFont& font) {
    return hasThinStrokes(font) ? kCaptionTextContrast : kFittedTextContrast;
}

namespace {

// Text styles fitted on every repaint of every row: the answer depends only on the colour, the
// surfaces and the ratio. The memo starts afresh when full; a window uses a few dozen.
class ContrastMemo {
public:
    static constexpr std::size_t kCapacity = 128;

    const QColor* find(QRgb text, const std::vector<QColor>& surfaces, double ratio) const {
        for (const Entry& e : entries_)
            if (e.text == text && e.ratio == ratio && e.surfaces == surfaces) return &e.fitted;
        return nullptr;
    }
    const QColor& add(QRgb text, const std::vector<QColor>& surfaces, double ratio,
                      const QColor& fitted) {
        if (entries_.size() >= kCapacity) entries_.clear();
        entries_.push_back({text, ratio, surfaces, fitted});
        return entries_.back().fitted;
    }

private:
    struct Entry {
        QRgb text;
        double ratio;
        std::vector<QColor> surfaces;
        QColor fitted;
    };
    std::vector<Entry> entries_;
};

ContrastMemo& contrastMemo() {
    thread_local ContrastMemo memo;
    return memo;
}

// Of black and white the one reading better on the surface: where the surface is near the
// split, the side the luminance points to can be the weaker.
double towardsBetterEnd(const QColor& surface) {
    return Theme::contrastRatio(Qt::black, surface) >= Theme::contrastRatio(Qt::white, surface)
               ? 0.0
               : 1.0;
}

QColor fitToSurfaces(const QColor& text, const std::vector<QColor>& surfaces, double ratio) {
    QColor out = text;
    // Surfaces of one lightness move the text the same way; two passes settle a mixed list.
    for (int pass = 0; pass < 2; ++pass) {
        for (const QColor& surface : surfaces) {
            if (Theme::contrastRatio(out, surface) >= ratio) continue;
            const double to = towardsBetterEnd(surface);
            const QColor from = out;
            // 0..1 mixes the channels towards black or white, 1..2 then raises the opacity.
            auto candidate = [&](double t) {
                const double mix = std::min(t, 1.0);
                auto channel = [&](double c) { return qRound((c + (to - c) * mix) * 255.0); };
                const double alpha = from.alphaF() + (1.0 - from.alphaF()) * std::max(t - 1.0, 0.0);
                return QColor(channel(from.redF()), channel(from.greenF()), channel(from.blueF()),
                              qRound(alpha * 255.0));
            };
            // Where even black or white fall short (a mid-grey), they are the answer.
            if (Theme::contrastRatio(candidate(2.0), surface) < ratio) {
                out = candidate(2.0);
                continue;
            }
            double low = 0.0;
            double high = 2.0;
            for (int i = 0; i < 24; ++i) {
                const double mid = (low + high) / 2.0;
                (Theme::contrastRatio(candidate(mid), surface) >= ratio ? high : low) = mid;
            }
            out = candidate(high);
        }
    }
    return out;
}

}  // namespace

QColor Theme::withContrast(const QColor& text, const std::vector<QColor>& surfaces, double ratio) {
    ContrastMemo& memo = contrastMemo();
    if (const QColor* known = memo.find(text.rgba(), surfaces, ratio)) return *known;
    return memo.add(text.rgba(), surfaces, ratio, fitToSurfaces(text, surfaces, ratio));
}

QColor Theme::forFont(const QColor& text, const std::vector<QColor>& surfaces, const QFont& font) {
    return hasThinStrokes(font) ? withContrast(text, surfaces, kCaptionTextContrast) : text;
}

QString Theme::count(std::int64_t value) {
    const std::string text = settings::formatWholeNumber(value);
    if (text.empty()) return QString::number(value);
    return QString::fromStdString(text);
}

}  // namespace quillex::widgets
