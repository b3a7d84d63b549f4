// The research-only notice bar: with and without the "Full disclosure" link, wrapping long
// text, and outside text kept plain.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "app/LegalNoticeBar.h"
#include "support/Screenshot.h"
#include "support/TextContrast.h"
#include "widgets/Buttons.h"
#include "widgets/FontRoles.h"

using quillex::app::LegalNoticeBar;
using quillex::widgets::FontRole;

namespace {

// Every test builds a bar from this string, sizes it or its window, shows it and lets the event
// loop run, so that the layout has settled before geometry or text is read. A callback as second
// constructor argument gives the bar its trailing link, and leaving it out gives a bar without
// one. Positions are compared in pixels against the bar's padding and gaps, so a change to those
// distances has to be made here as well.
const QString kNotice = QString::fromUtf8(
    "Research only \u2014 hypothetical backtests, no brokerage orders. Past results \u2260 "
    "future performance. Not investment advice.");

TEST(LegalNoticeBar, WithAReaderShowsTheLinkThatCallsIt) {
    int reads = 0;
    // The callback holds the counter by reference, so the counter is declared first and outlives
    // the bar.
    LegalNoticeBar bar(kNotice, [&reads] { ++reads; });
    // heightForWidth gives -1 for a widget whose height doesn't depend on its width; 40 px stands
    // in then.
    bar.resize(1100, bar.heightForWidth(1100) > 0 ? bar.heightForWidth(1100) : 40);
    bar.show();
    QCoreApplication::processEvents();
    auto* link = bar.readFullButton();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), "Full disclosure");
    EXPECT_EQ(link->font().pixelSize(), quillex::widgets::roleFont(FontRole::caption2).pixelSize());
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(reads, 1);

    EXPECT_EQ(bar.textLabel()->text(), kNotice);
    EXPECT_EQ(bar.textLabel()->font().pixelSize(),
              quillex::widgets::roleFont(FontRole::caption2).pixelSize());
    // Padding 14 / 8, the icon first, 10 to the text, the link at the trailing end.
    EXPECT_EQ(bar.iconLabel()->geometry().topLeft(), QPoint(14, 8));
    // QRect::right() is the last pixel inside, hence the + 1: an icon 16 px wide at x 14 has
    // right() 29, and the text starts at 40.
    EXPECT_EQ(bar.textLabel()->x(), bar.iconLabel()->geometry().right() + 1 + 10);
    EXPECT_EQ(link->geometry().right() + 1, bar.width() - 14);
    EXPECT_GE(link->x() - (bar.textLabel()->geometry().right() + 1), 8);
    EXPECT_FALSE(bar.iconLabel()->pixmap().isNull());
    quillex::testing::saveScreenshot(bar, "legal-notice-bar");
}

// The notice and its "Full disclosure" link read on the bar's fill, light and dark.
TEST(LegalNoticeBar, NoticeAndLinkReadOnTheBar) {
    for (const QPalette& palette : {QApplication::palette(), quillex::testing::darkTestPalette()}) {
        // The empty callback is enough to bring up the link, so its contrast is checked too.
        LegalNoticeBar bar(kNotice, [] {});
        bar.setPalette(palette);
        bar.resize(1100, bar.heightForWidth(1100) > 0 ? bar.heightForWidth(1100) : 40);
        bar.show();
        QCoreApplication::processEvents();
        // Comparing with an empty list, rather than checking a flag, makes a failure print the
        // labels concerned.
        EXPECT_EQ(quillex::testing::lowContrastLabels(
                      bar, quillex::widgets::Theme::windowBackground(palette)),
                  std::vector<std::string>{});
    }
}

TEST(LegalNoticeBar, WithoutAReaderHasNoLink) {
    LegalNoticeBar bar(kNotice);
    bar.resize(1100, 40);
    bar.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.readFullButton(), nullptr);
    // The search covers all descendants, so a button the accessor doesn't report would also fail
    // here.
    EXPECT_TRUE(bar.findChildren<QPushButton*>().isEmpty());
    // Without a link the text takes the whole row up to the right padding, ending at 1086 in a bar
    // 1100 px wide.
    EXPECT_EQ(bar.textLabel()->geometry().right() + 1, bar.width() - 14);
    quillex::testing::saveScreenshot(bar, "legal-notice-bar-no-link");
}

TEST(LegalNoticeBar, LongTextWrapsAndOutsideTextStaysPlain) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stretch takes the window's spare height, so the bar's height comes from its text.
    layout->addStretch(1);
    // QLabel's default format would detect these tags and render them as rich text.
    const QString markup = "<b>Not bold</b> " + kNotice + " " + kNotice;
    auto* bar = new LegalNoticeBar(markup, [] {});
    layout->addWidget(bar);
    window.resize(360, 300);
    window.show();
    QCoreApplication::processEvents();
    QLabel* text = bar->textLabel();
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(text->text(), markup);
    EXPECT_TRUE(text->wordWrap());
    const int oneLine = QFontMetrics(text->font()).height();
    EXPECT_GE(text->height(), 3 * oneLine);  // wrapped to its full height
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    // 16 is the 8 px padding above and below the text.
    EXPECT_GE(bar->height(), text->height() + 16);
    EXPECT_LE(bar->readFullButton()->geometry().right() + 1, bar->width() - 14);
    quillex::testing::saveScreenshot(window, "legal-notice-bar-narrow");
}

}  // namespace
