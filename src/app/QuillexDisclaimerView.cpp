/*
 * Shows the risk disclosure in one of two forms chosen by reviewOnly_: a gate with two checkboxes
 * and Decline and Accept buttons, or a read-only review with a single Done button. The constructor
 * stacks heading, scrolling sections, acknowledgements (gate only) and button bar. Ticking a box
 * leads to refreshAcceptButton(), which enables Accept only while both are ticked. Keyboard
 * shortcuts click the same buttons, so keys and mouse share one path. Accepting only calls the
 * store; whoever listens to the store's signal replaces the view.
 */
#include "app/QuillexDisclaimerView.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/QuillexDisclaimerCopy.h"
#include "app/QuillexDisclaimerStore.h"
#include "widgets/Buttons.h"
#include "widgets/Divider.h"
#include "widgets/FontRoles.h"
#include "widgets/StyledLabel.h"
#include "widgets/Theme.h"

namespace quillex::app {

using widgets::FontRole;
using widgets::StyledLabel;
using widgets::TextStyle;
using widgets::Theme;

namespace {

constexpr int kHeadingSpacing = 6;
constexpr int kHeadingVertical = 20;
// Used by the heading, acknowledgements and button bar; kSectionsPadding has the same 28, so the
// section text starts at the same inset as the rows below it.
constexpr int kSidePadding = 28;
constexpr int kSectionsPadding = 28;
constexpr int kSectionsSpacing = 18;
// Smaller than the 18 between sections, so a title reads as belonging to the body under it.
constexpr int kSectionSpacing = 6;
constexpr int kBarVertical = 14;
constexpr int kAcknowledgementSpacing = 10;
constexpr int kBoxToTextSpacing = 6;

const char* const kResearchText =
    "I understand Quillex is a historical research tool and does not place live or paper "
    "brokerage orders.";
const char* const kHypotheticalText =
    "I understand backtest results are hypothetical and are not a promise of future "
    "performance.";

// A wrapping label that toggles its checkbox when clicked (a QCheckBox's own text does not
// wrap).
class ToggleLabel : public StyledLabel {
public:
    ToggleLabel(const QString& text, QCheckBox* box)
        : StyledLabel(text, FontRole::callout), box_(box) {
        setWordWrap(true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Qt sends the release to the widget that was pressed, even when the pointer has left it,
        // so the position is checked: pressing and then dragging off the label cancels the toggle.
        // click() goes through the checkbox itself, so its toggled signal fires as for a direct
        // click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            box_->click();
        StyledLabel::mouseReleaseEvent(event);
    }

private:
    QCheckBox* box_;
};

// The button bar's background: the window colour a shade towards the text.
class BarBackground : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The colour is derived from the palette at each paint, so nothing cached goes stale when
        // the palette changes.
        painter.fillRect(rect(), Theme::barMaterial(palette()));
    }
};

// Puts a text-less checkbox beside a wrapping label. The layout makes both children of the row, so
// the caller's box is owned by the row from here on.
QWidget* acknowledgementRow(const QString& text, QCheckBox* box) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kBoxToTextSpacing);
    // The box has no text of its own, so without this a screen reader would have no name to
    // announce for it.
    box->setAccessibleName(text);
    // Keeps the box level with the first line when the text wraps to several.
    layout->addWidget(box, 0, Qt::AlignTop);
    layout->addWidget(new ToggleLabel(text, box), 1);
    return row;
}

}  // namespace

