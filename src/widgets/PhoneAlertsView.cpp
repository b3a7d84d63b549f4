/*
 * Builds the modal sheet once in the constructor; after that its parts are only shown, hidden and
 * filled. Five store signals lead to refresh, which reads the store afresh and picks one of three
 * states: not configured, pairing or linked. The linked block's controls write to the store, and
 * the sheet catches up when the store signals back. Showing the sheet starts linking and hiding it
 * stops the poll. The store is held by reference, so it has to outlive the sheet.
 */
#include "widgets/PhoneAlertsView.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "alerts/PhoneAlertsStore.h"
#include "widgets/Palette.h"
#include "widgets/QRCodeImage.h"
#include "widgets/Theme.h"

namespace quillex::widgets {
namespace {

constexpr int kSheetWidth = 460;
constexpr int kSheetMargin = 24;
constexpr int kSheetSpacing = 16;
constexpr int kBlockSpacing = 14;
constexpr int kStepSpacing = 6;
constexpr int kRowSpacing = 8;
constexpr int kQRCodeSide = 220;
constexpr int kQRCodeMargin = 12;
constexpr int kQRCodeCornerRadius = 12;
constexpr int kIconSize = 22;

QColor color(PaletteColor c) {
    return QColor(c.red, c.green, c.blue);
}

// Works on the point size, so the base font needs one: at 10 points a factor of 0.85 gives 8.5.
// The weight is replaced too; without an argument the result is Normal, whatever the base had.
QFont scaledFont(const QFont& base, double factor, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

// The widget's font takes part in the contrast fit, so set the font before calling this. Labels
// paint with WindowText and buttons with ButtonText; setting both roles lets one helper serve
// either kind.
void setTextColor(QWidget* widget, const QColor& c) {
    QPalette palette = widget->palette();
    // An accent is deepened until it reads on the window it sits on.
    const std::vector<QColor> surfaces = Theme::plainTextSurfaces(palette);
    const QColor readable =
        Theme::forFont(Theme::readableTextTint(c, surfaces), surfaces, widget->font());
    palette.setColor(QPalette::WindowText, readable);
    palette.setColor(QPalette::ButtonText, readable);
    widget->setPalette(palette);
}

// Outside text never becomes markup: every label is plain text unless it is a static text
// of our own that needs emphasis.
QLabel* plainLabel(const QString& text, const QFont& font) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    return label;
}

// The secondary text style (the palette's placeholder colour is left dark on a dark scheme
// by some desktop themes).
QColor secondaryColor(const QWidget* widget) {
    return Theme::secondary(widget->palette());
}

QColor tertiaryColor(const QWidget* widget) {
    QColor c = secondaryColor(widget);
    // Scales the alpha instead of replacing it, so translucency already in the secondary colour
    // counts: 0.5 would become 0.3.
    c.setAlphaF(c.alphaF() * 0.6);
    return c;
}

// A freedesktop theme icon next to a text, when the theme has one.
QLabel* themeIconLabel(const char* name, int side) {
    auto* label = new QLabel;
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
    if (icon.isNull()) {
        // A hidden widget takes no room in a box layout, so the text moves to the edge. Because it
        // is hidden explicitly, it also stays hidden when its parent is shown.
        label->hide();
        return label;
    }
    label->setPixmap(icon.pixmap(side, side));
    return label;
}

// The QR code drawn with sharp modules, stretched to 220 × 220 inside a white margin of 12 and
// clipped to a rounded rectangle.
QPixmap qrCodeCard(const QImage& code, qreal devicePixelRatio) {
    // 220 for the code plus 12 on each side makes 244 logical pixels. At a device ratio of 2 the
    // pixmap holds 488 × 488 pixels, while the painter goes on working in logical units.
    const int side = kQRCodeSide + 2 * kQRCodeMargin;
    QPixmap card(QSize(side, side) * devicePixelRatio);
    card.setDevicePixelRatio(devicePixelRatio);
    // A new QPixmap starts with undefined content, and the clip keeps later painting out of the
    // corners, so they must be cleared here.
    card.fill(Qt::transparent);
    QPainter painter(&card);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, side, side), kQRCodeCornerRadius, kQRCodeCornerRadius);
    painter.setClipPath(rounded);
    painter.fillRect(QRectF(0, 0, side, side), Qt::white);
    // Without smoothing, scaling the image to 220 picks source pixels instead of blending them,
    // which would put grey between the modules.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(kQRCodeMargin, kQRCodeMargin, kQRCodeSide, kQRCodeSide), code);
    return card;
}

