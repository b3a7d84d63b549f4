// The beta badge: padded size, transparent rounded corners, faint orange fill, orange text.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "support/Screenshot.h"
#include "widgets/BetaBadge.h"
#include "widgets/Palette.h"
#include "widgets/Theme.h"

using quillex::widgets::BetaBadge;
using quillex::widgets::kBadgeOrange;
using quillex::widgets::Theme;

namespace {
QImage renderOnWhite(BetaBadge& badge, qreal scale) {
    const QSize size = badge.sizeHint();
    QImage image(size * scale, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(scale, scale);
    badge.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}
}  // namespace

TEST(BetaBadge, DrawsATintedRoundedTagWithOrangeText) {
    BetaBadge badge;
    badge.resize(badge.sizeHint());
    EXPECT_EQ(badge.accessibleName(), "Beta");
    const QSize hint = badge.sizeHint();
    EXPECT_GT(hint.width(), 2 * BetaBadge::kHorizontalPadding + 10);
    EXPECT_GT(hint.height(), 2 * BetaBadge::kVerticalPadding + 6);

    const QImage image = renderOnWhite(badge, 1);
    quillex::testing::saveScreenshot(renderOnWhite(badge, 8), "beta-badge");
    // The rounded corner leaves the background untouched.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
    // Inside the padding: orange at 14 % over white.
    const QColor fill = image.pixelColor(1, hint.height() / 2);
    EXPECT_EQ(fill.red(), 255);
    EXPECT_NEAR(fill.green(), 255 - 0.14 * (255 - 149), 2);
    EXPECT_NEAR(fill.blue(), 255 * 0.86, 2);
    // Some text pixels are close to the orange deepened until it reads on the tag.
    const QColor text =
        Theme::readableTextTint(Theme::color(kBadgeOrange),
                                Theme::over(Theme::withOpacity(Theme::color(kBadgeOrange), 0.14),
                                            Theme::windowBackground(badge.palette())));
    EXPECT_NEAR(text.hsvHue(), Theme::color(kBadgeOrange).hsvHue(), 8);
    EXPECT_GE(Theme::contrastRatio(text, fill), 4.5);
    int strongOrange = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - text.red()) < 25 && std::abs(c.green() - text.green()) < 25 &&
                std::abs(c.blue() - text.blue()) < 25)
                ++strongOrange;
        }
    EXPECT_GT(strongOrange, 10);
}
