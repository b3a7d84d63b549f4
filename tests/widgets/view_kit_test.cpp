// The view kit: colours derived from the palette, font roles, the statistic tile, the
// loading and empty boxes, the capsule badge, the two buttons and the symbol icons, with a
// gallery of every element in the default and a dark palette.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <random>

#include "support/PaletteSwitch.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/TextContrast.h"
#include "support/WaitUntil.h"
#include "widgets/Buttons.h"
#include "widgets/CapsuleBadge.h"
#include "widgets/ColourDifference.h"
#include "widgets/Divider.h"
#include "widgets/FontRoles.h"
#include "widgets/StatTile.h"
#include "widgets/StatusBoxes.h"
#include "widgets/StyledLabel.h"
#include "widgets/SymbolIcon.h"
#include "widgets/TextTintSearch.h"
#include "widgets/Theme.h"

using namespace quillex::widgets;

namespace {

// The widget drawn over an opaque background, so fills can be measured.
QImage renderOn(QWidget& widget, const QColor& background) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(background);
    QPainter painter(&image);
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QColor over(const QColor& top, qreal opacity, const QColor& bottom) {
    auto mix = [opacity](int t, int b) { return qRound(b + (t - b) * opacity); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
                  mix(top.blue(), bottom.blue()));
}

void expectNear(const QColor& actual, const QColor& expected, int tolerance = 2) {
    EXPECT_NEAR(actual.red(), expected.red(), tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.green(), expected.green(), tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << actual.name().toStdString();
}

// Restores the application font after a test changes it.
struct ApplicationFontGuard {
    QFont saved = QApplication::font();
    ~ApplicationFontGuard() { QApplication::setFont(saved); }
};

TEST(Theme, TextStylesAndFillsFollowThePalette) {
    for (const QPalette& palette : {QApplication::palette(), quillex::testing::darkTestPalette()}) {
        const QColor text = palette.color(QPalette::WindowText);
        EXPECT_EQ(Theme::primary(palette), text);
        EXPECT_EQ(Theme::secondary(palette).rgb(), text.rgb());
        EXPECT_NEAR(Theme::secondary(palette).alphaF(), Theme::kSecondaryOpacity, 0.01);
        EXPECT_NEAR(Theme::tertiary(palette).alphaF(), 0.25, 0.01);
        EXPECT_NEAR(Theme::fill(palette, 0.04).alphaF(), 0.04, 0.005);
        EXPECT_EQ(Theme::windowBackground(palette), palette.color(QPalette::Window));
        expectNear(Theme::barMaterial(palette), over(text, 0.06, palette.color(QPalette::Window)),
                   1);
    }
    EXPECT_NEAR(Theme::withOpacity(Theme::withOpacity(Qt::red, 0.5), 0.5).alphaF(), 0.25, 0.01);
    EXPECT_EQ(Theme::yellow(), QColor(255, 204, 0));
    EXPECT_EQ(Theme::gray(), QColor(142, 142, 147));
    EXPECT_EQ(Theme::missingFigure(), QString::fromUtf8("\u2014"));
}

// Opaque colour of a translucent one laid over an opaque background.
QColor flattened(const QColor& top, const QColor& bottom) {
    return over(QColor(top.red(), top.green(), top.blue()), top.alphaF(), bottom);
}

TEST(Theme, ContrastRatioMatchesKnownPairs) {
    const struct {
        const char* name;
        QColor text;
        QColor background;
        double ratio;
    } cases[] = {
        {"black on white", Qt::black, Qt::white, 21.0},
        {"white on white", Qt::white, Qt::white, 1.0},
        {"#767676 on white: the lightest grey at 4.5", QColor(0x76, 0x76, 0x76), Qt::white, 4.54},
        {"order does not matter", Qt::white, QColor(0x76, 0x76, 0x76), 4.54},
        {"black at 50 % over white is #7f7f7f", QColor(0, 0, 0, 128), Qt::white, 4.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Theme::contrastRatio(c.text, c.background), c.ratio, 0.02) << c.name;
}

// Every text role stays readable (4.5:1) on every background the views draw it on, light or
// dark: secondary and primary text and each accent as text fitted to that background, over
// the window, the base of lists and cards, the bar material, the faint fills, and each
// accent's tinted look up to 0.16 (a card holding a position, the current Run All card, a
// tinted badge or banner), bare and under a faint fill (a stats panel inside a tinted card).
TEST(Theme, EveryTextRoleMeetsTheContrastRatioOnEverySurface) {
    struct Background {
        std::string name;
        QColor color;
    };
    const std::pair<const char*, QColor> accents[] = {
        {"green", Theme::green()},   {"red", Theme::red()},
        {"orange", Theme::orange()}, {"purple", Theme::purple()},
        {"cyan", Theme::cyan()},     {"teal", Theme::teal()},
        {"blue", Theme::blue()},     {"indigo", Theme::indigo()},
        {"pink", Theme::pink()},     {"yellow", Theme::yellow()},
        {"gray", Theme::gray()},     {"beta orange", Theme::color(kBadgeOrange)},
    };
    for (const QPalette& palette : {QApplication::palette(), quillex::testing::darkTestPalette()}) {
        const QColor window = Theme::windowBackground(palette);
        const QColor base = palette.color(QPalette::Base);
        std::vector<Background> backgrounds = {
            {"window", window},
            {"base", base},
            {"bar material", Theme::barMaterial(palette)},
            {"fill 0.04", flattened(Theme::fill(palette, 0.04), window)},
            {"fill 0.06", flattened(Theme::fill(palette, 0.06), window)},
            {"fill 0.08", flattened(Theme::fill(palette, 0.08), window)},
            {"base fill 0.08", flattened(Theme::fill(palette, 0.08), base)},
        };
        // The accents the views lay under text: the card looks (long green, short red, mixed
        // orange, the current job's purple, folded grey), tinted badges and banners, the blue
        // wash of a selected pattern, the test-mode headers.
        const std::pair<const char*, QColor> looks[] = {
            {"green", Theme::green()},
            {"red", Theme::red()},
            {"orange", Theme::orange()},
            {"purple", Theme::purple()},
            {"gray", Theme::gray()},
            {"blue", Theme::blue()},
            {"beta orange", Theme::color(kBadgeOrange)},
        };
        for (const auto& [name, accent] : looks) {
            for (double opacity : {0.08, 0.12, 0.14, 0.16}) {
                for (const auto& [groundName, ground] :
                     {std::pair("window", window), std::pair("base", base)}) {
                    const QColor tinted = flattened(Theme::withOpacity(accent, opacity), ground);
                    const std::string look = std::string(name) + " look " +
                                             std::to_string(opacity).substr(0, 4) + " over " +
                                             groundName;
                    backgrounds.push_back({look, tinted});
                    backgrounds.push_back(
                        {look + " + fill 0.04", flattened(Theme::fill(palette, 0.04), tinted)});
                }
            }
        }
        const bool dark = window.lightnessF() < 0.5;
        for (const auto& bg : backgrounds) {
            SCOPED_TRACE(std::string(dark ? "dark · " : "light · ") + bg.name);
            EXPECT_GE(Theme::contrastRatio(Theme::secondary(palette), bg.color), 4.5);
            EXPECT_GE(Theme::contrastRatio(Theme::primary(palette), bg.color), 7.0);
            for (const auto& [name, accent] : accents) {
                const QColor tint = Theme::readableTextTint(accent, bg.color);
                EXPECT_GE(Theme::contrastRatio(tint, bg.color), 4.5) << name;
            }
        }
        // The hue stays: green text is still green, orange still orange.
        for (const auto& [name, accent] : accents) {
            if (accent.hsvSaturation() < 60) continue;  // grey has no hue to keep
            const QColor tint = Theme::readableTextTint(accent, window);
            EXPECT_NEAR(tint.hsvHue(), accent.hsvHue(), 8) << name;
        }
    }
    // A tint that already reads stays itself; a pale one on white is darkened, on black kept.
    EXPECT_EQ(Theme::readableTint(QColor(0, 0, 0), Qt::white), QColor(0, 0, 0));
    EXPECT_LT(Theme::readableTint(Theme::green(), Qt::white).lightness(),
              Theme::green().lightness());
    EXPECT_EQ(Theme::readableTint(Theme::green(), Qt::black), Theme::green());
    // Secondary text keeps its opacity when it must be deepened.
    const QColor faint(80, 80, 80, 153);
    const QColor deeper = Theme::readableTint(faint, Qt::white);
    EXPECT_EQ(deeper.alpha(), 153);
    EXPECT_LT(deeper.lightness(), faint.lightness());
    EXPECT_GE(Theme::contrastRatio(deeper, Qt::white), 4.5);
}

// CIEDE2000 against Sharma, Wu and Dalal's published test pairs (L*a*b* in, ΔE out): the
// hue wrap-around at 0°/360°, the mean hue across 180°, grey against a colour, near-black
// and near-white, and the order of the pair not mattering.
TEST(Theme, ColourDifferenceMatchesPublishedPairs) {
    const struct {
        LabColour first;
        LabColour second;
        double difference;
    } cases[] = {
        {{50.0000, 2.6772, -79.7751}, {50.0000, 0.0000, -82.7485}, 2.0425},
        {{50.0000, 3.1571, -77.2803}, {50.0000, 0.0000, -82.7485}, 2.8615},
        {{50.0000, -1.3802, -84.2814}, {50.0000, 0.0000, -82.7485}, 1.0000},
        {{50.0000, 0.0000, 0.0000}, {50.0000, -1.0000, 2.0000}, 2.3669},
        {{50.0000, -1.0000, 2.0000}, {50.0000, 0.0000, 0.0000}, 2.3669},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0009}, 7.1792},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0011}, 7.2195},
        {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0009, -2.4900}, 4.8045},
        {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0011, -2.4900}, 4.7461},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 0.0000, -2.5000}, 4.3065},
        {{50.0000, 2.5000, 0.0000}, {73.0000, 25.0000, -18.0000}, 27.1492},
        {{50.0000, 2.5000, 0.0000}, {61.0000, -5.0000, 29.0000}, 22.8977},
        {{50.0000, 2.5000, 0.0000}, {56.0000, -27.0000, -3.0000}, 31.9030},
        {{50.0000, 2.5000, 0.0000}, {58.0000, 24.0000, 15.0000}, 19.4535},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 3.1736, 0.5854}, 1.0000},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
        {{63.0109, -31.0961, -5.8663}, {62.8187, -29.7946, -4.0864}, 1.2630},
        {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
        {{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
        {{6.7747, -0.2908, -2.4247}, {5.8714, -0.0985, -2.2286}, 0.6377},
        {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(ciede2000(c.first, c.second), c.difference, 1e-4)
            << c.first.l << " " << c.first.a << " " << c.first.b << " / " << c.second.l << " "
            << c.second.a << " " << c.second.b;
    }
    // sRGB white is L* 100 with no chroma; a colour survives the round trip through L*a*b*.
    const LabColour white = labFromSrgb(1, 1, 1);
    EXPECT_NEAR(white.l, 100, 1e-3);
    EXPECT_NEAR(white.a, 0, 1e-3);
    EXPECT_NEAR(white.b, 0, 1e-3);
    double r = 0;
    double g = 0;
    double b = 0;
    srgbFromLab(labFromSrgb(1.0, 149 / 255.0, 0.0), r, g, b);
    EXPECT_NEAR(r * 255, 255, 0.01);
    EXPECT_NEAR(g * 255, 149, 0.01);
    EXPECT_NEAR(b * 255, 0, 0.01);
}

// Text colours that mean different things (money up and down, hold, open count, backtest,
// links, …) stay told apart on whatever surface they share: on each text surface, light and
// dark, every role reads at 4.5:1 and every two roles lie at least ΔE 10 apart. Fitted only
// as far as the surface needs: on the plain window and base the meaning colours read under
// 5:1 where they had to be deepened, instead of turning brown and olive.
TEST(Theme, TextRolesReadAndStayApartOnEachSurface) {
    const char* const names[] = {"green", "red",    "orange", "cyan",   "purple", "blue",
                                 "teal",  "yellow", "pink",   "indigo", "gray"};
    const std::vector<QColor> roles = Theme::textRoles();
    ASSERT_EQ(roles.size(), std::size(names));
    for (const QPalette& palette : {QApplication::palette(), quillex::testing::darkTestPalette()}) {
        const bool dark = Theme::windowBackground(palette).lightnessF() < 0.5;
        const std::vector<QColor> surfaces = Theme::textSurfaces(palette);
        for (std::size_t s = 0; s < surfaces.size(); ++s) {
            const QColor& surface = surfaces[s];
            SCOPED_TRACE(std::string(dark ? "dark · surface " : "light · surface ") +
                         std::to_string(s) + " " + surface.name().toStdString());
            std::vector<QColor> tints;
            for (const QColor& role : roles)
                tints.push_back(Theme::readableTextTint(role, surface));
            for (std::size_t i = 0; i < tints.size(); ++i) {
                EXPECT_GE(Theme::contrastRatio(tints[i], surface), 4.5) << names[i];
                for (std::size_t j = i + 1; j < tints.size(); ++j) {
                    EXPECT_GE(Theme::colourDifference(tints[i], tints[j]), Theme::kRoleSeparation)
                        << names[i] << " " << tints[i].name().toStdString() << " / " << names[j]
                        << " " << tints[j].name().toStdString();
                }
            }
        }
        for (const QColor& plain :
             {Theme::windowBackground(palette), palette.color(QPalette::Base)}) {
            for (std::size_t i = 0; i < 6; ++i) {
                const QColor tint = Theme::readableTextTint(roles[i], plain);
                if (tint == roles[i]) continue;
                EXPECT_LT(Theme::contrastRatio(tint, plain), 5.0)
                    << (dark ? "dark " : "light ") << names[i] << " " << tint.name().toStdString();
            }
        }
    }
    // A colour outside the roles is only fitted; one that reads keeps itself.
    EXPECT_EQ(Theme::readableTextTint(QColor(0, 0, 0), QColor(Qt::white)), QColor(0, 0, 0));
    const QColor pale(120, 200, 255);
    const QColor fitted = Theme::readableTextTint(pale, QColor(Qt::white));
    EXPECT_GE(Theme::contrastRatio(fitted, Qt::white), 4.5);
    EXPECT_LT(Theme::contrastRatio(fitted, Qt::white), 4.8);
}

// Secondary text, and secondary text at caption size, read on every plain surface of each
// desktop's palette and of a scheme the app cannot know (Breeze's soft text on a mid-grey
// window): at the fitted ratio, or where even black or white fall short of it, at what the
// better of them gives. The desktop's own text colour stays as the user chose it, and where the
// plain share already reads it is kept.
TEST(Theme, SecondaryTextReadsOnEveryPlainSurfaceOfAnyScheme) {
    std::vector<quillex::testing::DesktopPalette> schemes = quillex::testing::desktopTestPalettes();
    schemes.push_back({"unknown scheme", quillex::testing::unknownSchemeTestPalette()});
    schemes.push_back({"dark test", quillex::testing::darkTestPalette()});
    const QFont caption = roleFont(FontRole::caption2);
    const QFont body = roleFont(FontRole::body);
    for (const auto& [name, palette] : schemes) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Theme::primary(palette), palette.color(QPalette::WindowText));
        const std::vector<QColor> surfaces = Theme::plainTextSurfaces(palette);
        const QColor secondary = Theme::secondary(palette);
        const QColor small = Theme::forFont(secondary, surfaces, caption);
        EXPECT_EQ(Theme::forFont(secondary, surfaces, body), secondary);
        for (const QColor& surface : surfaces) {
            const double best = std::max(Theme::contrastRatio(Qt::black, surface),
                                         Theme::contrastRatio(Qt::white, surface));
            EXPECT_GE(Theme::contrastRatio(secondary, surface),
                      std::min(Theme::kFittedTextContrast, best) - 1e-9)
                << secondary.name(QColor::HexArgb).toStdString() << " on "
                << surface.name().toStdString();
            EXPECT_GE(Theme::contrastRatio(small, surface),
                      std::min(Theme::kCaptionTextContrast, best) - 1e-9)
                << small.name(QColor::HexArgb).toStdString() << " on "
                << surface.name().toStdString();
        }
    }
    const QPalette light = quillex::testing::desktopTestPalettes().front().palette;
    EXPECT_EQ(Theme::secondary(light),
              Theme::withOpacity(Theme::primary(light), Theme::kSecondaryOpacity));
}