// Flavors without a text of their own leave the switch and get the general sentence at the end.
QString introduction(alerts::AppFlavor flavor) {
    switch (flavor) {
        case alerts::AppFlavor::pellmar:
            return QObject::tr(
                "Get fills, closes, order problems, and IBKR link warnings as a Telegram "
                "message.");
        case alerts::AppFlavor::quillex:
            return QObject::tr(
                "Get a Telegram message when a backtest finishes, fails, or is cancelled.");
        case alerts::AppFlavor::norvale:
        case alerts::AppFlavor::none:
            break;
    }
    return QObject::tr("Get every alert as a Telegram message on your phone.");
}

}  // namespace

PhoneAlertsView::PhoneAlertsView(alerts::PhoneAlertsStore& store, QWidget* parent)
    : QDialog(parent), store_(store) {
    setWindowTitle(tr("Phone"));
    setModal(true);
    setFixedWidth(kSheetWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(kSheetSpacing);
    layout->setContentsMargins(kSheetMargin, kSheetMargin, kSheetMargin, kSheetMargin);
    layout->setAlignment(Qt::AlignTop);

    auto* header = new QHBoxLayout;
    header->setSpacing(kRowSpacing);
    header->addWidget(themeIconLabel("phone", kIconSize), 0, Qt::AlignVCenter);
    auto* title = plainLabel(tr("Phone"), scaledFont(font(), 1.35, QFont::DemiBold));
    title->setWordWrap(false);
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    doneButton_ = new QPushButton(tr("Done"));
    doneButton_->setObjectName("doneButton");
    doneButton_->setDefault(true);  // Return closes the sheet
    header->addWidget(doneButton_, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    notConfiguredLabel_ = plainLabel(tr("Phone alerts aren't set up in this build yet."), font());
    notConfiguredLabel_->setObjectName("notConfiguredLabel");
    setTextColor(notConfiguredLabel_, secondaryColor(this));
    layout->addWidget(notConfiguredLabel_);

    pairingBlock_ = makePairingBlock();
    layout->addWidget(pairingBlock_);
    linkedBlock_ = makeLinkedBlock();
    layout->addWidget(linkedBlock_);

    statusLabel_ = plainLabel(QString(), scaledFont(font(), 0.92));
    statusLabel_->setObjectName("statusLabel");
    // Coloured once, here; refresh changes only the text and the visibility.
    setTextColor(statusLabel_, color(kPaletteOrange));
    layout->addWidget(statusLabel_);

    connect(doneButton_, &QPushButton::clicked, this, &QDialog::accept);
    // One loop variable can hold these member pointers because the signals share one signature. A
    // signal with other parameters needs its own connect.
    for (auto changed :
         {&alerts::PhoneAlertsStore::linkCodeChanged, &alerts::PhoneAlertsStore::isLinkedChanged,
          &alerts::PhoneAlertsStore::linkedNameChanged,
          &alerts::PhoneAlertsStore::statusMessageChanged,
          &alerts::PhoneAlertsStore::isEnabledChanged})
        connect(&store_, changed, this, &PhoneAlertsView::refresh);
    // Has to come last, since it uses the labels, blocks and buttons made above. Without it the
    // sheet would open with the parts of all three states in view until the store's first signal.
    refresh();
}

// Widgets here start without a parent; the block's layout adopts them, and the constructor's
// layout then adopts the block.
QWidget* PhoneAlertsView::makePairingBlock() {
    auto* block = new QWidget;
    block->setObjectName("pairingBlock");
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kBlockSpacing);

    // Left empty because the wording depends on the store's current flavor; refresh fills it in.
    introLabel_ = plainLabel(QString(), scaledFont(font(), 0.92));
    introLabel_->setObjectName("introLabel");
    layout->addWidget(introLabel_);

    auto* steps = new QVBoxLayout;
    steps->setSpacing(kStepSpacing);
    const QFont stepFont = scaledFont(font(), 0.92);
    steps->addWidget(plainLabel(tr("1. Scan this code with your phone's camera."), stepFont));
    // The one rich text of the sheet: a static step with Start in bold.
    auto* tapStart = new QLabel(tr("2. Telegram opens. Tap <b>Start</b>."));
    tapStart->setTextFormat(Qt::RichText);
    tapStart->setFont(stepFont);
    steps->addWidget(tapStart);
    steps->addWidget(plainLabel(tr("3. This window switches to Linked."), stepFont));
    // Each item is a label at this point, so widget() is not null. A spacer or nested layout added
    // to steps would return null here, and setTextColor dereferences what it gets.
    for (int i = 0; i < steps->count(); ++i)
        setTextColor(steps->itemAt(i)->widget(), secondaryColor(this));
    layout->addLayout(steps);

    auto* qrRow = new QHBoxLayout;
    qrRow->addStretch(1);
    qrCodeLabel_ = new QLabel;
    qrCodeLabel_->setObjectName("qrCodeLabel");
    qrRow->addWidget(qrCodeLabel_);
    qrRow->addStretch(1);
    layout->addLayout(qrRow);

    const QFont caption = scaledFont(font(), 0.85);
    auto* waiting = new QHBoxLayout;
    waiting->setSpacing(kRowSpacing);
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);  // busy
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    waiting->addWidget(spinner, 0, Qt::AlignVCenter);
    auto* waitingLabel = plainLabel(tr("Waiting for you to tap Start in Telegram…"), caption);
    waitingLabel->setWordWrap(false);
    setTextColor(waitingLabel, secondaryColor(this));
    waiting->addWidget(waitingLabel, 0, Qt::AlignVCenter);
    waiting->addStretch(1);
    openLinkButton_ = new QPushButton(tr("Open on this computer"));
    openLinkButton_->setObjectName("openLinkButton");
    // Push buttons in a dialog are auto-default, and a focused one would take Return away from
    // Done.
    openLinkButton_->setAutoDefault(false);
    openLinkButton_->setFlat(true);
    openLinkButton_->setFont(caption);
    openLinkButton_->setCursor(Qt::PointingHandCursor);
    setTextColor(openLinkButton_, palette().color(QPalette::Link));
    waiting->addWidget(openLinkButton_, 0, Qt::AlignVCenter);
    layout->addLayout(waiting);

    auto* noTelegram =
        plainLabel(tr("Don't have Telegram? It's free on the App Store and Google Play."), caption);
    setTextColor(noTelegram, tertiaryColor(this));
    layout->addWidget(noTelegram);

    connect(openLinkButton_, &QPushButton::clicked, this, &PhoneAlertsView::openDeepLink);
    return block;
}

