#pragma once
// The key sheet: where the user enters or changes the Alpaca key pair. The fields start from
// the store's current keys; "Save" (disabled while a field is empty as typed) stores both keys
// in the desktop keyring and closes the sheet, "Cancel" closes it without changing anything.
// When the keyring refuses the keys, the sheet stays open and says so. The keyring is asked off
// the main thread: while it works the sheet says "Saving…" and stays responsive (Cancel
// closes it; the save still finishes). Keys the keyring hands over late fill fields the user
// has not edited.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillex::marketdata {
class AlpacaCredentialsStore;
}

namespace quillex::widgets {

class AlpacaCredentialsView : public QDialog {
    Q_OBJECT

public:
    explicit AlpacaCredentialsView(marketdata::AlpacaCredentialsStore& store,
                                   QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateSaveEnabled();
    void save();
    void showProblem(const QString& problem);
    // The stored keys into fields the user has not edited, and why they cannot be read.
    void followStore();
    void showUnreadableProblem();

    marketdata::AlpacaCredentialsStore& store_;
    QLineEdit* keyIDField_;
    QLineEdit* secretKeyField_;
    QLabel* problemLabel_;
    QPushButton* cancelButton_;
    QPushButton* saveButton_;
    QString shownKeyID_;  // what the fields were last filled with from the store
    QString shownSecret_;
    bool saving_ = false;
};

}  // namespace quillex::widgets
