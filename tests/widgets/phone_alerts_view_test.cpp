// The phone sheet over a store with a fake relay on loopback: its three states, the linked
// label, the status line, Return, the poll while shown, the toggle, and a QR code that a
// scanner reads back as the deep link.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include "alerts/PhoneAlertsStore.h"
#include "platform/DefaultsStore.h"
#include "platform/SerialQueue.h"
#include "settings/SecretsVault.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/fakes/FakeClock.h"
#include "support/fakes/FakePhoneAlertsRelay.h"
#include "support/fakes/MemorySecretStore.h"
#include "widgets/Palette.h"
#include "widgets/PhoneAlertsView.h"
#include "widgets/QRCodeImage.h"
#include "widgets/Theme.h"

using namespace std::chrono_literals;
using quillex::alerts::AppFlavor;
using quillex::alerts::PhoneAlertsStore;
using quillex::widgets::PhoneAlertsView;

namespace {

// The qualified call matters: a bare saveScreenshot here would resolve to this same function and
// recurse without end. "linked" is saved as "phone-alerts-linked".
void saveScreenshot(QWidget& widget, const QString& name) {
    quillex::testing::saveScreenshot(widget, "phone-alerts-" + name);
}

// Stores built by makeStore() keep raw pointers to these members. Each test holds its store and
// view as locals, so they are destroyed before the fixture they point into.
class PhoneAlertsViewTest : public ::testing::Test {
protected:
    std::shared_ptr<quillex::platform::MemorySecretStore> keyring =
        std::make_shared<quillex::platform::MemorySecretStore>();
    // Built from keyring, so it has to stay declared after it: members are initialised in
    // declaration order.
    quillex::settings::SecretsVault vault{keyring, "test.quillex.secrets"};
    quillex::platform::DefaultsStore defaults{std::filesystem::path()};
    // Time moves only when a test advances it, so no test waits for a real poll interval.
    quillex::platform::FakeClock clock;
    quillex::platform::SerialQueue queue{"PhoneAlertsRelayTest"};
    quillex::testing::FakePhoneAlertsRelay relay;

