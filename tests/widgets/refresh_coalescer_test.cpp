// The refresh coalescer (first change at once, a burst folds into one trailing refresh, never
// more than once per interval, a destroyed coalescer never fires) and the elided label (cut at
// the end only when too narrow, whole text as its hint, no minimum width).
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <chrono>
#include <memory>

#include "support/Screenshot.h"
#include "support/fakes/FakeClock.h"
#include "widgets/ElidedLabel.h"
#include "widgets/RefreshCoalescer.h"

using namespace std::chrono_literals;
using quillex::platform::FakeClock;
using quillex::widgets::ElidedLabel;
using quillex::widgets::FontRole;
using quillex::widgets::RefreshCoalescer;
using quillex::widgets::TextStyle;

namespace {

TEST(RefreshCoalescer, FirstChangeAtOnceThenOneTrailingRefreshPerInterval) {
    FakeClock clock;
    int state = 0;
    std::vector<int> shown;
    RefreshCoalescer coalescer([&] { shown.push_back(state); }, &clock);

    state = 1;
    coalescer.request();
    EXPECT_EQ(shown, (std::vector<int>{1}));

    // 50 changes in the next 100 ms: folded into one refresh at the interval's end.
    for (int i = 0; i < 50; ++i) {
        state = 2 + i;
        coalescer.request();
        clock.advance(2ms);
    }
    EXPECT_EQ(shown.size(), 2u);  // the trailing one fired at 100 ms
    clock.advance(100ms);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 51);  // the last state is what stays on screen
    EXPECT_LE(shown.size(), 3u);

    // Quiet for longer than the interval: the next change refreshes at once again.
    clock.advance(500ms);
    const std::size_t before = shown.size();
    state = 99;
    coalescer.request();
    EXPECT_EQ(shown.size(), before + 1);
    EXPECT_EQ(shown.back(), 99);
    EXPECT_FALSE(coalescer.pending());
}

TEST(RefreshCoalescer, BurstGivesAtMostTwoRefreshesAndFlushRunsThePendingOne) {
    FakeClock clock;
    int refreshes = 0;
    RefreshCoalescer coalescer([&] { ++refreshes; }, &clock);
    for (int i = 0; i < 50; ++i) {
        coalescer.request();
        clock.advance(1ms);
    }
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(coalescer.pending());
    coalescer.flush();
    EXPECT_EQ(refreshes, 2);
    EXPECT_FALSE(coalescer.pending());
    clock.advance(1s);
    EXPECT_EQ(refreshes, 2);  // the flushed timer never fires again
    EXPECT_EQ(coalescer.refreshCount(), 2);
}

TEST(RefreshCoalescer, DestroyedCoalescerNeverFires) {
    FakeClock clock;
    int refreshes = 0;
    auto coalescer = std::make_unique<RefreshCoalescer>([&] { ++refreshes; }, &clock);
    coalescer->request();
    coalescer->request();
    coalescer.reset();
    clock.advance(1s);
    EXPECT_EQ(refreshes, 1);
}

TEST(ElidedLabel, CutsAtTheEndOnlyWhenTooNarrow) {
    QWidget host;
    auto* row = new QHBoxLayout(&host);
    auto* label = new ElidedLabel(QStringLiteral("Hit Run All and watch the cards fill in"),
                                  FontRole::caption, TextStyle::secondary);
    row->addWidget(label);
    EXPECT_EQ(label->minimumSizeHint().width(), 0);

    label->resize(label->sizeHint());
    EXPECT_FALSE(label->isElided());
    EXPECT_EQ(label->displayedText(), label->text());

    label->resize(label->sizeHint().width() / 2, label->sizeHint().height());
    EXPECT_TRUE(label->isElided());
    EXPECT_TRUE(label->displayedText().endsWith(QChar(0x2026)));
    EXPECT_TRUE(label->text().startsWith(label->displayedText().chopped(1)));

    // Markup stays text.
    label->setText(QStringLiteral("<b>bold</b>"));
    label->resize(label->sizeHint());
    EXPECT_EQ(label->displayedText(), QStringLiteral("<b>bold</b>"));
    host.resize(120, 30);
    quillex::testing::saveScreenshot(host, "elided-label");
}

}  // namespace
