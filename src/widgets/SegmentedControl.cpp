/*
 * Draws a row of checkable buttons on a rounded track and keeps their checked states in line with
 * one selected id. selectedId_ is the truth and the buttons follow it: setSelectedId writes the id
 * and then sets every button. A click first restores that state and then emits activated, so the
 * selection moves when the owner calls setSelectedId. Segments must be added before they can be
 * selected, since an id without a button is stored as kNoSegment.
 */
#include "widgets/SegmentedControl.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "widgets/FontRoles.h"
#include "widgets/Theme.h"

namespace quillex::widgets {
namespace {

// One segment: the selected one on a raised fill, the others flat on the track.
class SegmentButton final : public QPushButton {
public:
    SegmentButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
        setCheckable(true);
        // Inside a dialog, an auto-default button could take the Enter key meant for the dialog's
        // own default button.
        setAutoDefault(false);
        // Tab reaches a segment but a click does not move the focus to it, so clicking with the
        // mouse does not bring up the focus ring.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
    }

    void setPadding(int padding) {
        padding_ = padding;
        updateGeometry();
    }

    // padding_ counts both sides together. A text 40 wide with the default 24 gives a hint of 64,
    // and a minimum of 48 because the minimum keeps at most 8 of the padding.
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        return {fm.horizontalAdvance(text()) + padding_, std::max(24, fm.height() + 8)};
    }
    // Never narrower than the whole text with a little room: a bar too long for its place
    // scrolls (SideScrollRow) rather than letting labels touch.
    QSize minimumSizeHint() const override {
        const QFontMetrics fm(font());
        return {std::max(24, fm.horizontalAdvance(text()) + std::min(padding_, kMinimumPadding)),
                sizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette& pal = palette();
        // The inset leaves a strip of track visible around the raised fill and keeps the outline
        // and focus ring inside the button.
        const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
        if (isChecked()) {
            p.setPen(QPen(Theme::fill(pal, 0.12), 1));
            // Disabled, the choice still shows: a paler raised fill.
            p.setBrush(isEnabled() ? pal.color(QPalette::Base)
                                   : Theme::withOpacity(pal.color(QPalette::Base), 0.55));
            p.drawRoundedRect(r, 5, 5);
        } else if (underMouse() && isEnabled()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::fill(pal, 0.06));
            p.drawRoundedRect(r, 5, 5);
        }
        p.setPen(isEnabled() ? Theme::primary(pal) : Theme::tertiary(pal));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
        // Drawn last so the ring lies over the fill, whether or not the segment is checked.
        if (hasFocus()) {
            p.setPen(QPen(Theme::accent(), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r, 5, 5);
        }
    }

private:
    static constexpr int kMinimumPadding = 8;
    int padding_ = 24;
};

// The rounded track behind the segments.
class Track final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::fill(palette(), isEnabled() ? 0.08 : 0.04));
        p.drawRoundedRect(QRectF(rect()), 7, 7);
    }
};

}  // namespace

SegmentedControl::SegmentedControl(QWidget* parent)
    : QWidget(parent), title_(new QLabel(this)), track_(new Track(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    title_->setTextFormat(Qt::PlainText);
    title_->hide();
    row->addWidget(title_);
    auto* segmentsRow = new QHBoxLayout(track_);
    segmentsRow->setContentsMargins(0, 0, 0, 0);
    segmentsRow->setSpacing(0);
    // The track takes all the spare width, and inside it the segments share that width through
    // their own equal stretch.
    row->addWidget(track_, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SegmentedControl::setTitle(const QString& title) {
    title_->setText(title);
    // The layout skips a hidden label together with its spacing, so an untitled control starts at
    // its left edge.
    title_->setVisible(!title.isEmpty());
}

QString SegmentedControl::title() const {
    return title_->text();
}

void SegmentedControl::addSegment(int id, const QString& text) {
    auto* button = new SegmentButton(text, track_);
    button->setPadding(segmentPadding_);
    button->setChecked(id == selectedId_);
    // The cast holds because the constructor gave the track a QHBoxLayout.
    static_cast<QHBoxLayout*>(track_->layout())->addWidget(button, 1);
    segments_.push_back({id, button});
    // Qt emits clicked for a click but not for setChecked, so setSelectedId can set the buttons
    // without coming back here.
    connect(button, &QPushButton::clicked, this, [this, id] {
        // The click toggled the button on its own: put every segment back to the selection
        // before the owner decides, so a refused choice does not stay checked.
        setSelectedId(selectedId_);
        Q_EMIT activated(id);
    });
}

void SegmentedControl::setSegmentPadding(int padding) {
    segmentPadding_ = padding;
    // Each stored button was created as a SegmentButton in addSegment, which makes this cast
    // valid.
    for (const Segment& s : segments_) static_cast<SegmentButton*>(s.button)->setPadding(padding);
}

QString SegmentedControl::segmentText(int id) const {
    const QPushButton* button = segmentButton(id);
    return button ? button->text() : QString();
}

QPushButton* SegmentedControl::segmentButton(int id) const {
    // The first match wins, so ids should be unique: with a duplicate, setSelectedId would check
    // both buttons.
    for (const Segment& s : segments_)
        if (s.id == id) return s.button;
    return nullptr;
}

void SegmentedControl::setSelectedId(int id) {
    selectedId_ = segmentButton(id) ? id : kNoSegment;
    for (const Segment& s : segments_) s.button->setChecked(s.id == selectedId_);
}

void SegmentedControl::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) update();
}

}  // namespace quillex::widgets