// The store is held by reference and must outlive the view. onDone is used only by the review
// form's Done button, and the quit action only by the gate's Decline button.
QuillexDisclaimerView::QuillexDisclaimerView(QuillexDisclaimerStore& store, bool reviewOnly,
                                             std::function<void()> onDone, QWidget* parent)
    : QWidget(parent),
      store_(store),
      reviewOnly_(reviewOnly),
      onDone_(std::move(onDone)),
      quit_([] { QCoreApplication::quit(); }) {
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeading());
    layout->addWidget(new widgets::Divider);
    // The only stretch in the column: extra height goes to the scrolling text, while the heading
    // and the bars keep their natural height.
    layout->addWidget(makeSections(), 1);
    layout->addWidget(new widgets::Divider);
    if (!reviewOnly_) layout->addWidget(makeAcknowledgements());
    layout->addWidget(makeButtonBar());

    // Return and Escape belong to the view: QPushButton's default button works only inside a
    // QDialog, and the gate is the window's content.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        // The key acts only while the focus is on this view or one of its children, so it does not
        // fire for other parts of the same window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &QuillexDisclaimerView::pressDefault);
    }
    // In review mode the view claims no Escape, which leaves the key to whatever hosts it.
    if (!reviewOnly_) {
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        escape->setContext(Qt::WidgetWithChildrenShortcut);
        connect(escape, &QShortcut::activated, this, &QuillexDisclaimerView::pressCancel);
    }
}

// May be called after construction, since the Decline handler reads quit_ at click time. An empty
// function makes Decline do nothing.
void QuillexDisclaimerView::setQuitAction(std::function<void()> quit) {
    quit_ = std::move(quit);
}

bool QuillexDisclaimerView::understandsResearch() const {
    // The null test covers review mode, where makeAcknowledgements() is not called and there is no
    // box to ask.
    return researchBox_ != nullptr && researchBox_->isChecked();
}

bool QuillexDisclaimerView::understandsHypothetical() const {
    return hypotheticalBox_ != nullptr && hypotheticalBox_->isChecked();
}