    std::unique_ptr<PhoneAlertsStore> makeStore(AppFlavor flavor = AppFlavor::quillex) {
        PhoneAlertsStore::Environment env;
        // Captured by value, because the callback outlives this call's parameter.
        env.flavor = [flavor] { return flavor; };
        // All three entries lead to the one fake, so whichever the store picks, the request lands
        // in relay.
        env.relayBaseUrls = {relay.baseUrl(), relay.baseUrl(), relay.baseUrl()};
        env.shortLinkDomain = "t.me";
        env.allowLoopbackHttp = true;
        env.http = std::make_shared<quillex::testing::RecordingHttpClient>();
        env.defaults = &defaults;
        env.vault = &vault;
        env.clock = &clock;
        env.relayQueue = &queue;
        return std::make_unique<PhoneAlertsStore>(std::move(env));
    }
    // Lets one round of relay work reach the view. The empty sync task waits behind what is
    // already queued, then the events posted to this thread are delivered. In the reverse order,
    // an answer posted meanwhile would stay undelivered. Work that those events start in turn is
    // not waited for.
    void settle() {
        queue.sync([] {});
        QCoreApplication::sendPostedEvents();
    }
    // A name that matches no child also counts as not shown, so an EXPECT_FALSE on a misspelt name
    // would pass. isVisible() needs the ancestors visible too, so call view.show() first.
    static bool shown(PhoneAlertsView& view, const char* name) {
        auto* w = view.findChild<QWidget*>(name);
        return w != nullptr && w->isVisible();
    }
};

TEST_F(PhoneAlertsViewTest, ShowsOneOfThreeStates) {
    {
        auto store = makeStore(AppFlavor::none);
        PhoneAlertsView view(*store);
        view.show();
        EXPECT_TRUE(shown(view, "notConfiguredLabel"));
        EXPECT_FALSE(shown(view, "pairingBlock"));
        EXPECT_FALSE(shown(view, "linkedBlock"));
        EXPECT_FALSE(shown(view, "statusLabel"));
        EXPECT_EQ(view.width(), 460);
        saveScreenshot(view, "not-set-up");
    }
    // Set before show(), which starts polling straight away.
    relay.answer("status", 200, R"({"linked":false})");
    auto store = makeStore();
    PhoneAlertsView view(*store);
    view.show();
    settle();
    EXPECT_FALSE(shown(view, "notConfiguredLabel"));
    EXPECT_TRUE(shown(view, "pairingBlock"));
    EXPECT_FALSE(shown(view, "linkedBlock"));
    EXPECT_EQ(view.findChild<QLabel*>("introLabel")->text(),
              "Get a Telegram message when a backtest finishes, fails, or is cancelled.");
    EXPECT_TRUE(shown(view, "openLinkButton"));
    saveScreenshot(view, "pairing");

    // A status answer that links switches the sheet at once.
    relay.answer("status", 200, R"({"linked":true,"name":"Ann"})");
    // Brings the next poll due; settle() then carries its answer to the view.
    clock.advance(2s);
    settle();
    EXPECT_FALSE(shown(view, "pairingBlock"));
    EXPECT_TRUE(shown(view, "linkedBlock"));
    saveScreenshot(view, "linked");

    // Unlink: back to pairing, with the QR code of the new code and the status line.
    view.findChild<QPushButton*>("unlinkButton")->click();
    // Checked without settle(), so the view has to switch inside click() itself, not after a later
    // relay answer.
    EXPECT_TRUE(shown(view, "pairingBlock"));
    EXPECT_EQ(view.findChild<QLabel*>("statusLabel")->text(), "Unlinked.");
}

TEST_F(PhoneAlertsViewTest, LinkedLabelShowsTheNameAsPlainText) {
    struct Case {
        QString name;
        QString text;
    };
    // An empty name drops the parentheses as well, and markup has to come through character for
    // character.
    const Case cases[] = {{"Ann", "Linked to Telegram (Ann)"},
                          {"", "Linked to Telegram"},
                          {"<b>x</b>", "Linked to Telegram (<b>x</b>)"}};
    auto store = makeStore();
    PhoneAlertsView view(*store);
    auto* label = view.findChild<QLabel*>("linkedLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Drives the label from the store alone: no relay answer is involved, and the view is
        // still hidden, so the text must update before it is ever shown.
        store->setLinked(true, c.name);
        EXPECT_EQ(label->text(), c.text);
    }
    view.show();  // the last name, drawn literally
    saveScreenshot(view, "linked-markup-name");
}

TEST_F(PhoneAlertsViewTest, StatusLineIsOrangePlainText) {
    // Agrees with the setLinked() below, so the poll that show() starts does not undo the linked
    // state.
    relay.answer("status", 200, R"({"linked":true,"name":"Ann"})");
    // The refusal that the status line has to put into words once the test message is sent.
    relay.answer("send", 429, R"({"error":"rate_limited"})");
    auto store = makeStore();
    store->setLinked(true, "Ann");
    PhoneAlertsView view(*store);
    view.show();
    settle();
    view.findChild<QPushButton*>("testButton")->click();
    settle();
    auto* status = view.findChild<QLabel*>("statusLabel");
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(),
              "Too many messages in the last minute; some were not sent to your phone.");
    EXPECT_EQ(status->textFormat(), Qt::PlainText);
    const auto orange = quillex::widgets::kPaletteOrange;
    // Orange, deepened until it reads on the plain surfaces around it, with the caption
    // margin where its font is caption-sized.
    using quillex::widgets::Theme;
    const std::vector<QColor> surfaces = Theme::plainTextSurfaces(view.palette());
    // Repeats the fitting with the label's own font and the view's own palette, so the expected
    // colour follows the desktop's palette instead of being fixed.
    EXPECT_EQ(status->palette().color(QPalette::WindowText),
              Theme::forFont(
                  Theme::readableTextTint(QColor(orange.red, orange.green, orange.blue), surfaces),
                  surfaces, status->font()));
    // The check above uses the same helpers as its expected value, so it would still pass if they
    // drifted away from orange. This one bounds the hue itself, to 8 degrees of the 360.
    EXPECT_NEAR(status->palette().color(QPalette::WindowText).hsvHue(),
                QColor(orange.red, orange.green, orange.blue).hsvHue(), 8);
    saveScreenshot(view, "status-line");
}

