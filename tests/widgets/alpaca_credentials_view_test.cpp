// The key sheet: Save enabled only with both fields filled as typed, Cancel changes nothing,
// saved keys are trimmed and shown again on reopening, the secret stays masked, and a keyring
// that refuses the keys keeps the sheet open with the reason; a keyring that waits on its
// prompt leaves the sheet answering.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "marketdata/AlpacaCredentialsStore.h"
#include "platform/SecretStore.h"
#include "support/PaletteSwitch.h"
#include "support/Screenshot.h"
#include "support/TextContrast.h"
#include "support/WaitUntil.h"
#include "support/fakes/MemorySecretStore.h"
#include "widgets/AlpacaCredentialsView.h"

using quillex::marketdata::AlpacaCredentialsStore;
using quillex::platform::MemorySecretStore;
using quillex::settings::SecretsVault;
using quillex::widgets::AlpacaCredentialsView;

namespace {

constexpr const char* kService = "test.quillex.secrets";

class AlpacaCredentialsViewTest : public ::testing::Test {
protected:
    std::shared_ptr<MemorySecretStore> keyring = std::make_shared<MemorySecretStore>();
    SecretsVault vault{keyring, kService};
    AlpacaCredentialsStore store{vault};

    void SetUp() override {
        ASSERT_TRUE(quillex::testing::waitUntil([&] { return store.vaultReadable(); }));
    }
    // Stores keys through the store and waits for the keyring's answer.
    bool saveKeys(const QString& keyID, const QString& secret) {
        std::optional<bool> saved;
        store.save(keyID, secret, [&](const auto& result) { saved = result.ok(); });
        return quillex::testing::waitUntil([&] { return saved.has_value(); }) && *saved;
    }

    struct Sheet {
        std::unique_ptr<AlpacaCredentialsView> view;
        QLineEdit* keyID;
        QLineEdit* secret;
        QPushButton* save;
        QPushButton* cancel;
        QLabel* problem;
    };
    Sheet open() {
        Sheet s;
        s.view = std::make_unique<AlpacaCredentialsView>(store);
        s.view->show();
        s.keyID = s.view->findChild<QLineEdit*>("keyIDField");
        s.secret = s.view->findChild<QLineEdit*>("secretKeyField");
        s.save = s.view->findChild<QPushButton*>("saveButton");
        s.cancel = s.view->findChild<QPushButton*>("cancelButton");
        s.problem = s.view->findChild<QLabel*>("problemLabel");
        EXPECT_TRUE(s.keyID && s.secret && s.save && s.cancel && s.problem);
        return s;
    }
    // Save pressed: the keyring works off this thread; waits until its answer is shown.
    static void clickSaveAndWait(const Sheet& sheet) {
        QTest::mouseClick(sheet.save, Qt::LeftButton);
        EXPECT_TRUE(quillex::testing::waitUntil([&] { return sheet.save->text() == "Save"; }));
    }
};

TEST_F(AlpacaCredentialsViewTest, SaveIsEnabledOnlyWhileBothFieldsHoldText) {
    struct Case {
        const char* keyID;
        const char* secret;
        bool enabled;
    };
    const Case cases[] = {
        {"", "", false},    {"PK", "", false},
        {"", "SK", false},  {"  ", "SK", true},  // not empty as typed: saving clears that key
        {"PK", "SK", true},
    };
    auto sheet = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.keyID) + "|" + c.secret);
        sheet.keyID->clear();
        sheet.secret->clear();
        QTest::keyClicks(sheet.keyID, c.keyID);
        QTest::keyClicks(sheet.secret, c.secret);
        EXPECT_EQ(sheet.save->isEnabled(), c.enabled);
    }
}

TEST_F(AlpacaCredentialsViewTest, ReturnDoesNothingWhileAFieldIsEmpty) {
    auto sheet = open();
    QTest::keyClicks(sheet.keyID, "PK");
    QTest::keyClick(sheet.keyID, Qt::Key_Return);
    EXPECT_TRUE(sheet.view->isVisible());
    EXPECT_EQ(keyring->writeCount(), 0);

    QTest::keyClicks(sheet.secret, "SK");
    QTest::keyClick(sheet.secret, Qt::Key_Return);  // now Return saves
    EXPECT_TRUE(quillex::testing::waitUntil([&] { return !sheet.view->isVisible(); }));
    EXPECT_EQ(sheet.view->result(), QDialog::Accepted);
    EXPECT_EQ(store.keyID(), "PK");
}