// Surfaces the app does not know (a desktop scheme's window: mid-greys by the split between
// dark and light text, saturated colours, anything): the role search weighs a bounded number
// of candidates on each, and every role reads at the asked ratio (or, where even black or
// white fall short of it, at what the better of them gives, never under 4.5:1), also at the
// larger ratio small text asks for. At 4.5:1 money up and money down stay ΔE 10 apart however
// little room the surface leaves the others (at 5.5:1 a mid-grey leaves room for near-white
// alone).
TEST(Theme, TextRoleSearchIsBoundedAndSucceedsOnAnySurface) {
    std::vector<QColor> surfaces{Qt::black,
                                 Qt::white,
                                 QColor(118, 118, 118),
                                 QColor(119, 119, 119),
                                 QColor(120, 120, 120),
                                 QColor(122, 122, 122),
                                 QColor(201, 74, 73),
                                 QColor(255, 0, 0),
                                 QColor(0, 255, 0),
                                 QColor(0, 0, 255),
                                 QColor(255, 255, 0),
                                 QColor(101, 126, 31),
                                 QColor(227, 2, 156)};
    std::mt19937 random(79);
    while (surfaces.size() < 200) {
        const auto v = random();
        surfaces.emplace_back(int(v & 0xff), int((v >> 8) & 0xff), int((v >> 16) & 0xff));
    }
    const std::vector<QColor> roles = Theme::textRoles();
    for (const double ratio : {Theme::kReadableTextContrast, 5.5}) {
        std::int64_t most = 0;
        for (const QColor& surface : surfaces) {
            SCOPED_TRACE(surface.name().toStdString() + " at " + std::to_string(ratio));
            const SeparatedTints found = separateRoles(roles, surface, ratio);
            most = std::max(most, found.candidates);
            ASSERT_EQ(found.tints.size(), roles.size());
            const double best = std::max(Theme::contrastRatio(Qt::black, surface),
                                         Theme::contrastRatio(Qt::white, surface));
            for (const QColor& tint : found.tints) {
                EXPECT_GE(Theme::contrastRatio(tint, surface), std::min(ratio, best) - 1e-9)
                    << tint.name().toStdString();
                EXPECT_GE(Theme::contrastRatio(tint, surface), 4.5) << tint.name().toStdString();
            }
            if (ratio == Theme::kReadableTextContrast) {
                EXPECT_GE(Theme::colourDifference(found.tints[0], found.tints[1]),
                          Theme::kRoleSeparation)
                    << found.tints[0].name().toStdString() << " / "
                    << found.tints[1].name().toStdString();
                // The memoised answer is the search's.
                EXPECT_EQ(Theme::readableTextTint(roles[1], surface), found.tints[1]);
            }
        }
        EXPECT_LE(most, kMaxSearchCandidates);
    }
}

