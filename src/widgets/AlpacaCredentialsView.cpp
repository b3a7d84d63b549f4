#include "widgets/AlpacaCredentialsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "marketdata/AlpacaCredentialsStore.h"
#include "widgets/Palette.h"
#include "widgets/ReadablePlaceholder.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::widgets {
namespace {

// The shared palette's green, so this button matches every other green accent, deepened until
// its white title reads. Disabled, the fill fades and the title takes the green: it still shows
// as a button (about 3:1) without looking ready to press.
QString greenButtonStyle() {
    const QColor green = Theme::readableTint(Theme::green(), Qt::white, Theme::kFittedTextContrast);
    const QColor faded((green.red() + 3 * 255) / 4, (green.green() + 3 * 255) / 4,
                       (green.blue() + 3 * 255) / 4);
    return QStringLiteral(
               "QPushButton { background-color: %1; color: white; border: none; border-radius: 6px;"
               " padding: 6px 18px; font-weight: 600; }"
               "QPushButton:hover { background-color: %2; }"
               "QPushButton:pressed { background-color: %3; }"
               "QPushButton:disabled { background-color: %4; color: %1; }")
        .arg(green.name(), green.darker(110).name(), green.darker(125).name(), faded.name());
}

constexpr int kLargeControlHeight = 32;

QFont scaledFont(const QFont& base, double factor, bool bold = false) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

// Explanations in the secondary text style, which reads on every desktop palette (the
// palette's placeholder colour does not: some desktop themes leave it dark on a dark scheme).
QLabel* secondaryLabel(const QString& text, const QFont& font) {
    auto* label = new StyledLabel(text, FontRole::body, TextStyle::secondary);
    label->setWordWrap(true);
    label->setFont(font);
    return label;
}

}  // namespace

AlpacaCredentialsView::AlpacaCredentialsView(marketdata::AlpacaCredentialsStore& store,
                                             QWidget* parent)
    : QDialog(parent), store_(store) {
    setWindowTitle(tr("Alpaca API Keys"));
    setModal(true);
    setFixedWidth(460);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(20, 20, 20, 20);

    auto* title = new QLabel(tr("Alpaca API Keys"));
    title->setFont(scaledFont(font(), 1.35, true));
    layout->addWidget(title);

    layout->addWidget(secondaryLabel(
        tr("Generate a key pair on the Alpaca website under API Keys and paste both keys here. "
           "The free Basic plan is sufficient — historical data is available on every plan once it "
           "is more "
           "than 15 minutes old."),
        scaledFont(font(), 0.9)));

    keyIDField_ = new QLineEdit;
    keyIDField_->setObjectName("keyIDField");
    keyIDField_->setPlaceholderText(tr("Key ID"));
    keyIDField_->setAccessibleName(tr("Key ID"));
    keyIDField_->setMinimumHeight(28);
    fitPlaceholderText(*keyIDField_);
    layout->addWidget(keyIDField_);

    secretKeyField_ = new QLineEdit;
    secretKeyField_->setObjectName("secretKeyField");
    secretKeyField_->setPlaceholderText(tr("Secret Key"));
    secretKeyField_->setAccessibleName(tr("Secret Key"));
    secretKeyField_->setEchoMode(QLineEdit::Password);
    secretKeyField_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                         Qt::ImhNoPredictiveText);
    secretKeyField_->setMinimumHeight(28);
    fitPlaceholderText(*secretKeyField_);
    layout->addWidget(secretKeyField_);

    layout->addWidget(
        secondaryLabel(tr("Stored in your desktop keyring, never written to disk in plain text."),
                       scaledFont(font(), 0.85)));

    problemLabel_ = new QLabel;
    problemLabel_->setObjectName("problemLabel");
    problemLabel_->setTextFormat(Qt::PlainText);  // keyring errors are outside text
    problemLabel_->setWordWrap(true);
    problemLabel_->setFont(scaledFont(font(), 0.9));
    QPalette problemPalette = problemLabel_->palette();
    problemPalette.setColor(
        QPalette::WindowText,
        Theme::readableTextTint(Theme::red(), Theme::windowBackground(problemPalette)));
    problemLabel_->setPalette(problemPalette);
    problemLabel_->hide();
    layout->addWidget(problemLabel_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancelButton_ = new QPushButton(tr("Cancel"));
    cancelButton_->setObjectName("cancelButton");
    cancelButton_->setAutoDefault(false);
    cancelButton_->setMinimumHeight(kLargeControlHeight);
    buttons->addWidget(cancelButton_, 0, Qt::AlignVCenter);
    saveButton_ = new QPushButton(tr("Save"));
    saveButton_->setObjectName("saveButton");
    saveButton_->setAutoDefault(false);
    saveButton_->setDefault(true);  // Return saves, but only while the button is enabled
    saveButton_->setMinimumHeight(kLargeControlHeight);
    saveButton_->setStyleSheet(greenButtonStyle());
    buttons->addWidget(saveButton_, 0, Qt::AlignVCenter);
    layout->addLayout(buttons);

    connect(keyIDField_, &QLineEdit::textChanged, this, &AlpacaCredentialsView::updateSaveEnabled);
    connect(secretKeyField_, &QLineEdit::textChanged, this,
            &AlpacaCredentialsView::updateSaveEnabled);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(saveButton_, &QPushButton::clicked, this, &AlpacaCredentialsView::save);
    using Store = marketdata::AlpacaCredentialsStore;
    for (auto changed :
         {&Store::keyIDChanged, &Store::secretKeyChanged, &Store::vaultProblemChanged})
        connect(&store_, changed, this, &AlpacaCredentialsView::followStore);
    updateSaveEnabled();
}

