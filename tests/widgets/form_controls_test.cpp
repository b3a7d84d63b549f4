// The shared form controls: the stepper's steps and clamping, segments with a "none" state,
// the switch, the disclosure's two ways of holding its expansion and the adaptive grid's column
// count. Only user actions signal; programmatic changes never do.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "support/Screenshot.h"
#include "widgets/AdaptiveGridLayout.h"
#include "widgets/DisclosureSection.h"
#include "widgets/LabeledStepper.h"
#include "widgets/SegmentedControl.h"
#include "widgets/SwitchToggle.h"

using namespace quillex::widgets;

// Drives the controls through their buttons and through their setters, with spies counting signals
// to tell the two apart. The stepper and the segments only report what was asked for and keep
// their value until the owner sets it, while the disclosure and the switch change on the click
// itself. The grid is checked as arithmetic first, then by the rectangles it gives real cells.
TEST(LabeledStepper, StepsClampAtTheEndsAndLeaveTheValueToItsOwner) {
    LabeledStepper stepper;
    stepper.setRange(12, 120);
    stepper.setStep(12);
    stepper.setFormatter([](double v) { return QString("History: %1").arg(v); });
    stepper.setValue(18);
    EXPECT_EQ(stepper.labelText(), "History: 18");
    EXPECT_EQ(stepper.steppedValue(+1), 30);
    // 18 − 12 = 6 lies below the range, so the step stops at 12.
    EXPECT_EQ(stepper.steppedValue(-1), 12);

    QSignalSpy steps(&stepper, &LabeledStepper::stepRequested);
    stepper.decrementButton()->click();
    ASSERT_EQ(steps.size(), 1);
    EXPECT_EQ(steps.at(0).at(0).toDouble(), 12);
    EXPECT_EQ(stepper.value(), 18);  // not taken until the owner sets it

    // At an end the button that would leave the range is off; setValue never signals.
    stepper.setValue(120);
    EXPECT_FALSE(stepper.incrementButton()->isEnabled());
    EXPECT_TRUE(stepper.decrementButton()->isEnabled());
    stepper.setValue(12);
    EXPECT_FALSE(stepper.decrementButton()->isEnabled());
    // Still the one signal from the click above: neither setValue added to it.
    EXPECT_EQ(steps.size(), 1);

    // Tenths over a Double range.
    LabeledStepper tenths;
    tenths.setRange(0.5, 3.0);
    tenths.setStep(0.1);
    tenths.setValue(2.95);
    // 2.95 + 0.1 would pass the top, so the result is the bound itself and an exact comparison of
    // doubles holds.
    EXPECT_EQ(tenths.steppedValue(+1), 3.0);
    EXPECT_TRUE(tenths.labelText().isEmpty());  // no formatter: the label is hidden
}

TEST(SegmentedControl, SelectsOneOrNoneAndSignalsOnlyClicks) {
    SegmentedControl control;
    control.setTitle("Compound period");
    control.addSegment(1, "Monthly");
    control.addSegment(2, "Quarterly");
    EXPECT_EQ(control.selectedId(), SegmentedControl::kNoSegment);
    QSignalSpy activated(&control, &SegmentedControl::activated);
    control.setSelectedId(1);
    EXPECT_TRUE(control.segmentButton(1)->isChecked());
    EXPECT_EQ(activated.size(), 0);

    // A click reports the choice but the selection stays until the owner sets it.
    control.segmentButton(2)->click();
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated.at(0).at(0).toInt(), 2);
    EXPECT_EQ(control.selectedId(), 1);
    // A checkable button checks itself when clicked, so the control has to put it back to match
    // selectedId().
    EXPECT_FALSE(control.segmentButton(2)->isChecked());

    control.setSelectedId(SegmentedControl::kNoSegment);
    EXPECT_FALSE(control.segmentButton(1)->isChecked());
    EXPECT_FALSE(control.segmentButton(2)->isChecked());
    control.setSelectedId(42);  // unknown: none
    EXPECT_EQ(control.selectedId(), SegmentedControl::kNoSegment);
}