// The memo keeps the surfaces in use: a window's own surface asked for between hundreds of
// passing ones is fitted once, not again each time the memo fills.
TEST(Theme, RoleMemoKeepsTheSurfacesInUse) {
    const QColor window = Theme::windowBackground(QApplication::palette());
    const QColor expected = Theme::readableTextTint(Theme::green(), window);
    const std::int64_t before = Theme::roleSearchCount();
    for (int i = 0; i < 600; ++i) {
        const QColor passing(i % 256, i / 256 * 60, 200);  // each a new one
        Theme::readableTextTint(Theme::red(), passing);
        ASSERT_EQ(Theme::readableTextTint(Theme::green(), window), expected);
    }
    EXPECT_EQ(Theme::roleSearchCount() - before, 600);
}

// Tints fitted ahead, off the main thread, are the ones a search on the spot gives, and a tile
// in those colours then paints without a search of its own.
TEST(Theme, RolesFittedAheadAreTheSearchedOnes) {
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, QColor(0xe3, 0xe7, 0xe9));  // surfaces no other test uses
    palette.setColor(QPalette::Base, QColor(0xfb, 0xfa, 0xf5));
    const std::vector<QColor> surfaces =
        StatTile::textSurfaces(Theme::orange(), StatTileStyle::summary, palette);
    for (const QColor& surface : surfaces) ASSERT_FALSE(Theme::hasFittedRoles(surface));
    StatTile::fitColoursAhead({Theme::orange()}, StatTileStyle::summary, palette);
    ASSERT_TRUE(quillex::testing::waitUntil([&] {
        return std::all_of(surfaces.begin(), surfaces.end(),
                           [](const QColor& s) { return Theme::hasFittedRoles(s); });
    }));
    const std::int64_t before = Theme::roleSearchCount();
    const std::vector<QColor> roles = Theme::textRoles();
    const auto orange = static_cast<std::size_t>(
        std::find(roles.begin(), roles.end(), Theme::orange()) - roles.begin());
    for (const QColor& surface : surfaces)
        EXPECT_EQ(Theme::readableTextTint(Theme::orange(), surface),
                  quillex::widgets::separateRoles(roles, QColor(surface.rgb()), 4.5).tints[orange])
            << surface.name().toStdString();
    StatTile tile("Net", "$1,204", Theme::orange(), StatTileStyle::summary);
    tile.setPalette(palette);
    tile.resize(tile.sizeHint());
    tile.grab();
    EXPECT_EQ(Theme::roleSearchCount(), before);
}

