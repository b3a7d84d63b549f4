// The beta badge: padded size, transparent rounded corners, faint orange fill, orange text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "support/Screenshot.h"
#include "support/TextContrast.h"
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
// A surface that lays a translucent tint over the window, as a selected tile does.
class TintedGround final : public QWidget {
public:
    explicit TintedGround(const QColor& tint) : tint_(tint) { setAutoFillBackground(true); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), tint_); }

private:
    QColor tint_;
};
}  // namespace

// On the plain window and on a selected tile's accent tint, under each desktop palette, the
// badge's caption-sized text reads with its margin where it is drawn.
TEST(BetaBadge, TextReadsOnTheSurfaceUnderIt) {
    const QPalette before = QApplication::palette();
    for (const auto& desktop : quillex::testing::desktopTestPalettes()) {
        QApplication::setPalette(desktop.palette);
        for (const qreal tint : {0.0, 0.12}) {
            SCOPED_TRACE(std::string(desktop.name) + " tint " + std::to_string(tint));
            const QColor underlay = Theme::withOpacity(Theme::accent(), tint);
            TintedGround ground(underlay);
            auto* badge = new BetaBadge;
            badge->setUnderlay(underlay);
            auto* row = new QHBoxLayout(&ground);
            row->addWidget(badge);
            ground.show();
            QApplication::processEvents();
            EXPECT_EQ(quillex::testing::lowContrastTexts(ground), std::vector<std::string>{});
            // Its small bold text has the caption margin on its fill over the tint, whichever
            // plain surface lies under both.
            for (const QColor& plain : Theme::plainTextSurfaces(desktop.palette)) {
                const QColor under =
                    Theme::over(Theme::withOpacity(Theme::color(kBadgeOrange), 0.14),
                                Theme::over(underlay, plain));
                EXPECT_GE(Theme::contrastRatio(badge->textColor(), under),
                          quillex::testing::kCaptionTextContrast - 0.02)
                    << plain.name().toStdString();
            }
            // The text stays orange, not brown or grey.
            EXPECT_NEAR(badge->textColor().hsvHue(), Theme::color(kBadgeOrange).hsvHue(), 10);
        }
    }
    QApplication::setPalette(before);
}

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
    const QColor text = badge.textColor();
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