QWidget* QuillexDisclaimerView::makeHeading() {
    auto* heading = new QWidget;
    auto* layout = new QVBoxLayout(heading);
    layout->setContentsMargins(kSidePadding, kHeadingVertical, kSidePadding, kHeadingVertical);
    layout->setSpacing(kHeadingSpacing);

    auto* title = new StyledLabel(QStringLiteral("Quillex"), FontRole::largeTitle);
    // Replaces the role's font with a bold one of the same role, so it has to follow the
    // constructor.
    title->setFont(widgets::roleFont(FontRole::largeTitle, QFont::Bold));
    title->setObjectName(QStringLiteral("headingTitle"));
    auto* subtitle = new StyledLabel(
        reviewOnly_ ? QStringLiteral("Risk disclosure") : QStringLiteral("Before you begin"),
        FontRole::title3);
    subtitle->setFont(widgets::roleFont(FontRole::title3, QFont::DemiBold));
    subtitle->setObjectName(QStringLiteral("headingSubtitle"));
    auto* note = new StyledLabel(
        reviewOnly_ ? QStringLiteral("Full disclosure (version %1).").arg(disclaimerVersion)
                    : QStringLiteral("Please read this short note once. It takes about a minute."),
        FontRole::subheadline, TextStyle::secondary);
    note->setObjectName(QStringLiteral("headingNote"));
    for (auto* label : {title, subtitle, note}) {
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    return heading;
}

QScrollArea* QuillexDisclaimerView::makeSections() {
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("sectionColumn"));
    column->setMaximumWidth(kColumnMaxWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(kSectionsPadding, kSectionsPadding, kSectionsPadding,
                               kSectionsPadding);
    layout->setSpacing(kSectionsSpacing);
    for (const auto& section : QuillexDisclaimerCopy::sections()) {
        auto* entry = new QWidget;
        auto* entryLayout = new QVBoxLayout(entry);
        entryLayout->setContentsMargins(0, 0, 0, 0);
        entryLayout->setSpacing(kSectionSpacing);
        auto* title = new StyledLabel(section.title, FontRole::headline);
        title->setObjectName(QStringLiteral("sectionTitle"));
        title->setWordWrap(true);
        auto* body = new StyledLabel(section.body, FontRole::body);
        body->setObjectName(QStringLiteral("sectionBody"));
        body->setWordWrap(true);
        entryLayout->addWidget(title);
        entryLayout->addWidget(body);
        layout->addWidget(entry);
    }
    layout->addStretch(1);

    // The column keeps to the leading edge however wide the window is.
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The column takes all the width up to kColumnMaxWidth; the zero stretch after it receives
    // only what is left beyond that.
    row->addWidget(column, 1);
    row->addStretch(0);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("sectionScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The content is resized to the viewport's width and its labels wrap, so sideways scrolling is
    // not offered. The vertical bar is always present, so the wrapping width does not jump when
    // the text starts to overflow.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidget(content);
    // Lets the view's own window colour show through. This must come after setWidget(), which
    // switches the content's background fill on.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

QWidget* QuillexDisclaimerView::makeAcknowledgements() {
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("acknowledgements"));
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(kSidePadding, kBarVertical, kSidePadding, kBarVertical);
    layout->setSpacing(kAcknowledgementSpacing);
    researchBox_ = new QCheckBox;
    researchBox_->setObjectName(QStringLiteral("researchCheckBox"));
    hypotheticalBox_ = new QCheckBox;
    hypotheticalBox_->setObjectName(QStringLiteral("hypotheticalCheckBox"));
    layout->addWidget(acknowledgementRow(QString::fromUtf8(kResearchText), researchBox_));
    layout->addWidget(acknowledgementRow(QString::fromUtf8(kHypotheticalText), hypotheticalBox_));
    // toggled also fires on unticking, so clearing either box disables Accept again.
    for (auto* box : {researchBox_, hypotheticalBox_})
        connect(box, &QCheckBox::toggled, this, &QuillexDisclaimerView::refreshAcceptButton);
    return block;
}

QWidget* QuillexDisclaimerView::makeButtonBar() {
    auto* bar = new BarBackground;
    bar->setObjectName(QStringLiteral("buttonBar"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(kSidePadding, kBarVertical, kSidePadding, kBarVertical);
    // The review bar returns early: it creates neither Decline nor Accept, which is why the
    // methods below test their buttons for null.
    if (reviewOnly_) {
        layout->addStretch(1);
        doneButton_ = new widgets::TintedButton(QStringLiteral("Done"), Theme::green());
        doneButton_->setObjectName(QStringLiteral("doneButton"));
        connect(doneButton_, &QPushButton::clicked, this, [this] {
            if (onDone_) onDone_();
        });
        layout->addWidget(doneButton_);
        return bar;
    }
    // A single & in button text marks a keyboard mnemonic; the doubled one shows as a plain &.
    declineButton_ = new widgets::TintedButton(QStringLiteral("Decline && Quit"), Theme::red());
    declineButton_->setObjectName(QStringLiteral("declineButton"));
    connect(declineButton_, &QPushButton::clicked, this, [this] {
        if (quit_) quit_();
    });
    acceptButton_ = new widgets::TintedButton(QStringLiteral("Accept && Continue"), Theme::green());
    acceptButton_->setObjectName(QStringLiteral("acceptButton"));
    // The application answers the store's signal by swapping the window's content while this click
    // is still being handled, and deletes the old view later, from the event loop.
    connect(acceptButton_, &QPushButton::clicked, this, [this] { store_.accept(); });
    layout->addWidget(declineButton_);
    layout->addStretch(1);
    layout->addWidget(acceptButton_);
    // Both boxes start unticked, so this leaves Accept disabled from the first showing.
    refreshAcceptButton();
    return bar;
}

void QuillexDisclaimerView::refreshAcceptButton() {
    // The boxes are connected before the button bar is built, so a refresh has to cope with there
    // being no button yet.
    if (acceptButton_ != nullptr)
        acceptButton_->setEnabled(understandsResearch() && understandsHypothetical());
}

void QuillexDisclaimerView::pressDefault() {
    // Return means Done in the review and Accept in the gate. With only one box ticked Accept is
    // disabled, so the key does nothing and cannot bypass the acknowledgements.
    QPushButton* button = reviewOnly_ ? doneButton_ : acceptButton_;
    if (button != nullptr && button->isEnabled()) button->click();
}

void QuillexDisclaimerView::pressCancel() {
    // Escape takes the Decline path and so runs quit_; it needs no box ticked.
    if (declineButton_ != nullptr && declineButton_->isEnabled()) declineButton_->click();
}

}  // namespace quillex::app