// Secondary text at subheadline size (a summary's breakdown labels) reads 4.5:1 from its
// pixels, not only from its colour, on a box fill in each desktop palette: a stem left across
// two pixels colours neither fully, so small text is fitted with a margin.
TEST(Theme, SmallSecondaryTextReadsFromItsPixels) {
    const char* texts[] = {"Gross profit", "Gross expired", "Median hold", "Longest hold",
                           "Most active",  "Realized P/L",  "Win rate",    "Avg hold"};
    for (const auto& desktop : quillex::testing::desktopTestPalettes()) {
        QWidget box;
        QPalette palette = desktop.palette;
        palette.setColor(QPalette::Window,
                         flattened(Theme::fill(palette, 0.08), Theme::windowBackground(palette)));
        box.setPalette(palette);
        box.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&box);
        std::vector<StyledLabel*> labels;
        for (const char* text : texts) {
            labels.push_back(
                new StyledLabel(text, FontRole::subheadline, TextStyle::secondary, &box));
            column->addWidget(labels.back());
        }
        box.show();
        QApplication::processEvents();
        const QImage image = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor fill = palette.color(QPalette::Window);
        for (StyledLabel* label : labels)
            EXPECT_GE(quillex::testing::strongestContrast(image, label->geometry(), fill), 4.5)
                << desktop.name << " " << label->text().toStdString() << " "
                << label->textColor().name(QColor::HexArgb).toStdString();
    }
}

// A link reads on the plain surfaces it is placed on (window, base, a faint row or bar fill),
// light and dark, pressed too, and stays blue.
TEST(Theme, LinksReadOnTheSurfacesTheySitOn) {
    for (const QPalette& palette : {QApplication::palette(), quillex::testing::darkTestPalette()}) {
        QWidget host;
        host.setPalette(palette);
        auto* link = new LinkButton("Connect Alpaca", FontRole::caption, &host);
        const QColor window = Theme::windowBackground(palette);
        const QColor base = palette.color(QPalette::Base);
        const QColor faint = Theme::fill(palette, 0.08);
        for (const bool down : {false, true}) {
            link->setDown(down);
            const QColor text = link->currentTextColor();
            for (const QColor& surface : {window, base, flattened(faint, window),
                                          flattened(faint, base), Theme::barMaterial(palette)}) {
                EXPECT_GE(Theme::contrastRatio(text, surface), 4.5)
                    << text.name().toStdString() << " on " << surface.name().toStdString()
                    << (down ? " pressed" : "");
            }
            EXPECT_NEAR(text.hsvHue(), Theme::accent().hsvHue(), 8);
        }
    }
}

// White titles on tinted buttons and badge texts read at 4.5:1 in every state: the fill is
// deepened as far as that needs (hover included), a faint badge fill deepens the text.
TEST(Theme, ButtonTitlesAndBadgeTextsMeetTheContrastRatio) {
    for (const QColor& accent : Theme::accents()) {
        SCOPED_TRACE(accent.name().toStdString());
        TintedButton button("Done", accent);
        EXPECT_GE(Theme::contrastRatio(button.currentTitleColor(), button.currentFill()), 4.5);
        button.setAttribute(Qt::WA_UnderMouse, true);
        EXPECT_GE(Theme::contrastRatio(button.currentTitleColor(), button.currentFill()), 4.5);
        button.setDown(true);
        EXPECT_GE(Theme::contrastRatio(button.currentTitleColor(), button.currentFill()), 4.5);

        for (const QPalette& palette :
             {QApplication::palette(), quillex::testing::darkTestPalette()}) {
            QWidget host;
            host.setPalette(palette);
            CapsuleBadgeStyle solid;
            solid.fill = accent;
            CapsuleBadge onFill("NEXT", solid, &host);
            EXPECT_GE(Theme::contrastRatio(onFill.paintedTextColor(), onFill.paintedFill()), 4.5);
            CapsuleBadgeStyle faint;
            faint.textColor = accent;
            faint.fill = Theme::withOpacity(accent, 0.15);
            CapsuleBadge tinted("Cached Feb 2017 \u2013 Dec 2026", faint, &host);
            for (const QColor& ground :
                 {Theme::windowBackground(palette), palette.color(QPalette::Base)}) {
                const QColor under = flattened(tinted.paintedFill(), ground);
                EXPECT_GE(Theme::contrastRatio(tinted.paintedTextColor(), under), 4.5);
            }
        }
    }
}

