// The cards-and-activity split: the width limits at two widths, the pane built anew on every
// show and deleted on hide, the persisted preference and the toggle button's looks.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include "app/cards/ActivityPanePreference.h"
#include "app/cards/CardsActivitySplitView.h"
#include "platform/DefaultsStore.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "widgets/Theme.h"

using namespace quillex::app;
using quillex::platform::DefaultsStore;

namespace {

// Checks the split view, its persisted preference and the toggle button as one system. The fixture
// owns one preference that the split and the button are both given; neither is handed the other,
// so a click reaches the split through that preference. The pane factory counts its calls, which
// lets a test tell a rebuilt pane from a kept one. Tests that read widths show the window and run
// the event loop first, because the layout sets those widths.
class SplitTest : public ::testing::Test {
protected:
    CardsActivitySplitView* makeSplit(QWidget* parent) {
        auto* cards = new QLabel(QStringLiteral("cards"));
        cards->setAutoFillBackground(true);
        return new CardsActivitySplitView(
            false, true, cards, parent, &preference,
            [this](bool live, bool test, QWidget* parentWidget) -> QWidget* {
                ++panesMade;
                EXPECT_FALSE(live);
                EXPECT_TRUE(test);
                auto* pane = new QLabel(QStringLiteral("Trading Activity pane"), parentWidget);
                pane->setAlignment(Qt::AlignCenter);
                return pane;
            });
    }

    // Must stay above the preference, which is constructed from it: members are built in
    // declaration order and destroyed in reverse.
    DefaultsStore defaults{std::filesystem::path{}};
    ActivityPanePreference preference{defaults};
    int panesMade = 0;
};

TEST_F(SplitTest, WidthsAtTwelveAndElevenHundred) {
    struct Case {
        int width;
        int cards;
        int cardsMaximum;
    };
    // The expected widths fit a third of the window with a floor of 390: 1200 / 3 = 400, while
    // 1100 / 3 is about 367 and so gives 390. The maximum is half the window, 600 and 550.
    for (const Case& c : {Case{1200, 400, 600}, Case{1100, 390, 550}}) {
        SCOPED_TRACE(c.width);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* split = makeSplit(&window);
        column->addWidget(split);
        window.resize(c.width, 700);
        window.show();
        QCoreApplication::processEvents();
        ASSERT_EQ(split->width(), c.width);
        EXPECT_EQ(split->cards()->width(), c.cards);
        EXPECT_EQ(split->cards()->maximumWidth(), c.cardsMaximum);
        EXPECT_EQ(split->cards()->minimumWidth(), 390);
        ASSERT_TRUE(split->pane());
        EXPECT_EQ(split->pane()->minimumWidth(), 560);
        // The pane takes the rest, less the divider.
        EXPECT_EQ(split->pane()->width(), c.width - c.cards - split->handleWidth());
        EXPECT_FALSE(split->childrenCollapsible());
        if (c.width == 1200) quillex::testing::saveScreenshot(window, "cards-activity-split");
    }
}

TEST_F(SplitTest, ToggleHidesAndShowsAFreshPane) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* toggle = new ActivityPaneToggleButton(false, nullptr, &preference);
    column->addWidget(toggle, 0, Qt::AlignLeft);
    auto* split = makeSplit(&window);
    column->addWidget(split, 1);
    window.resize(1200, 700);
    window.show();
    QCoreApplication::processEvents();

    // Absent key: shown.
    EXPECT_TRUE(preference.showActivity());
    EXPECT_EQ(panesMade, 1);
    // A QPointer turns null when its object is destroyed, so the check after the click proves the
    // pane was deleted and not just hidden.
    QPointer<QWidget> first = split->pane();
    EXPECT_EQ(toggle->text(), "Hide Activity");
    EXPECT_EQ(toggle->symbolName(), "sidebar.right");
    EXPECT_EQ(toggle->toolTip(), "Hide the Trading Activity pane");
    EXPECT_EQ(toggle->tint(), quillex::widgets::Theme::pink());

    const int splitWidth = split->width();
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(split->width(), splitWidth) << "the split keeps its width in the window";
    EXPECT_FALSE(preference.showActivity());
    EXPECT_EQ(defaults.object(ActivityPanePreference::kKey),
              quillex::platform::DefaultsValue(false));
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(split->pane(), nullptr);
    // QSplitter counts hidden children too, so a count of 1 means the pane has left the splitter.
    EXPECT_EQ(split->count(), 1);
    // Hiding must also lift the cards' maximum of half the width, or they could not fill the
    // split.
    EXPECT_EQ(split->cards()->width(), split->width());
    EXPECT_EQ(toggle->text(), "Activity");
    EXPECT_EQ(toggle->symbolName(), "list.bullet.rectangle");
    EXPECT_EQ(toggle->toolTip(), "Show Trading Activity on the right");
    quillex::testing::saveScreenshot(window, "cards-activity-split-hidden");

    QTest::mouseClick(toggle, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(preference.showActivity());
    EXPECT_EQ(panesMade, 2);
    ASSERT_TRUE(split->pane());
    // This layout keeps its default margins, so the split can be narrower than 1200; the expected
    // width is computed from the real one instead of written as 400.
    EXPECT_EQ(split->cards()->width(), splitWidths(split->width()).cardsIdeal);
}

TEST_F(SplitTest, ShortToggleKeepsItsTextAndThePreferencePersists) {
    ActivityPaneToggleButton compact(true, nullptr, &preference);
    EXPECT_EQ(compact.text(), "Activity");
    EXPECT_EQ(compact.symbolName(), "sidebar.right");
    // Flips the fixture's preference to hidden, and it stays so; the split built at the end of
    // this test depends on that.
    compact.click();
    EXPECT_EQ(compact.text(), "Activity");
    EXPECT_EQ(compact.symbolName(), "list.bullet.rectangle");
    EXPECT_EQ(compact.toolTip(), "Show Trading Activity on the right");
    EXPECT_TRUE(compact.isShortLabel());

    // Stored in the defaults file, read back at the next launch.
    quillex::testing::TempDir dir;
    const auto file = dir.path() / "defaults.json";
    {
        // The inner scope destroys this store before the next one opens the same file, so the
        // value read later comes from disk.
        DefaultsStore store(file);
        ActivityPanePreference p(store);
        EXPECT_TRUE(p.showActivity());
        p.toggle();
    }
    DefaultsStore store(file);
    EXPECT_FALSE(ActivityPanePreference(store).showActivity());
    // A split built while the pane is hidden makes no pane.
    auto* split = makeSplit(nullptr);
    delete split;
    EXPECT_EQ(panesMade, 0);
}

}  // namespace
