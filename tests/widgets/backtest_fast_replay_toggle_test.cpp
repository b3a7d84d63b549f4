// The "Fast" toggle: follows and flips the store, locks, and paints its tinted fill.
#include <gtest/gtest.h>

#include <QTest>

#include "platform/DefaultsStore.h"
#include "runall/BacktestReplaySpeedStore.h"
#include "support/Screenshot.h"
#include "widgets/BacktestFastReplayToggle.h"
#include "widgets/Palette.h"

using namespace quillex;
using runall::BacktestReplaySpeedStore;
using widgets::BacktestFastReplayToggle;

namespace {

// Ties a real toggle to a real speed store over empty defaults, so each test starts switched off
// and can compare the store, the widget and its painted pixels. The members build on one another
// in declaration order, so the toggle is destroyed before the store it points to.
class FastReplayToggle : public ::testing::Test {
protected:
    // The fill in the padding, left of the label, on white.
    QColor fillColor() {
        QImage image(toggle.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        // DrawChildren alone leaves out the window background, so a translucent fill blends with
        // the white image, which the colour checks count on.
        toggle.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.pixelColor(BacktestFastReplayToggle::kHorizontalInset / 2,
                                toggle.height() / 2);
    }

    platform::DefaultsStore defaults{{}};
    BacktestReplaySpeedStore speed{defaults};
    BacktestFastReplayToggle toggle{&speed};
};

TEST_F(FastReplayToggle, AClickFlipsTheStoreAndTheTooltipFollows) {
    // Nothing lays the toggle out here, and fillColor() takes its image size and sample point from
    // the current size.
    toggle.resize(toggle.sizeHint());
    EXPECT_EQ(toggle.text(), "Fast");
    EXPECT_TRUE(toggle.isCheckable());
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_EQ(toggle.toolTip().toStdString(), BacktestFastReplayToggle::kOffTooltip);
    quillex::testing::saveScreenshot(toggle, "fast-replay-toggle-off");
    // Taken before the click, since fillColor() paints the state of the moment.
    const QColor off = fillColor();

    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(speed.fastReplay());
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_EQ(toggle.toolTip().toStdString(), BacktestFastReplayToggle::kOnTooltip);
    quillex::testing::saveScreenshot(toggle, "fast-replay-toggle-on");
    // Purple at 25 % over white.
    const QColor on = fillColor();
    // A channel at 0 gives 191 and one at 255 stays 255; the tolerance of 2 absorbs rounding in
    // the painting.
    const auto blend = [](int c) { return qRound(255 + (c - 255) * 0.25); };
    EXPECT_NEAR(on.red(), blend(widgets::kPalettePurple.red), 2);
    EXPECT_NEAR(on.green(), blend(widgets::kPalettePurple.green), 2);
    EXPECT_NEAR(on.blue(), blend(widgets::kPalettePurple.blue), 2);
    // Off: a faint grey, much lighter than the purple tint.
    EXPECT_GT(off.green(), 235);
    // Below pure white, so the off state does paint a fill.
    EXPECT_LT(off.green(), 255);

    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_FALSE(speed.fastReplay());
}

TEST_F(FastReplayToggle, LockedCannotBeSwitchedButDescribesTheState) {
    toggle.resize(toggle.sizeHint());
    toggle.setLocked(true);
    EXPECT_FALSE(toggle.isEnabled());
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_FALSE(speed.fastReplay());

    // The store changes elsewhere: the locked toggle and its tooltip follow.
    speed.setFastReplay(true);
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_EQ(toggle.toolTip().toStdString(), BacktestFastReplayToggle::kOnTooltip);
    quillex::testing::saveScreenshot(toggle, "fast-replay-toggle-locked");

    // The store is on from the change above, so a click that works again turns it off.
    toggle.setLocked(false);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_FALSE(speed.fastReplay());
}

}  // namespace