TEST(Theme, ReadableTintLabelFollowsThePalette) {
    QWidget host;
    auto* label = new StyledLabel(QStringLiteral("Long"), FontRole::caption2);
    label->setParent(&host);
    label->setReadableTint(Theme::green());
    EXPECT_GE(Theme::contrastRatio(label->textColor(), Theme::windowBackground(host.palette())),
              4.5);
    host.setPalette(quillex::testing::darkTestPalette());
    const std::vector<QColor> darkSurfaces =
        Theme::plainTextSurfaces(quillex::testing::darkTestPalette());
    // A caption: the fitted tint, with the caption margin.
    EXPECT_EQ(label->textColor(),
              Theme::forFont(Theme::readableTextTint(Theme::green(), darkSurfaces), darkSurfaces,
                             label->font()));
    label->setTextColor(Qt::red);
    EXPECT_EQ(label->textColor(), Theme::forFont(Theme::readableTextTint(Qt::red, darkSurfaces),
                                                 darkSurfaces, label->font()))
        << "a fixed colour replaces the tint, deepened as far as it needs to read";
    label->setTextColor(Theme::primary(quillex::testing::darkTestPalette()));
    EXPECT_EQ(label->textColor(), Theme::primary(quillex::testing::darkTestPalette()))
        << "a readable colour stays";
}

TEST(Theme, CountsUseTheLocaleGrouping) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(Theme::count(std::int64_t{1234567}), "1,234,567");
    EXPECT_EQ(Theme::count(std::int64_t{-42}), "-42");
    EXPECT_EQ(Theme::count(std::optional<std::int64_t>()), QString::fromUtf8("\u2014"));
    QLocale::setDefault(saved);
}

TEST(FontRoles, SizesScaleWithTheApplicationFontAndNeverGoBelowNinePixels) {
    ApplicationFontGuard guard;
    struct Case {
        FontRole role;
        int at13;
        int at10;
    };
    const Case cases[] = {
        {FontRole::largeTitle, 26, 20}, {FontRole::title, 22, 17},      {FontRole::title2, 17, 13},
        {FontRole::title3, 15, 12},     {FontRole::headline, 13, 10},   {FontRole::body, 13, 10},
        {FontRole::callout, 12, 9},     {FontRole::subheadline, 11, 9}, {FontRole::caption, 10, 9},
        {FontRole::caption2, 10, 9},
    };
    for (const int base : {13, 10}) {
        QFont font = guard.saved;
        font.setPixelSize(base);
        QApplication::setFont(font);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(base) + " px, role " +
                         std::to_string(static_cast<int>(c.role)));
            const QFont role = roleFont(c.role);
            EXPECT_EQ(role.pixelSize(), base == 13 ? c.at13 : c.at10);
            EXPECT_EQ(role.weight(),
                      c.role == FontRole::headline ? QFont::DemiBold : font.weight());
        }
    }
}

TEST(FontRoles, ValueFontHasDigitsOfEqualAdvance) {
    StatTile tile("Trades", "1,234", Theme::blue());
    const QFontMetricsF metrics(tile.valueFont());
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit)
        EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char(digit)), zero) << digit;
    EXPECT_TRUE(hasEqualDigitAdvances(tile.valueFont()));
    EXPECT_EQ(tile.valueFont().weight(), QFont::DemiBold);
    // A font whose digits already line up is kept as it is.
    const QFont dejaVu = roleFont(FontRole::subheadline);
    if (hasEqualDigitAdvances(dejaVu)) {
        EXPECT_EQ(monospacedDigitFont(dejaVu), dejaVu);
    }
}

TEST(StatTile, PadsTenBySixWithTwoBetweenLabelAndValueOnItsColour) {
    StatTile tile("Win rate", "61.5%", Theme::green());
    tile.resize(tile.sizeHint());
    const QRect label = tile.labelRect();
    const QRect value = tile.valueRect();
    EXPECT_EQ(label.topLeft(), QPoint(10, 6));
    EXPECT_EQ(value.left(), 10);
    EXPECT_EQ(value.top() - (label.bottom() + 1), 2);
    EXPECT_EQ(tile.height() - (value.bottom() + 1), 6);
    EXPECT_EQ(tile.width() - std::max(label.width(), value.width()), 20);
    EXPECT_EQ(label.height(), QFontMetrics(roleFont(FontRole::caption2)).height());
    EXPECT_EQ(tile.labelFont(), roleFont(FontRole::caption2));

    const QImage image = renderOn(tile, Qt::white);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));  // rounded corner
    expectNear(image.pixelColor(2, tile.height() / 2), over(Theme::green(), 0.1, Qt::white));
    // The value is drawn in the tile's colour (deepened to read at its size: still green).
    int valuePixels = 0;
    for (int y = value.top(); y <= value.bottom(); ++y)
        for (int x = value.left(); x <= value.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.hsvHue() >= 100 && c.hsvHue() <= 150 && c.hsvSaturation() > 120) ++valuePixels;
        }
    EXPECT_GT(valuePixels, 10);

    // New texts lay out again, and the tile grows with its value.
    const int width = tile.sizeHint().width();
    tile.setValue("1,234,567.89");
    EXPECT_GT(tile.sizeHint().width(), width);
    EXPECT_EQ(tile.value(), "1,234,567.89");
}

// The tints are found once and kept while nothing they depend on changes; a new colour or
// palette is followed at the next paint.
TEST(StatTile, FindsItsTextTintsAgainOnlyWhenTheirInputsChange) {
    StatTile tile("Win rate", "61.5%", Theme::green());
    tile.resize(tile.sizeHint());
    const QRect value = tile.valueRect();
    auto countPixels = [&](const QImage& image, auto isOfColour) {
        int n = 0;
        for (int y = value.top(); y <= value.bottom(); ++y)
            for (int x = value.left(); x <= value.right(); ++x)
                n += isOfColour(image.pixelColor(x, y));
        return n;
    };
    auto greenish = [](const QColor& c) {
        return c.green() > 150 && c.red() < 110 && c.blue() < 120;
    };
    auto reddish = [](const QColor& c) {
        return c.red() > 150 && c.green() < 110 && c.blue() < 110;
    };

    renderOn(tile, Qt::white);
    renderOn(tile, Qt::white);
    EXPECT_EQ(tile.textTintSearches(), 1);

    tile.setColor(Theme::red());
    const QImage red = renderOn(tile, Qt::white);
    EXPECT_EQ(tile.textTintSearches(), 2);
    EXPECT_GT(countPixels(red, reddish), 10);
    EXPECT_EQ(countPixels(red, greenish), 0);

    // A dark palette: the label's secondary text turns light.
    const QColor lightLabel = [&] {
        QPalette dark = tile.palette();
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        dark.setColor(QPalette::Base, QColor(30, 30, 30));
        dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
        dark.setColor(QPalette::Text, QColor(230, 230, 230));
        tile.setPalette(dark);
        const QImage image = renderOn(tile, QColor(30, 30, 30));
        QColor lightest(Qt::black);
        const QRect label = tile.labelRect();
        for (int y = label.top(); y <= label.bottom(); ++y)
            for (int x = label.left(); x <= label.right(); ++x)
                if (image.pixelColor(x, y).lightness() > lightest.lightness())
                    lightest = image.pixelColor(x, y);
        return lightest;
    }();
    EXPECT_EQ(tile.textTintSearches(), 3);
    EXPECT_GT(lightLabel.lightness(), 150);
}

