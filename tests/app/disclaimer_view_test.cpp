// The risk disclosure view: the gate's heading, sections and texts, the two acknowledgements
// and Accept, Return and Escape, its size limits and column, and the review mode.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/QuillexDisclaimerCopy.h"
#include "app/QuillexDisclaimerStore.h"
#include "app/QuillexDisclaimerView.h"
#include "platform/DefaultsStore.h"
#include "support/Screenshot.h"
#include "support/TextContrast.h"
#include "support/fakes/FakeClock.h"
#include "widgets/FontRoles.h"

using quillex::app::QuillexDisclaimerCopy;
using quillex::app::QuillexDisclaimerStore;
using quillex::app::QuillexDisclaimerView;

namespace {

// Builds the disclosure view over its own defaults and clock and replaces both ways out with
// counters. The tests drive the view with clicks and keys, then read quits and dones to see which
// way out was taken and the defaults to see what was written. GoogleTest creates a new fixture for
// each test, so counts and acceptance start afresh. A view is held by the test body and destroyed
// before the fixture, which keeps the references and the captured this pointer valid.
class DisclaimerViewTest : public ::testing::Test {
protected:
    // Declared ahead of the store because members are constructed in this order and the store is
    // built from both; destruction runs the other way round.
    quillex::platform::DefaultsStore defaults{std::filesystem::path()};
    quillex::platform::FakeClock clock;
    QuillexDisclaimerStore store{defaults, clock, {"0.1.0", "12"}};
    int quits = 0;
    int dones = 0;