TEST_F(AlpacaCredentialsViewTest, SaveTrimsStoresClosesAndReopeningShowsTheKeys) {
    {
        auto sheet = open();
        EXPECT_EQ(sheet.keyID->text(), "");
        QTest::keyClicks(sheet.keyID, "  PKTEST123 ");
        QTest::keyClicks(sheet.secret, " abc/def+ghi ");
        clickSaveAndWait(sheet);
        EXPECT_EQ(sheet.view->result(), QDialog::Accepted);
        EXPECT_FALSE(sheet.view->isVisible());
    }
    EXPECT_EQ(store.keyID(), "PKTEST123");
    EXPECT_EQ(store.secretKey(), "abc/def+ghi");
    EXPECT_EQ(SecretsVault(keyring, kService).value("alpacaKeyID"), "PKTEST123");

    auto again = open();
    EXPECT_EQ(again.keyID->text(), "PKTEST123");
    EXPECT_EQ(again.secret->text(), "abc/def+ghi");
    // Masked on screen and not copyable.
    EXPECT_EQ(again.secret->echoMode(), QLineEdit::Password);
    EXPECT_NE(again.secret->displayText(), again.secret->text());
    EXPECT_EQ(again.keyID->echoMode(), QLineEdit::Normal);
}

TEST_F(AlpacaCredentialsViewTest, CancelChangesNothing) {
    ASSERT_TRUE(saveKeys("PK1", "SK1"));
    const int writes = keyring->writeCount();
    auto sheet = open();
    sheet.keyID->setText("OTHER");
    sheet.secret->setText("");
    QTest::mouseClick(sheet.cancel, Qt::LeftButton);
    EXPECT_EQ(sheet.view->result(), QDialog::Rejected);
    EXPECT_FALSE(sheet.view->isVisible());
    EXPECT_EQ(store.keyID(), "PK1");
    EXPECT_EQ(store.secretKey(), "SK1");
    EXPECT_EQ(keyring->writeCount(), writes);

    auto escaped = open();
    escaped.keyID->setText("OTHER");
    QTest::keyClick(escaped.view.get(), Qt::Key_Escape);
    EXPECT_EQ(store.keyID(), "PK1");
    EXPECT_EQ(keyring->writeCount(), writes);
}

TEST_F(AlpacaCredentialsViewTest, RefusedSaveKeepsTheSheetOpenWithTheReason) {
    ASSERT_TRUE(saveKeys("PK1", "SK1"));
    keyring->setWritesFail(true);
    auto sheet = open();
    EXPECT_TRUE(sheet.problem->isHidden());
    sheet.keyID->setText("PK2");
    clickSaveAndWait(sheet);
    EXPECT_TRUE(sheet.view->isVisible());
    EXPECT_FALSE(sheet.problem->isHidden());
    EXPECT_TRUE(sheet.problem->text().contains("could not be stored in the desktop keyring"));
    EXPECT_FALSE(sheet.problem->text().contains("SK1"));
    EXPECT_EQ(sheet.keyID->text(), "PK2");  // what the user typed is kept for another try
    EXPECT_EQ(store.keyID(), "PK1");
    quillex::testing::saveScreenshot(*sheet.view, "credentials-refused");
}

// A window that keeps one sheet and opens it again: each opening starts from the stored keys,
// and a save refused in an earlier opening is not reported as keys that cannot be read.
TEST_F(AlpacaCredentialsViewTest, ReopeningTheSameSheetStartsFromTheStoredKeys) {
    ASSERT_TRUE(saveKeys("PK1", "SK1"));
    auto sheet = open();
    const int plainHeight = sheet.view->height();
    sheet.keyID->setText("TYPED");
    sheet.secret->clear();
    QTest::mouseClick(sheet.cancel, Qt::LeftButton);
    ASSERT_FALSE(sheet.view->isVisible());

    sheet.view->show();
    EXPECT_EQ(sheet.keyID->text(), "PK1");
    EXPECT_EQ(sheet.secret->text(), "SK1");
    EXPECT_TRUE(sheet.save->isEnabled());
    EXPECT_TRUE(sheet.problem->isHidden());

    keyring->setWritesFail(true);
    sheet.keyID->setText("PK2");
    clickSaveAndWait(sheet);
    ASSERT_FALSE(sheet.problem->isHidden());
    QTest::mouseClick(sheet.cancel, Qt::LeftButton);

    sheet.view->show();
    EXPECT_EQ(sheet.keyID->text(), "PK1");
    EXPECT_TRUE(sheet.problem->isHidden()) << sheet.problem->text().toStdString();
    EXPECT_EQ(sheet.view->height(), plainHeight);  // no gap left where the problem line was
    auto fresh = open();  // a new sheet after the refusal says nothing either
    EXPECT_TRUE(fresh.problem->isHidden()) << fresh.problem->text().toStdString();
    quillex::testing::saveScreenshot(*sheet.view, "credentials-reopened");
}

