// The two-pass flowchart: the first box's title for each card count, which box a highlighted
// pass lights, and a narrow row that scrolls sideways with its boxes at full width; screenshots
// of each highlight and of the narrow row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "charts/CapitalCapTwoPassFlowchartView.h"
#include "support/Screenshot.h"
#include "widgets/Theme.h"

using namespace quillex;
using charts::CapitalCapTwoPassFlowchartView;
using HighlightPass = CapitalCapTwoPassFlowchartView::HighlightPass;
using widgets::Theme;

namespace {

TEST(CapitalFlowchart, PassOneTitle) {
    // Only a positive count is written into the title. Zero, a negative count and a missing one
    // all fall back to the text without a number, and 1 gets no singular form.
    EXPECT_EQ(charts::passOneTitle(24), "Pass 1: run all 24 cards");
    EXPECT_EQ(charts::passOneTitle(1), "Pass 1: run all 1 cards");
    EXPECT_EQ(charts::passOneTitle(0), "Pass 1: run all cards");
    EXPECT_EQ(charts::passOneTitle(-3), "Pass 1: run all cards");
    EXPECT_EQ(charts::passOneTitle(std::nullopt), "Pass 1: run all cards");

    CapitalCapTwoPassFlowchartView view(24);
    EXPECT_EQ(view.title(), "Why Run All uses 2 passes");
    EXPECT_EQ(view.step(0).title(), "Pass 1: run all 24 cards");
    EXPECT_EQ(view.step(4).title(), "Pass 2: filter pass 1 results");
    // Changing the count must retitle the box that already exists, here back to the text without a
    // number.
    view.setCardCount(std::nullopt);
    EXPECT_EQ(view.step(0).title(), "Pass 1: run all cards");
}

TEST(CapitalFlowchart, OnlyTheHighlightedPassIsLit) {
    struct Case {
        const char* name;
        std::optional<HighlightPass> highlight;
        int lit;  // -1: none
    };
    const Case cases[] = {{"none", std::nullopt, -1},
                          {"discovery", HighlightPass::discovery, 0},
                          {"enforcement", HighlightPass::enforcement, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapitalCapTwoPassFlowchartView view(12, c.highlight);
        // 1200 pixels is more than the 912 that six boxes of 152 need, so the screenshot can show
        // the whole row.
        view.resize(1200, view.sizeHint().height());
        // Checks the unlit boxes too: exactly one box may have the thicker outline and the doubled
        // fill opacity, or none when no pass is highlighted.
        for (int i = 0; i < CapitalCapTwoPassFlowchartView::kStepCount; ++i) {
            const auto& step = view.step(i);
            const bool lit = i == c.lit;
            EXPECT_EQ(step.highlighted(), lit) << i;
            EXPECT_EQ(step.outlineWidth(), lit ? 2 : 1) << i;
            EXPECT_EQ(step.fillOpacity(), lit ? 0.08 : 0.04) << i;
            if (lit) {
                EXPECT_EQ(step.outlineColor(), Theme::orange());
            }
        }
        quillex::testing::saveScreenshot(view, QStringLiteral("capital-flowchart-") + c.name);
    }
    // Switching the pass moves the highlight.
    CapitalCapTwoPassFlowchartView view(12, HighlightPass::discovery);
    // Moving the highlight has to clear the old box as well as light the new one, so both are
    // checked.
    view.setHighlightPass(HighlightPass::enforcement);
    EXPECT_FALSE(view.step(0).highlighted());
    EXPECT_TRUE(view.step(4).highlighted());
}

TEST(CapitalFlowchart, NarrowRowScrollsSidewaysWithFullWidthBoxes) {
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* view = new CapitalCapTwoPassFlowchartView(24, HighlightPass::discovery);
    column->addWidget(view);
    // Deliberately far narrower than the six boxes, to force scrolling instead of squeezing.
    page.resize(300, 220);
    page.show();
    // Layout and show events must run first; the sizes and the scroll range read below are not
    // settled before that.
    QApplication::processEvents();
    QScrollArea* scroll = view->scrollArea();
    // The row scrolls sideways and shows it; it never scrolls up and down.
    EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_EQ(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    for (int i = 0; i < CapitalCapTwoPassFlowchartView::kStepCount; ++i)
        EXPECT_GE(view->step(i).height(), view->step(i).heightForWidth(152))
            << "every title wraps whole: " << i;
    for (int i = 0; i < CapitalCapTwoPassFlowchartView::kStepCount; ++i)
        EXPECT_EQ(view->step(i).width(), 152) << i;
    QScrollBar* bar = scroll->horizontalScrollBar();
    // Six boxes take 912 pixels and the page has 300, so at least 612 lie out of view. Gaps and
    // margins push the range beyond that.
    EXPECT_GT(bar->maximum(), 6 * 152 - 300);
    quillex::testing::saveScreenshot(page, "capital-flowchart-narrow");
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    // At the far end the content has moved left by the scroll value, so its x is below -612. This
    // shows that the row itself moved and not just the bar.
    EXPECT_LT(scroll->widget()->x(), -(6 * 152 - 300));
    quillex::testing::saveScreenshot(page, "capital-flowchart-narrow-scrolled");
}

}  // namespace