TEST(StatTile, SummaryStylePadsTwelveWithACaptionLineOnAFaintFill) {
    StatTile tile("Win rate", "55.6%", Theme::green(), StatTileStyle::summary);
    EXPECT_EQ(tile.labelFont(), roleFont(FontRole::caption));
    EXPECT_EQ(tile.valueFont().pixelSize(), roleFont(FontRole::headline).pixelSize());
    EXPECT_TRUE(hasEqualDigitAdvances(tile.valueFont()));
    EXPECT_TRUE(tile.captionRect().isEmpty());
    const QSize bare = tile.sizeHint();

    tile.setCaption("Pass 1: 55.9% \u00B7 1,452 trades");
    tile.resize(tile.sizeHint());
    const QRect label = tile.labelRect();
    const QRect value = tile.valueRect();
    const QRect caption = tile.captionRect();
    EXPECT_EQ(label.topLeft(), QPoint(12, 12));
    EXPECT_EQ(value.top() - (label.bottom() + 1), 4);
    EXPECT_EQ(caption.left(), 12);
    EXPECT_EQ(caption.top() - (value.bottom() + 1), 4);
    EXPECT_EQ(tile.height() - (caption.bottom() + 1), 12);
    EXPECT_EQ(tile.width() - caption.width(), 24);  // the caption is the widest line here
    EXPECT_EQ(tile.height(), bare.height() + 4 + caption.height());

    const QImage image = renderOn(tile, Qt::white);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));  // rounded corner
    expectNear(image.pixelColor(2, tile.height() / 2), over(Theme::green(), 0.08, Qt::white));

    // Narrowed in a row, it keeps room for its figure and elides the longer lines.
    EXPECT_EQ(tile.minimumSizeHint().width(), value.width() + 24);
    tile.resize(tile.minimumSizeHint());
    const QImage narrow = renderOn(tile, Qt::white);
    EXPECT_EQ(narrow.width(), value.width() + 24);

    tile.setCaption(QString());
    EXPECT_EQ(tile.sizeHint().height(), bare.height());
}

TEST(StatusBoxes, LoadingBoxIs200HighAndEmptyBoxPadsTwelve) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* loading = new LoadingBox("Preparing equity curve\u2026");
    auto* empty = new EmptyBox("No closed trades yet.");
    layout->addWidget(loading);
    layout->addWidget(empty);
    host.resize(420, 400);
    host.show();
    QCoreApplication::processEvents();

    EXPECT_EQ(loading->height(), 200);
    EXPECT_EQ(loading->fillOpacity(), 0.03);
    EXPECT_EQ(loading->cornerRadius(), 8);
    EXPECT_EQ(loading->indicator()->maximum(), 0);  // busy
    EXPECT_EQ(loading->captionLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(empty->fillOpacity(), 0.04);
    EXPECT_EQ(empty->cornerRadius(), 8);
    const QRect caption = empty->captionLabel()->geometry();
    EXPECT_EQ(caption.topLeft(), QPoint(12, 12));
    EXPECT_EQ(empty->width() - (caption.right() + 1), 12);
    EXPECT_EQ(empty->height() - (caption.bottom() + 1), 12);

    const QImage image = renderOn(*empty, Qt::white);
    const QColor text = Theme::primary(empty->palette());
    expectNear(image.pixelColor(4, empty->height() / 2), over(text, 0.04, Qt::white));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));

    // A chart panel adjusts the look it needs.
    loading->setFixedHeight(160);
    loading->setFillOpacity(0.05);
    EXPECT_EQ(loading->fillOpacity(), 0.05);
}

TEST(CapsuleBadge, PadsItsTextAsGivenOnACapsule) {
    struct Case {
        int horizontal;
        int vertical;
    };
    for (const Case c : {Case{6, 2}, Case{8, 3}}) {
        CapsuleBadgeStyle style;
        style.role = FontRole::caption2;
        style.weight = QFont::Bold;
        style.horizontalPadding = c.horizontal;
        style.verticalPadding = c.vertical;
        style.textColor = Qt::white;
        style.fill = Theme::purple();
        CapsuleBadge badge("Running", style);
        badge.resize(badge.sizeHint());
        const QFontMetrics metrics(roleFont(FontRole::caption2, QFont::Bold));
        EXPECT_EQ(badge.textFont().weight(), QFont::Bold);
        EXPECT_EQ(badge.textRect().topLeft(), QPoint(c.horizontal, c.vertical));
        EXPECT_EQ(badge.sizeHint(), QSize(metrics.horizontalAdvance("Running") + 2 * c.horizontal,
                                          metrics.height() + 2 * c.vertical));
        const QImage image = renderOn(badge, Qt::white);
        EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));  // capsule end
        // Purple deepened until the white text reads on it.
        expectNear(image.pixelColor(badge.width() / 2, 1), badge.paintedFill(), 3);
        EXPECT_EQ(badge.paintedFill().hsvHue(), Theme::purple().hsvHue());
    }
}