TEST_F(AlpacaCredentialsViewTest, UnavailableKeyringIsShownWhenTheSheetOpens) {
    keyring->setReadsFail(true);
    SecretsVault restarted(keyring, kService);
    AlpacaCredentialsStore unavailable(restarted);
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return !unavailable.vaultProblem().isEmpty(); }));
    AlpacaCredentialsView view(unavailable);
    view.show();
    auto* problem = view.findChild<QLabel*>("problemLabel");
    ASSERT_NE(problem, nullptr);
    EXPECT_FALSE(problem->isHidden());
    EXPECT_TRUE(problem->text().contains("cannot be read from the desktop keyring"));
}

// A keyring waiting on its password prompt: the sheet answers meanwhile ("Saving…", Cancel
// closes it), and the keys arrive in the store when the keyring does.
TEST_F(AlpacaCredentialsViewTest, TheSheetStaysResponsiveWhileTheKeyringWaits) {
    auto sheet = open();
    QTest::keyClicks(sheet.keyID, "PKSLOW");
    QTest::keyClicks(sheet.secret, "SKSLOW");
    keyring->hold();
    QElapsedTimer clicked;
    clicked.start();
    QTest::mouseClick(sheet.save, Qt::LeftButton);
    EXPECT_LT(clicked.elapsed(), 1000);
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return keyring->waitingCalls() == 1; }));
    EXPECT_EQ(sheet.save->text(), "Saving…");
    EXPECT_FALSE(sheet.save->isEnabled());
    EXPECT_TRUE(sheet.view->isVisible());
    quillex::testing::saveScreenshot(*sheet.view, "credentials-saving");
    QTest::mouseClick(sheet.cancel, Qt::LeftButton);
    EXPECT_FALSE(sheet.view->isVisible());
    EXPECT_EQ(store.keyID(), "");

    keyring->release();
    EXPECT_TRUE(quillex::testing::waitUntil([&] { return store.keyID() == "PKSLOW"; }));
    EXPECT_EQ(sheet.save->text(), "Save");
    EXPECT_FALSE(sheet.view->isVisible());
}

// Save before both keys are typed is disabled, and still shows as a button: its title reads
// about 3:1 on its fill, measured from the pixels, under each desktop palette.
TEST_F(AlpacaCredentialsViewTest, ADisabledSaveStillShowsItsTitle) {
    const QPalette before = QApplication::palette();
    for (const auto& desktop : quillex::testing::desktopTestPalettes()) {
        SCOPED_TRACE(desktop.name);
        QApplication::setPalette(desktop.palette);
        auto sheet = open();
        ASSERT_FALSE(sheet.save->isEnabled());
        const QImage button = sheet.save->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The fill: the colour at the button's left edge, half way down, inside its corners.
        const QColor fill = button.pixelColor(4, button.height() / 2);
        const double title =
            quillex::testing::strongestContrast(button, button.rect().adjusted(4, 4, -4, -4), fill);
        EXPECT_GE(title, 3.0) << fill.name().toStdString();
        quillex::testing::saveScreenshot(*sheet.view,
                                         QStringLiteral("credentials-empty-%1").arg(desktop.name));
    }
    QApplication::setPalette(before);
}

TEST_F(AlpacaCredentialsViewTest, Screenshot) {
    ASSERT_TRUE(saveKeys("PKTEST1234567890ABCD", "not-a-real-secret-key-0123456789"));
    auto sheet = open();
    EXPECT_EQ(sheet.view->width(), 460);
    QImage image = sheet.view->grab().toImage();
    EXPECT_FALSE(image.isNull());
    EXPECT_FALSE(quillex::testing::saveScreenshot(image, "credentials").isEmpty());
}

}  // namespace