TEST_F(PhoneAlertsViewTest, ShowingPollsClosingStopsAndReturnCloses) {
    relay.answer("status", 200, R"({"linked":false})");
    auto store = makeStore();
    PhoneAlertsView view(*store);
    view.show();
    EXPECT_TRUE(store->isPolling());
    // Exactly one timer: a second would mean that showing the view started two polls.
    EXPECT_EQ(clock.pendingTimers(), 1u);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_FALSE(view.isVisible());
    EXPECT_FALSE(store->isPolling());
    // Closing must cancel the timer, not just clear the polling flag.
    EXPECT_EQ(clock.pendingTimers(), 0u);

    // Reopening polls again with the same code.
    const QString code = store->linkCode();
    view.show();
    EXPECT_TRUE(store->isPolling());
    settle();
    // The code was read before reopening, so a match shows that show() kept it. settle() has to
    // come first, or the last request could be one from the first opening.
    EXPECT_EQ(relay.received().back().body["code"], code.toStdString());
    view.findChild<QPushButton*>("doneButton")->click();
    EXPECT_FALSE(store->isPolling());
}

TEST_F(PhoneAlertsViewTest, ToggleWritesIsEnabled) {
    relay.answer("status", 200, R"({"linked":true,"name":"Ann"})");
    auto store = makeStore();
    store->setLinked(true, "Ann");
    PhoneAlertsView view(*store);
    view.show();
    auto* toggle = view.findChild<QCheckBox*>("enabledToggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isChecked());
    toggle->click();
    EXPECT_FALSE(store->isEnabled());
    // Read from the defaults rather than the store, to show that the choice was written through.
    // The setEnabled() call below tests the opposite direction, from store to checkbox.
    EXPECT_EQ(defaults.object(PhoneAlertsStore::kIsEnabledKey), nlohmann::json(false));
    store->setEnabled(true);
    EXPECT_TRUE(toggle->isChecked());

    // Off: the test message does nothing visible.
    toggle->click();
    view.findChild<QPushButton*>("testButton")->click();
    settle();
    EXPECT_FALSE(view.findChild<QLabel*>("statusLabel")->isVisible());
}

TEST_F(PhoneAlertsViewTest, TheQRCodeScansAsTheDeepLink) {
    const QString zbarimg = QStandardPaths::findExecutable("zbarimg");
    // Skips the whole test, including the makeQRCodeImage checks at the end that need no scanner.
    if (zbarimg.isEmpty()) GTEST_SKIP() << "needs zbarimg (zbar-tools)";
    relay.answer("status", 200, R"({"linked":false})");
    auto store = makeStore();
    PhoneAlertsView view(*store);
    view.show();
    settle();
    const auto link = store->deepLinkURL();
    ASSERT_TRUE(link);

    quillex::testing::TempDir dir;
    const QString file = QString::fromStdString((dir.path() / "pairing.png").string());
    // Grabs the whole sheet, so the scanner has to find the code among the other widgets, at the
    // size the user sees.
    ASSERT_TRUE(view.grab().save(file));
    QProcess scan;
    scan.start(zbarimg, {"--quiet", "--raw", file});
    // False on a timeout after 30 seconds.
    ASSERT_TRUE(scan.waitForFinished(30000));
    EXPECT_EQ(scan.exitCode(), 0) << scan.readAllStandardError().toStdString();
    // trimmed() drops the line end that zbarimg prints after the data.
    EXPECT_EQ(QString::fromUtf8(scan.readAllStandardOutput()).trimmed(),
              link->toString(QUrl::FullyEncoded));

    const auto image = quillex::widgets::makeQRCodeImage(link->toString());
    ASSERT_TRUE(image);
    // No remainder means that every module covers whole pixels; a fractional size would blur the
    // edges.
    EXPECT_EQ(image->width() % quillex::widgets::kQRCodePixelsPerModule, 0);
    EXPECT_FALSE(quillex::widgets::makeQRCodeImage(QString()));
}

}  // namespace