TEST(TintedButton, Is28HighWithAWhiteTitleAndTheStateLooks) {
    TintedButton button("Decline && Quit", Theme::red());
    EXPECT_EQ(button.sizeHint().height(), 28);
    EXPECT_EQ(button.minimumHeight(), 28);
    EXPECT_EQ(button.maximumHeight(), 28);
    // "&&" shows as one "&" and is no mnemonic.
    const QFontMetrics metrics(button.font());
    EXPECT_EQ(button.sizeHint().width(), metrics.horizontalAdvance("Decline & Quit") + 24);

    TintedButton accept("Accept && Continue", Theme::green());
    // Green deepened so the white title reads (see the contrast test); the hue stays.
    const QColor fill = accept.currentFill();
    EXPECT_LT(fill.lightness(), Theme::green().lightness());
    EXPECT_NEAR(fill.hsvHue(), Theme::green().hsvHue(), 3);
    EXPECT_EQ(accept.currentTitleColor(), QColor(Qt::white));
    accept.setAttribute(Qt::WA_UnderMouse, true);
    const QColor hover = accept.currentFill();
    EXPECT_GT(hover.lightness(), fill.lightness());
    accept.setDown(true);
    EXPECT_LT(accept.currentFill().lightness(), fill.lightness());
    accept.setDown(false);
    accept.setAttribute(Qt::WA_UnderMouse, false);
    accept.setDestructive(true);
    EXPECT_NEAR(accept.currentFill().hsvHue(), Theme::red().hsvHue(), 3);
    accept.setDestructive(false);
    accept.setEnabled(false);
    EXPECT_NE(accept.currentFill(), fill);
    EXPECT_NE(accept.currentTitleColor(), QColor(Qt::white));

    // Clicks work as on any push button, and not while disabled.
    QSignalSpy clicked(&accept, &QPushButton::clicked);
    accept.resize(accept.sizeHint());
    QTest::mouseClick(&accept, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 0);
    accept.setEnabled(true);
    QTest::mouseClick(&accept, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(TintedButton, IconTakesTheTitleColourAndIconOnlyDropsTheTitle) {
    TintedButton button("Run All", Theme::purple());
    const int titleOnly = button.sizeHint().width();
    button.setSymbol("play.fill");
    EXPECT_EQ(button.sizeHint().width(), titleOnly + 16 + 6);
    button.resize(button.sizeHint());
    const QImage image = renderOn(button, Qt::white);
    int whiteInIcon = 0;
    const int iconLeft = 12;
    for (int y = 6; y < 22; ++y)
        for (int x = iconLeft; x < iconLeft + 16; ++x)
            if (image.pixelColor(x, y).lightness() > 240) ++whiteInIcon;
    EXPECT_GT(whiteInIcon, 20);

    button.setIconOnly(true);
    EXPECT_LT(button.sizeHint().width(), titleOnly);
    EXPECT_EQ(button.sizeHint().height(), 28);
    EXPECT_EQ(button.accessibleName(), "Run All");
}

TEST(LinkButton, FlatAccentTextWithAPointingHand) {
    LinkButton link("Full disclosure", FontRole::caption2);
    EXPECT_TRUE(link.isFlat());
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(link.font().pixelSize(), roleFont(FontRole::caption2).pixelSize());
    // The accent's blue, deepened to read (see LinksReadOnTheSurfacesTheySitOn).
    EXPECT_NEAR(link.currentTextColor().hsvHue(), Theme::accent().hsvHue(), 8);
    QSignalSpy clicked(&link, &QPushButton::clicked);
    link.resize(link.sizeHint());
    QTest::mouseClick(&link, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

class SymbolIconTest : public ::testing::Test {
protected:
    // As in CI: no icon theme to find.
    void SetUp() override {
        savedPaths_ = QIcon::themeSearchPaths();
        savedTheme_ = QIcon::themeName();
        QIcon::setThemeSearchPaths({QString::fromStdString(emptyFolder_.path().string())});
        QIcon::setThemeName("quillex-no-theme");
    }
    void TearDown() override {
        QIcon::setThemeSearchPaths(savedPaths_);
        QIcon::setThemeName(savedTheme_);
    }

private:
    quillex::testing::TempDir emptyFolder_;
    QStringList savedPaths_;
    QString savedTheme_;
};

int pixelsOfColour(const QPixmap& pixmap, const QColor& colour) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && qAbs(c.red() - colour.red()) < 3 &&
                qAbs(c.green() - colour.green()) < 3 && qAbs(c.blue() - colour.blue()) < 3)
                ++count;
        }
    return count;
}

TEST_F(SymbolIconTest, EveryTableNameGivesAnIconWithoutATheme) {
    const QStringList names = symbolNames();
    EXPECT_EQ(names.size(), 35);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 35);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QIcon icon = symbolIcon(name);
        ASSERT_FALSE(icon.isNull());
        const QPixmap tinted = tintedPixmap(icon, QSize(24, 24), Theme::orange(), 2.0);
        EXPECT_EQ(tinted.size(), QSize(48, 48));
        EXPECT_EQ(tinted.devicePixelRatio(), 2.0);
        // Drawn, in the one colour asked for, and not a filled square.
        const int coloured = pixelsOfColour(tinted, Theme::orange());
        EXPECT_GT(coloured, 30);
        EXPECT_LT(coloured, 48 * 48 * 3 / 4);
    }
    EXPECT_EQ(symbolThemeName("play.fill"), "media-playback-start");
    EXPECT_EQ(symbolThemeName("internaldrive"), "drive-harddisk");
    EXPECT_EQ(symbolThemeName("doc.text"), "text-x-generic");
    EXPECT_EQ(symbolThemeName("sidebar.right"), "");
}

TEST_F(SymbolIconTest, UnknownNameGivesAnEmptyIcon) {
    EXPECT_TRUE(symbolIcon("no.such.symbol").isNull());
    EXPECT_TRUE(symbolIcon("").isNull());
    EXPECT_TRUE(bundledSymbolIcon("no.such.symbol").isNull());
    EXPECT_TRUE(tintedPixmap(QIcon(), QSize(16, 16), Qt::red).isNull());
}

