// The one listener for the application's palette: followers are told once every widget holds
// the new palette, once for changes in a row, only while they live; tooltips go with the
// window's appearance.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QToolTip>
#include <memory>

#include "support/PaletteSwitch.h"
#include "support/TextContrast.h"
#include "widgets/PaletteFollower.h"
#include "widgets/Theme.h"

using namespace quillex::widgets;
using quillex::testing::ApplicationPaletteSwitch;
using quillex::testing::darkTestPalette;

TEST(PaletteFollower, FollowersTakeTheNewPaletteOnceEveryWidgetHoldsIt) {
    const QColor light = QApplication::palette().color(QPalette::Window);
    const QColor dark = darkTestPalette().color(QPalette::Window);
    QWidget window;
    auto* label = new QLabel(QStringLiteral("text"), &window);
    window.show();
    std::vector<QColor> seen;
    followApplicationPalette(label,
                             [&] { seen.push_back(label->palette().color(QPalette::Window)); });
    auto* gone = new QLabel(&window);
    int goneCalls = 0;
    followApplicationPalette(gone, [&] { ++goneCalls; });
    delete gone;
    {
        ApplicationPaletteSwitch toDark(darkTestPalette());
        EXPECT_EQ(seen, std::vector<QColor>{dark});
    }
    EXPECT_EQ(seen, (std::vector<QColor>{dark, light}));
    // Two changes before the loop turns: told once, of the last.
    const QPalette before = QApplication::palette();
    QApplication::setPalette(darkTestPalette());
    QApplication::setPalette(before);
    ApplicationPaletteSwitch::settle();
    EXPECT_EQ(seen, (std::vector<QColor>{dark, light, light}));
    EXPECT_EQ(goneCalls, 0);
}

// A palette's own tooltip colours are kept where they go with its window and read; otherwise
// tooltips take the window's colours (a dark palette that leaves Qt's pale yellow tooltips).
TEST(PaletteFollower, TooltipsGoWithTheWindow) {
    QPalette breezeDark = darkTestPalette();
    breezeDark.setColor(QPalette::ToolTipBase, QColor(49, 54, 59));
    breezeDark.setColor(QPalette::ToolTipText, QColor(252, 252, 252));
    QPalette unreadable = QApplication::palette();
    unreadable.setColor(QPalette::ToolTipText, unreadable.color(QPalette::ToolTipBase).darker(105));
    struct Case {
        const char* name;
        QPalette palette;
        QColor base;
    };
    const QPalette light = QApplication::palette();
    for (const Case& c : {Case{"light", light, light.color(QPalette::ToolTipBase)},
                          Case{"dark, pale tooltips", darkTestPalette(), QColor(30, 30, 32)},
                          Case{"dark with its own", breezeDark, QColor(49, 54, 59)},
                          Case{"unreadable", unreadable, light.color(QPalette::Window)}}) {
        SCOPED_TRACE(c.name);
        const QPalette tips = toolTipPaletteFor(c.palette);
        EXPECT_EQ(tips.color(QPalette::ToolTipBase), c.base);
        EXPECT_GE(Theme::contrastRatio(tips.color(QPalette::ToolTipText),
                                       tips.color(QPalette::ToolTipBase)),
                  4.5);
    }
    // Set on a live switch.
    {
        ApplicationPaletteSwitch toDark(darkTestPalette());
        EXPECT_TRUE(quillex::testing::toolTipsMatch(darkTestPalette()));
    }
    EXPECT_TRUE(quillex::testing::toolTipsMatch(QApplication::palette()));
}

// A desktop that is dark when the app starts sends no change: the tooltips the platform theme
// left (Qt's pale yellow under GTK's dark window) are set at start-up as a change sets them.
TEST(PaletteFollower, TooltipsGoWithAWindowThatStartsDark) {
    const QPalette before = QApplication::palette();
    QPalette gtkDark;
    for (const auto& desktop : quillex::testing::desktopTestPalettes())
        if (std::string(desktop.name) == "gtk-dark") gtkDark = desktop.palette;
    QPalette paleTips = gtkDark;
    paleTips.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xdc));
    paleTips.setColor(QPalette::ToolTipText, Qt::black);
    QApplication::setPalette(gtkDark);
    ApplicationPaletteSwitch::settle();
    // As the app finds them when it starts: nothing has changed since.
    QToolTip::setPalette(paleTips);
    ASSERT_FALSE(quillex::testing::toolTipsMatch(gtkDark));

    listenToApplicationPalette();
    EXPECT_TRUE(quillex::testing::toolTipsMatch(gtkDark));
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), QColor(30, 30, 30));
    QApplication::setPalette(before);
    ApplicationPaletteSwitch::settle();
    EXPECT_TRUE(quillex::testing::toolTipsMatch(before));
}