QWidget* PhoneAlertsView::makeLinkedBlock() {
    auto* block = new QWidget;
    block->setObjectName("linkedBlock");
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kBlockSpacing);

    auto* linkedRow = new QHBoxLayout;
    linkedRow->setSpacing(kRowSpacing);
    linkedRow->addWidget(themeIconLabel("emblem-default", kIconSize - 4), 0, Qt::AlignVCenter);
    linkedLabel_ = plainLabel(QString(), scaledFont(font(), 1.0, QFont::DemiBold));
    linkedLabel_->setObjectName("linkedLabel");
    // darker(125) divides the brightness by 1.25, so the green component goes from 205 to 164
    // before setTextColor fits the contrast.
    setTextColor(linkedLabel_, color(kPaletteGreen).darker(125));
    linkedRow->addWidget(linkedLabel_, 1, Qt::AlignVCenter);
    layout->addLayout(linkedRow);

    enabledToggle_ = new QCheckBox(tr("Send messages to my phone"));
    enabledToggle_->setObjectName("enabledToggle");
    layout->addWidget(enabledToggle_);

    auto* buttons = new QHBoxLayout;
    testButton_ = new QPushButton(tr("Send test message"));
    testButton_->setObjectName("testButton");
    testButton_->setAutoDefault(false);
    buttons->addWidget(testButton_);
    buttons->addStretch(1);
    unlinkButton_ = new QPushButton(tr("Unlink"));
    unlinkButton_->setObjectName("unlinkButton");
    unlinkButton_->setAutoDefault(false);
    setTextColor(unlinkButton_, color(kPaletteRed));  // destructive
    buttons->addWidget(unlinkButton_);
    layout->addLayout(buttons);

    // toggled fires for changes made in code as well as by the user, which is why refresh blocks
    // signals while it sets the box.
    connect(enabledToggle_, &QCheckBox::toggled, this, [this](bool on) { store_.setEnabled(on); });
    connect(testButton_, &QPushButton::clicked, this, [this] { store_.sendTestMessage(); });
    connect(unlinkButton_, &QPushButton::clicked, this, [this] { store_.unlink(); });
    return block;
}

