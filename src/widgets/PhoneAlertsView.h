#pragma once
// The phone sheet: links a Telegram chat (pairing steps with the QR code of the bot link),
// shows the linked chat with the switch, the test message and Unlink, or says that this
// build has no phone alerts. Showing the sheet starts the link-status poll, closing it stops
// the poll. Everything follows the store's published fields.
#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

namespace quillex::alerts {
class PhoneAlertsStore;
}

namespace quillex::widgets {

class PhoneAlertsView : public QDialog {
    Q_OBJECT

public:
    explicit PhoneAlertsView(alerts::PhoneAlertsStore& store, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* makePairingBlock();
    QWidget* makeLinkedBlock();
    void refresh();
    void refreshQRCode();
    void openDeepLink();

    alerts::PhoneAlertsStore& store_;
    QPushButton* doneButton_;
    QLabel* notConfiguredLabel_;
    QWidget* pairingBlock_;
    QLabel* introLabel_;
    QLabel* qrCodeLabel_;
    QPushButton* openLinkButton_;
    QWidget* linkedBlock_;
    QLabel* linkedLabel_;
    QCheckBox* enabledToggle_;
    QPushButton* testButton_;
    QPushButton* unlinkButton_;
    QLabel* statusLabel_;
    QString shownQRCodeText_;  // the link the QR label currently shows
};

}  // namespace quillex::widgets