    // Shows the view and runs the event loop once, so that polishing and layout have happened
    // before a test reads geometry or visibility. The size is a request: the view's minimum size
    // still applies.
    std::unique_ptr<QuillexDisclaimerView> make(bool reviewOnly, QSize size = {680, 560}) {
        auto view = std::make_unique<QuillexDisclaimerView>(store, reviewOnly, [this] { ++dones; });
        // Decline and Escape raise a count here, so a test can go on using the same view after
        // "quitting".
        view->setQuitAction([this] { ++quits; });
        view->resize(size);
        view->show();
        QCoreApplication::processEvents();
        return view;
    }
    // Looks a widget up by object name and type; the right name on another class counts as not
    // found. It uses EXPECT because a fatal ASSERT cannot be used in a function that returns a
    // value, so null still reaches the caller after the failure is recorded.
    template <typename T>
    static T* child(QWidget& view, const char* name) {
        auto* found = view.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QString labelText(QWidget& view, const char* name) {
        auto* label = child<QLabel>(view, name);
        return label != nullptr ? label->text() : QString();
    }
};

TEST_F(DisclaimerViewTest, GateShowsTheHeadingAndTheSevenSectionsInOrder) {
    auto view = make(false);
    EXPECT_EQ(labelText(*view, "headingTitle"), "Quillex");
    EXPECT_EQ(labelText(*view, "headingSubtitle"), "Before you begin");
    EXPECT_EQ(labelText(*view, "headingNote"),
              "Please read this short note once. It takes about a minute.");

    const char* const titles[] = {"What Quillex is",
                                  "Results are hypothetical",
                                  "Not investment advice",
                                  "Data & your credentials",
                                  "No warranty",
                                  "On-device alerts",
                                  "Acceptance"};
    // All titles share one object name, and so do all bodies. The loop below pairs them by index,
    // so it relies on findChildren returning them in section order.
    const auto titleLabels = view->findChildren<QLabel*>("sectionTitle");
    const auto bodyLabels = view->findChildren<QLabel*>("sectionBody");
    // Fatal, because the loop indexes seven entries in each list.
    ASSERT_EQ(titleLabels.size(), 7);
    ASSERT_EQ(bodyLabels.size(), 7);
    const auto& sections = QuillexDisclaimerCopy::sections();
    ASSERT_EQ(sections.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(titles[i]);
        EXPECT_EQ(titleLabels[i]->text(), QString::fromUtf8(titles[i]));
        EXPECT_EQ(sections[i].title, QString::fromUtf8(titles[i]));
        EXPECT_EQ(bodyLabels[i]->text(), sections[i].body);
        // QLabel's default is to guess the format from the content. Plain text keeps the
        // characters of the disclosure, such as its ampersands and quotes, from being read as
        // markup.
        EXPECT_EQ(bodyLabels[i]->textFormat(), Qt::PlainText);
        // Top to bottom on screen in this order.
        if (i > 0) {
            // Both positions are mapped into the view's coordinates, since y() alone is relative
            // to each label's parent. For i = 1, the top of "Results are hypothetical" must lie
            // below the top of the first body.
            EXPECT_GT(titleLabels[i]->mapTo(view.get(), QPoint()).y(),
                      bodyLabels[i - 1]->mapTo(view.get(), QPoint()).y());
        }
    }
}

TEST_F(DisclaimerViewTest, SectionTextsAreTheFixedTexts) {
    // A full second copy of the wording, so that no edit to the disclosure passes unnoticed.
    // fromUtf8 below decodes the dashes and curly quotes written as escapes.
    const char* const bodies[] = {
        "Quillex replays historical market data against the patterns and settings you choose so "
        "you can study how a strategy might have behaved in the past. It is a research and "
        "education product. It does not connect to Interactive Brokers, does not submit live or "
        "paper orders, and does not manage a brokerage account for you.",
        "Every equity curve, win rate, and P/L figure you see here is a simulation. Backtests "
        "often omit or simplify real-world frictions \u2014 slippage, spreads, commissions, "
        "borrow fees, partial fills, halts, gaps, and limited liquidity. A strong result in "
        "Quillex does not mean the same approach will work with real money. Past performance is "
        "not indicative of future results.",
        "Nothing in Quillex is a recommendation, solicitation, or offer to buy or sell any "
        "security. The authors and distributors do not provide investment, legal, tax, or "
        "accounting advice. You alone decide whether any idea, setting, or symbol is suitable "
        "for you.",
        "Historical candles come from the Alpaca market-data credentials you provide. The bundled "
        "starter histories are generated samples, not market data. Coverage, "
        "adjustments, and availability are subject to that provider\u2019s terms and your "
        "subscription. We do not guarantee that any series is complete, correctly adjusted, or "
        "free of gaps or vendor errors.",
        "Quillex is provided \u201cas is,\u201d without warranties of any kind. Software can "
        "contain bugs; settings can be misconfigured; simulated performance can mislead. Use is "
        "at your sole risk. By continuing you accept that responsibility.",
        "After you continue, your desktop may show local banners when a backtest finishes. "
        "Those alerts stay on this computer \u2014 they are not sent to your phone or any other "
        "device. You can turn them off later in your desktop\u2019s notification settings.",
        "By clicking \u201cAccept & Continue,\u201d you confirm you have read this note (version "
        "1) and agree to use Quillex on these terms. If you do not agree, choose Decline & "
        "Quit. Your acceptance is stored only on this computer.",
    };
    const auto& sections = QuillexDisclaimerCopy::sections();
    ASSERT_EQ(sections.size(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(sections[i].body, QString::fromUtf8(bodies[i])) << i;
    // The version constant and the number inside the Acceptance text are checked side by side:
    // raising one without the other would have users confirm a different version from the one
    // recorded.
    EXPECT_EQ(quillex::app::disclaimerVersion, 1);
    EXPECT_TRUE(sections[6].body.contains(QString::fromUtf8("(version 1)")));
}

TEST_F(DisclaimerViewTest, AcceptNeedsBothAcknowledgements) {
    auto view = make(false);
    auto* research = child<QCheckBox>(*view, "researchCheckBox");
    auto* hypothetical = child<QCheckBox>(*view, "hypotheticalCheckBox");
    auto* accept = child<QPushButton>(*view, "acceptButton");
    auto* decline = child<QPushButton>(*view, "declineButton");
    ASSERT_TRUE(research && hypothetical && accept && decline);
    // In Qt button texts a single & marks a mnemonic and && shows one ampersand; text() returns
    // the string with both.
    EXPECT_EQ(accept->text(), "Accept && Continue");
    EXPECT_EQ(decline->text(), "Decline && Quit");
    // Calls findChild directly because the child() helper would record a failure for the null that
    // is expected here.
    EXPECT_EQ(view->findChild<QPushButton*>("doneButton"), nullptr);

    struct Case {
        bool research;
        bool hypothetical;
        bool enabled;
    };
    // The cases run in order on one view, so each starts from the state the previous one left. The
    // last goes from both ticked back to one, which shows that Accept is disabled again and not
    // merely enabled once.
    for (const Case c :
         {Case{false, false, false}, Case{true, false, false}, Case{false, true, false},
          Case{true, true, true}, Case{true, false, false}}) {
        research->setChecked(c.research);
        hypothetical->setChecked(c.hypothetical);
        EXPECT_EQ(accept->isEnabled(), c.enabled) << c.research << c.hypothetical;
    }
    // Ticking the boxes alone records nothing; acceptance needs the button or Return.
    EXPECT_FALSE(store.hasAccepted());
}

TEST_F(DisclaimerViewTest, ClickingTheWrappedTextTicksItsBox) {
    auto view = make(false);
    auto* research = child<QCheckBox>(*view, "researchCheckBox");
    ASSERT_NE(research, nullptr);
    QLabel* text = nullptr;
    // The label is searched for by the start of its text, and the full wording is compared
    // afterwards, so a change near the end shows up as a readable difference.
    for (auto* label : view->findChildren<QLabel*>())
        if (label->text().startsWith("I understand Quillex is a historical research tool"))
            text = label;
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(),
              "I understand Quillex is a historical research tool and does not place live or "
              "paper brokerage orders.");
    EXPECT_TRUE(text->wordWrap());
    EXPECT_EQ(text->font().pixelSize(),
              quillex::widgets::roleFont(quillex::widgets::FontRole::callout).pixelSize());
    // The text is a label separate from the check box, so the click has to be passed on. The
    // second click must clear the box again, which rules out a handler that only ever ticks it.
    QTest::mouseClick(text, Qt::LeftButton);
    EXPECT_TRUE(research->isChecked());
    QTest::mouseClick(text, Qt::LeftButton);
    EXPECT_FALSE(research->isChecked());
}

TEST_F(DisclaimerViewTest, ReturnAcceptsOnlyWithBothBoxesAndEscapeQuitsWritingNothing) {
    auto view = make(false);
    auto* research = child<QCheckBox>(*view, "researchCheckBox");
    auto* hypothetical = child<QCheckBox>(*view, "hypotheticalCheckBox");
    ASSERT_TRUE(research && hypothetical);
    view->activateWindow();
    // The keys are sent to a check box, not to the view or a button, so the test also shows that
    // Return and Escape work while focus is on an acknowledgement.
    research->setFocus();

    research->setChecked(true);
    QTest::keyClick(research, Qt::Key_Return);
    EXPECT_FALSE(store.hasAccepted());
    // Empty defaults are a stronger check than hasAccepted(): not even a time or version text may
    // be left by a refused Return.
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty());

    QTest::keyClick(research, Qt::Key_Escape);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
    EXPECT_FALSE(store.hasAccepted());

    // The same view carries on after Escape with the research box still ticked, so this tick
    // completes the pair and the next Return accepts.
    hypothetical->setChecked(true);
    QTest::keyClick(research, Qt::Key_Return);
    EXPECT_TRUE(store.hasAccepted());
    EXPECT_EQ(defaults.integer("quillex_disclaimer_acceptedVersion"), 1);
    EXPECT_EQ(defaults.string("quillex_disclaimer_build"), "12");
    // Still the one quit from Escape, and no call to the done callback: accepting in the gate is
    // reported through the store alone.
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(dones, 0);
}

TEST_F(DisclaimerViewTest, DeclineButtonQuitsAndWritesNothing) {
    auto view = make(false);
    // The boxes are left unticked: declining needs no acknowledgement.
    QTest::mouseClick(child<QPushButton>(*view, "declineButton"), Qt::LeftButton);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
}

TEST_F(DisclaimerViewTest, NeverSmallerThan680By560AndNoLabelClipped) {
    // Asks for less than the minimum on purpose, so the size checks below show the request being
    // raised to 680 by 560.
    auto view = make(false, {400, 300});
    EXPECT_EQ(view->minimumSize(), QSize(680, 560));
    EXPECT_GE(view->width(), 680);
    EXPECT_GE(view->height(), 560);
    view->resize(680, 560);
    QCoreApplication::processEvents();
    for (auto* label : view->findChildren<QLabel*>()) {
        // Hidden labels may never have been laid out, so their geometry says nothing about
        // clipping.
        if (!label->isVisible()) continue;
        SCOPED_TRACE(label->text().left(40).toStdString());
        if (label->wordWrap()) {
            // A wrapped label needs more height the narrower it is, so its height is compared with
            // what its present width requires. An unwrapped one is cut off when narrower than its
            // size hint.
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        } else {
            EXPECT_GE(label->width(), label->sizeHint().width());
        }
        // Horizontally inside the window (the scrolled column may run below the fold).
        const QPoint left = label->mapTo(view.get(), QPoint(0, 0));
        EXPECT_GE(left.x(), 0);
        EXPECT_LE(left.x() + label->width(), view->width());
    }
    for (auto* button : view->findChildren<QPushButton*>()) {
        EXPECT_GE(button->width(), button->sizeHint().width());
        EXPECT_EQ(button->height(), 28);
    }
    auto* scroll = view->findChild<QScrollArea*>("sectionScroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    quillex::testing::saveScreenshot(*view, "disclaimer-gate-680");
}

TEST_F(DisclaimerViewTest, SectionColumnKeepsToTheLeadingEdgeAt640) {
    auto view = make(false, {1600, 900});
    auto* column = child<QWidget>(*view, "sectionColumn");
    ASSERT_NE(column, nullptr);
    // The window is far wider than the column's limit. The upper bound keeps lines readable, the
    // lower one catches a column shrunk to its content, and x = 0 rules out centring, which would
    // start a 640 column at (1600 - 640) / 2 = 480.
    EXPECT_LE(column->width(), 640);
    EXPECT_GE(column->width(), 600);
    EXPECT_EQ(column->mapTo(view.get(), QPoint()).x(), 0);
    quillex::testing::saveScreenshot(*view, "disclaimer-gate-wide");
}

TEST_F(DisclaimerViewTest, ScreenshotsUntickedAndTicked) {
    auto view = make(false, {720, 640});
    quillex::testing::saveScreenshot(*view, "disclaimer-gate-unticked");
    child<QCheckBox>(*view, "researchCheckBox")->setChecked(true);
    child<QCheckBox>(*view, "hypotheticalCheckBox")->setChecked(true);
    quillex::testing::saveScreenshot(*view, "disclaimer-gate-ticked");
    // The palette is changed on a view already shown, so the dark picture also covers restyling in
    // place; the event loop runs first to deliver the change to the child widgets.
    view->setPalette(quillex::testing::darkTestPalette());
    QCoreApplication::processEvents();
    quillex::testing::saveScreenshot(*view, "disclaimer-gate-ticked-dark");
}

TEST_F(DisclaimerViewTest, ReviewShowsOnlyDoneAndLeavesTheAcceptanceAlone) {
    auto view =
        make(true, {QuillexDisclaimerView::kReviewWidth, QuillexDisclaimerView::kReviewHeight});
    EXPECT_EQ(labelText(*view, "headingSubtitle"), "Risk disclosure");
    EXPECT_EQ(labelText(*view, "headingNote"), "Full disclosure (version 1).");
    // With no check boxes and a single button, review mode offers no control for accepting.
    EXPECT_TRUE(view->findChildren<QCheckBox*>().isEmpty());
    const auto buttons = view->findChildren<QPushButton*>();
    // Fatal, because front() on an empty list is undefined.
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.front()->text(), "Done");
    EXPECT_EQ(view->findChildren<QLabel*>("sectionBody").size(), 7);
    quillex::testing::saveScreenshot(*view, "disclaimer-review");

    QTest::mouseClick(buttons.front(), Qt::LeftButton);
    EXPECT_EQ(dones, 1);
    // The done callback only counts here and does not close the view, so the same view can take
    // Return as a second way to finish and bring the count to 2.
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(dones, 2);
    QTest::keyClick(view.get(), Qt::Key_Escape);  // the sheet's own business, not a quit
    // make() installs the quit action in review mode too, so zero shows that Escape did not reach
    // it.
    EXPECT_EQ(quits, 0);
    // Done was triggered twice, yet nothing is stored: reading the disclosure again must not count
    // as accepting it.
    EXPECT_FALSE(store.hasAccepted());
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty());

    view->setPalette(quillex::testing::darkTestPalette());
    QCoreApplication::processEvents();
    quillex::testing::saveScreenshot(*view, "disclaimer-review-dark");
}

}  // namespace