// Every element of the kit on one page, for looking at.
std::unique_ptr<QWidget> makeGallery(const QPalette& palette) {
    auto page = std::make_unique<QWidget>();
    page->setPalette(palette);
    page->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(page.get());
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* roles = new QHBoxLayout;
    const std::pair<FontRole, const char*> roleNames[] = {
        {FontRole::largeTitle, "Large"},  {FontRole::title, "Title"},
        {FontRole::title2, "Title 2"},    {FontRole::title3, "Title 3"},
        {FontRole::headline, "Headline"}, {FontRole::body, "Body"},
        {FontRole::callout, "Callout"},   {FontRole::subheadline, "Subhead"},
        {FontRole::caption, "Caption"},   {FontRole::caption2, "Caption 2"},
    };
    for (const auto& [role, name] : roleNames) roles->addWidget(new StyledLabel(name, role));
    roles->addStretch(1);
    column->addLayout(roles);
    auto* styles = new QHBoxLayout;
    styles->addWidget(new StyledLabel("Primary", FontRole::body, TextStyle::primary));
    styles->addWidget(new StyledLabel("Secondary", FontRole::body, TextStyle::secondary));
    styles->addWidget(new StyledLabel("Tertiary", FontRole::body, TextStyle::tertiary));
    styles->addStretch(1);
    column->addLayout(styles);
    column->addWidget(new Divider);

    auto* tiles = new QHBoxLayout;
    tiles->addWidget(new StatTile("Trades", Theme::count(std::int64_t{1284}), Theme::blue()));
    tiles->addWidget(new StatTile("Win rate", "61.5%", Theme::green()));
    tiles->addWidget(new StatTile("Net P/L", "-$1,204.50", Theme::red()));
    tiles->addWidget(new StatTile("Median hold", Theme::missingFigure(), Theme::gray()));
    tiles->addStretch(1);
    column->addLayout(tiles);

    auto* badges = new QHBoxLayout;
    auto badge = [&](const char* text, QFont::Weight weight, QColor textColor, QColor fill) {
        CapsuleBadgeStyle style;
        style.weight = weight;
        style.textColor = textColor;
        style.fill = fill;
        badges->addWidget(new CapsuleBadge(text, style));
    };
    badge("24M cached", QFont::DemiBold, Theme::green(), Theme::withOpacity(Theme::green(), 0.15));
    badge("FOLDED", QFont::Bold, Qt::white, Theme::secondary(page->palette()));
    badge("Running", QFont::Bold, Qt::white, Theme::purple());
    badge("NEXT", QFont::Bold, Qt::white, Theme::purple());
    badge("RSI 71", QFont::DemiBold, Theme::orange(), Theme::withOpacity(Theme::orange(), 0.15));
    badge("Stoch 18", QFont::DemiBold, Theme::cyan(), Theme::withOpacity(Theme::cyan(), 0.15));
    badges->addStretch(1);
    column->addLayout(badges);

    auto* buttons = new QHBoxLayout;
    auto* run = new TintedButton("Run All", Theme::purple());
    run->setSymbol("play.fill");
    auto* disabled = new TintedButton("Accept && Continue", Theme::green());
    disabled->setEnabled(false);
    auto* destructive = new TintedButton("Cancel", Theme::purple());
    destructive->setDestructive(true);
    auto* iconOnly = new TintedButton("Settings", Theme::indigo());
    iconOnly->setSymbol("slider.horizontal.3");
    iconOnly->setIconOnly(true);
    auto* pressed = new TintedButton("Watchlist", Theme::orange());
    pressed->setSymbol("list.bullet");
    pressed->setDown(true);
    for (QWidget* w :
         std::initializer_list<QWidget*>{run, disabled, destructive, iconOnly, pressed})
        buttons->addWidget(w);
    buttons->addWidget(new LinkButton("Connect Alpaca", FontRole::caption));
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto* icons = new QGridLayout;
    const QStringList names = symbolNames();
    for (int i = 0; i < names.size(); ++i) {
        auto* icon = new QLabel;
        icon->setPixmap(tintedPixmap(symbolIcon(names[i]), QSize(20, 20),
                                     Theme::primary(page->palette()), 2.0));
        icon->setToolTip(names[i]);
        icons->addWidget(icon, i / 9, i % 9);
    }
    column->addLayout(icons);

    auto* boxes = new QHBoxLayout;
    boxes->addWidget(new LoadingBox("Preparing hold durations\u2026"));
    auto* empty = new EmptyBox("No closed trades in this run.");
    boxes->addWidget(empty, 0, Qt::AlignTop);
    column->addLayout(boxes);
    return page;
}

TEST(StyledLabel, SecondaryTextFollowsAPaletteSetAfterItWasBuilt) {
    QWidget host;
    auto* label = new StyledLabel("Secondary", FontRole::caption, TextStyle::secondary, &host);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // A caption in the secondary style: the palette's text at 60 % or a little deeper, just
    // far enough to read with the caption margin on every plain surface.
    auto expectSecondaryCaption = [&](const QPalette& palette) {
        const QColor text = label->textColor();
        EXPECT_GE(text.alphaF(), Theme::kSecondaryOpacity - 0.01);
        double weakest = 21;
        for (const QColor& surface : Theme::plainTextSurfaces(palette))
            weakest = std::min(weakest, Theme::contrastRatio(text, surface));
        EXPECT_GE(weakest, Theme::kCaptionTextContrast - 0.02);
        EXPECT_LT(weakest, std::max(Theme::kCaptionTextContrast + 0.3,
                                    Theme::contrastRatio(Theme::secondary(palette),
                                                         Theme::windowBackground(palette))));
        // The same grey family as the palette's text: dark on light, light on dark.
        EXPECT_EQ(text.lightness() > 128, Theme::primary(palette).lightness() > 128);
    };
    expectSecondaryCaption(host.palette());
    host.setPalette(quillex::testing::darkTestPalette());
    expectSecondaryCaption(quillex::testing::darkTestPalette());
    label->setTextColor(Theme::purple());
    const std::vector<QColor> dark = Theme::plainTextSurfaces(quillex::testing::darkTestPalette());
    EXPECT_EQ(label->textColor(),
              Theme::forFont(Theme::readableTextTint(Theme::purple(), dark), dark, label->font()));
}

// Under a desktop palette with a soft grey text, secondary captions (the flow boxes' notes,
// a row's date) still read on a box's faint fill, where 60 % of that grey would not.
TEST(StyledLabel, SecondaryTextReadsOnFaintFillsUnderASoftTextColour) {
    QPalette soft;
    soft.setColor(QPalette::Window, QColor(0xf6, 0xf5, 0xf4));
    soft.setColor(QPalette::WindowText, QColor(0x3d, 0x3d, 0x3d));
    soft.setColor(QPalette::Base, Qt::white);
    const QColor box = flattened(Theme::fill(soft, 0.08), Theme::windowBackground(soft));
    ASSERT_LT(Theme::contrastRatio(
                  Theme::withOpacity(Theme::primary(soft), Theme::kSecondaryOpacity), box),
              4.5)
        << "the fault to guard";
    QWidget host;
    host.setPalette(soft);
    auto* label =
        new StyledLabel("uncapped mapping", FontRole::caption2, TextStyle::secondary, &host);
    EXPECT_GE(Theme::contrastRatio(label->textColor(), box), 4.5);
    EXPECT_NEAR(label->textColor().alphaF(), Theme::kSecondaryOpacity, 0.01);
}

TEST(ViewKitGallery, ScreenshotsInTheDefaultAndADarkPalette) {
    for (const bool dark : {false, true}) {
        auto gallery =
            makeGallery(dark ? quillex::testing::darkTestPalette() : QApplication::palette());
        gallery->resize(760, gallery->sizeHint().height());
        gallery->show();
        QCoreApplication::processEvents();
        const auto labels = gallery->findChildren<StyledLabel*>();
        ASSERT_FALSE(labels.isEmpty());
        const QColor text = gallery->palette().color(QPalette::WindowText);
        EXPECT_EQ(labels.front()->textColor().rgb(), text.rgb());
        EXPECT_FALSE(quillex::testing::saveScreenshot(
                         *gallery, dark ? "view-kit-gallery-dark" : "view-kit-gallery")
                         .isEmpty());
    }
}

}  // namespace