TEST(DisclosureSection, HoldsItsExpansionItselfOrThroughItsOwner) {
    DisclosureSection own("How it works");
    own.setContent(new QLabel("content"));
    EXPECT_FALSE(own.isExpanded());
    own.titleButton()->click();
    EXPECT_TRUE(own.isExpanded());
    EXPECT_FALSE(own.content()->isHidden());

    bool held = true;
    DisclosureSection owned("How it works");
    owned.setContent(new QLabel("content"));
    // Both accessors capture held by reference, so it must outlive the section; it is declared
    // first and so destroyed last.
    owned.setExpansionAccessors([&] { return held; }, [&](bool on) { held = on; });
    EXPECT_TRUE(owned.isExpanded());
    QSignalSpy toggled(&owned, &DisclosureSection::expansionToggled);
    owned.titleButton()->click();
    EXPECT_FALSE(held);
    EXPECT_FALSE(owned.isExpanded());
    EXPECT_TRUE(owned.content()->isHidden());
    EXPECT_EQ(toggled.size(), 1);
    held = true;  // the owner changes it in code
    // Assigning held tells the section nothing; sync() makes it read the getter again, without
    // emitting expansionToggled.
    owned.sync();
    EXPECT_TRUE(owned.isExpanded());
    EXPECT_EQ(toggled.size(), 1);
}

TEST(SwitchToggle, IsACheckableButtonThatDrawsAsASwitch) {
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* off = new SwitchToggle("Require above-average volume");
    auto* on = new SwitchToggle("Limit entry hours (US/Eastern)");
    on->setChecked(true);
    auto* disabled = new SwitchToggle("Disabled");
    disabled->setEnabled(false);
    // The layout makes host the parent of the switches, so host deletes them.
    column->addWidget(off);
    column->addWidget(on);
    column->addWidget(disabled);
    host.resize(320, 110);
    // Shown before the click so that the layout has placed the switches; mouseClick aims at the
    // widget's centre.
    host.show();
    QSignalSpy clicked(off, &SwitchToggle::clicked);
    QTest::mouseClick(off, Qt::LeftButton);
    EXPECT_TRUE(off->isChecked());
    EXPECT_EQ(clicked.size(), 1);
    quillex::testing::saveScreenshot(host, "switch-toggle");
}

TEST(AdaptiveGridLayout, ColumnsFollowTheWidth) {
    struct Case {
        int width, min, gap, columns;
    };
    // Columns are (width + gap) / (min + gap) rounded down, but at least 1: 134 gives 140 / 70 =
    // 2, 133 falls one pixel short, and width 0 still gives 1. The widths 571 and 572 mark the
    // same edge for two columns of 280 with a gap of 12.
    const Case cases[] = {{0, 64, 6, 1},   {63, 64, 6, 1},    {134, 64, 6, 2},   {133, 64, 6, 1},
                          {600, 64, 6, 8}, {598, 280, 12, 2}, {571, 280, 12, 1}, {572, 280, 12, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(AdaptiveGridLayout::columnCount(c.width, c.min, c.gap), c.columns)
            << c.width << " " << c.min << " " << c.gap;

    // Eight expanding cells at 300 wide: 4 columns of (300 − 18) / 4, two rows 6 apart.
    QWidget host;
    auto* grid = new AdaptiveGridLayout(64, 6, 6, &host);
    std::vector<QPushButton*> cells;
    for (int i = 0; i < 8; ++i) {
        auto* b = new QPushButton(QString("%1m").arg(i));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setFixedHeight(24);
        grid->addWidget(b);
        cells.push_back(b);
    }
    EXPECT_EQ(grid->heightForWidth(300), 24 + 6 + 24);
    // 106 / 70 leaves one column, so eight rows with seven gaps: 234.
    EXPECT_EQ(grid->heightForWidth(100), 8 * 24 + 7 * 6);
    host.resize(300, grid->heightForWidth(300));
    host.show();
    // The layout gets its rectangle directly, so the cell positions do not depend on the size the
    // window ends up with.
    grid->setGeometry(QRect(0, 0, 300, 54));
    EXPECT_EQ(cells[0]->geometry(), QRect(0, 0, 70, 24));
    // The width of 70.5 is cut to 70, so columns start 76 apart: 3 × 76 = 228, and the last 2
    // pixels of the row stay empty.
    EXPECT_EQ(cells[3]->geometry(), QRect(228, 0, 70, 24));
    EXPECT_EQ(cells[4]->geometry(), QRect(0, 30, 70, 24));
    quillex::testing::saveScreenshot(host, "adaptive-grid");
}