void AlpacaCredentialsView::showEvent(QShowEvent* event) {
    // Every opening starts from the stored keys, also when the same sheet is opened again
    // after a Cancel; a window-system re-show (a restored window) keeps what is typed.
    // The keyring is not asked here: a keyring that failed is remembered for the session, and
    // the sheet says so.
    if (!event->spontaneous()) {
        shownKeyID_ = store_.keyID();
        shownSecret_ = store_.secretKey();
        keyIDField_->setText(shownKeyID_);
        secretKeyField_->setText(shownSecret_);
        const bool hadProblem = !problemLabel_->isHidden();
        problemLabel_->hide();
        // A save refused in an earlier opening is old news; only unreadable keys are shown.
        showUnreadableProblem();
        if (hadProblem && problemLabel_->isHidden()) adjustSize();  // no gap where the line was
    }
    QDialog::showEvent(event);
}

void AlpacaCredentialsView::showUnreadableProblem() {
    if (!store_.vaultReadable() && !store_.vaultProblem().isEmpty())
        showProblem(tr("Your keys cannot be read from the desktop keyring right now. ") +
                    store_.vaultProblem());
}

void AlpacaCredentialsView::followStore() {
    if (!isVisible() || saving_) return;
    if (keyIDField_->text() == shownKeyID_ && secretKeyField_->text() == shownSecret_) {
        shownKeyID_ = store_.keyID();
        shownSecret_ = store_.secretKey();
        keyIDField_->setText(shownKeyID_);
        secretKeyField_->setText(shownSecret_);
    }
    if (store_.vaultReadable())
        problemLabel_->hide();
    else
        showUnreadableProblem();
}

void AlpacaCredentialsView::updateSaveEnabled() {
    // Empty as typed: a field holding only spaces still enables Save (it clears that key).
    saveButton_->setEnabled(!saving_ && !keyIDField_->text().isEmpty() &&
                            !secretKeyField_->text().isEmpty());
}

void AlpacaCredentialsView::save() {
    if (!saveButton_->isEnabled()) return;
    saving_ = true;
    saveButton_->setText(tr("Saving…"));
    keyIDField_->setReadOnly(true);
    secretKeyField_->setReadOnly(true);
    updateSaveEnabled();
    QPointer<AlpacaCredentialsView> self(this);
    store_.save(
        keyIDField_->text(), secretKeyField_->text(),
        [self](const marketdata::AlpacaCredentialsStore::SaveResult& result) {
            if (!self) return;
            self->saving_ = false;
            self->saveButton_->setText(tr("Save"));
            self->keyIDField_->setReadOnly(false);
            self->secretKeyField_->setReadOnly(false);
            self->updateSaveEnabled();
            if (!self->isVisible()) return;  // cancelled meanwhile: nothing to show
            if (!result.ok()) {
                self->showProblem(tr("Your keys could not be stored in the desktop keyring. ") +
                                  result.error());
                return;
            }
            self->accept();
        });
}

void AlpacaCredentialsView::showProblem(const QString& problem) {
    const QString text = problem.trimmed();
    problemLabel_->setText(text.endsWith('.') ? text : text + '.');
    problemLabel_->show();
}

}  // namespace quillex::widgets