void PhoneAlertsView::showEvent(QShowEvent* event) {
    // Spontaneous events come from the window system, such as restoring a minimised window. Those
    // do not start linking again.
    if (!event->spontaneous()) store_.startLinking();
    QDialog::showEvent(event);
}

void PhoneAlertsView::hideEvent(QHideEvent* event) {
    // The counterpart of showEvent: minimising the window leaves the poll running, while closing
    // or hiding the sheet from the application stops it.
    if (!event->spontaneous()) store_.stopPolling();
    QDialog::hideEvent(event);
}

// Rebuilds the whole state whichever signal arrived, so the order and number of signals do not
// matter. The configured check outranks the linked one: a linked store that is not configured
// still shows only the set-up notice of the three.
void PhoneAlertsView::refresh() {
    const bool configured = store_.isConfigured();
    const bool linked = store_.isLinked();
    notConfiguredLabel_->setVisible(!configured);
    pairingBlock_->setVisible(configured && !linked);
    linkedBlock_->setVisible(configured && linked);

    introLabel_->setText(introduction(store_.currentFlavor()));
    refreshQRCode();
    // Pairing can be in view before a link exists; the button would then have nothing to open.
    openLinkButton_->setVisible(store_.deepLinkURL().has_value());

    const QString name = store_.linkedName();
    linkedLabel_->setText(name.isEmpty() ? tr("Linked to Telegram")
                                         : tr("Linked to Telegram (%1)").arg(name));
    {
        // Otherwise setChecked would emit toggled and send the store's own value back through
        // setEnabled. The braces end the blocking right after the update.
        const QSignalBlocker quiet(enabledToggle_);
        enabledToggle_->setChecked(store_.isEnabled());
    }

    statusLabel_->setText(store_.statusMessage());
    statusLabel_->setVisible(!store_.statusMessage().isEmpty());
    // The width is fixed, so this fits the height to the parts now in view.
    adjustSize();
}

// Runs on every refresh, so it encodes and draws only when the link differs from the one shown.
void PhoneAlertsView::refreshQRCode() {
    const auto link = store_.deepLinkURL();
    const QString text = link ? link->toString(QUrl::FullyEncoded) : QString();
    // Skips only if the text is unchanged and a pixmap is present exactly when there is text. A
    // link whose code could not be made has text but no pixmap, so the next refresh tries again.
    if (text == shownQRCodeText_ && !qrCodeLabel_->pixmap().isNull() == !text.isEmpty()) return;
    shownQRCodeText_ = text;
    const auto image = text.isEmpty() ? std::nullopt : makeQRCodeImage(text);
    // Covers both no link and a failed encoding; clearing also drops the previous link's code.
    if (!image) {
        qrCodeLabel_->clear();
        qrCodeLabel_->hide();
        return;
    }
    qrCodeLabel_->setPixmap(qrCodeCard(*image, devicePixelRatioF()));
    qrCodeLabel_->show();
}

void PhoneAlertsView::openDeepLink() {
    // Reads the link at the click, so it opens the store's current one and does nothing if that
    // has gone.
    if (const auto link = store_.deepLinkURL()) QDesktopServices::openUrl(*link);
}

}  // namespace quillex::widgets
