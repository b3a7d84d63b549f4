/*
 * Shows a notice strip: a tinted shield icon, wrapping text and, when a callback was given, a link
 * that runs it. The constructor builds the row and ends with refreshIcon, which changeEvent calls
 * again when the palette or the application font changes. The background needs no such step, as
 * each paint takes its colour from the current palette.
 */
#include "app/LegalNoticeBar.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

#include "widgets/Buttons.h"
#include "widgets/FontRoles.h"
#include "widgets/StyledLabel.h"
#include "widgets/SymbolIcon.h"
#include "widgets/Theme.h"

namespace quillex::app {

using widgets::FontRole;
using widgets::Theme;

LegalNoticeBar::LegalNoticeBar(const QString& text, std::function<void()> onReadFull,
                               QWidget* parent)
    : QWidget(parent), onReadFull_(std::move(onReadFull)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kHorizontalPadding, kVerticalPadding, kHorizontalPadding,
                               kVerticalPadding);
    layout->setSpacing(kSpacing);

    icon_ = new QLabel;
    icon_->setObjectName(QStringLiteral("noticeIcon"));
    auto* label = new widgets::StyledLabel(text, FontRole::caption2, widgets::TextStyle::secondary);
    label->setObjectName(QStringLiteral("noticeText"));
    label->setWordWrap(true);
    text_ = label;
    layout->addWidget(icon_, 0, Qt::AlignTop);
    // The text takes the free width, so it wraps only when the bar is narrow; the gap keeps
    // it off the link.
    layout->addWidget(text_, 1, Qt::AlignTop);
    // Without a callback the link is left out altogether, since calling an empty std::function
    // would throw.
    if (onReadFull_) {
        layout->addSpacing(kMinimumGap);
        readFull_ = new widgets::LinkButton(QStringLiteral("Full disclosure"), FontRole::caption2);
        readFull_->setObjectName(QStringLiteral("readFullButton"));
        connect(readFull_, &QPushButton::clicked, this, [this] { onReadFull_(); });
        layout->addWidget(readFull_, 0, Qt::AlignTop);
    }
    refreshIcon();
}

void LegalNoticeBar::refreshIcon() {
    // Sized like the caption text beside it, in the secondary colour.
    const int side = QFontMetrics(widgets::roleFont(FontRole::caption)).height();
    // The ratio goes to the pixmap only; the label's fixed size below stays in logical pixels.
    const qreal ratio = devicePixelRatioF();
    icon_->setPixmap(
        widgets::tintedPixmap(widgets::symbolIcon(QStringLiteral("exclamationmark.shield")),
                              QSize(side, side), Theme::secondary(palette()), ratio));
    icon_->setFixedSize(side, side);
}

void LegalNoticeBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::fill(palette(), kFillOpacity));
}

void LegalNoticeBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The pixmap has the secondary colour and the font-derived size baked in, so a change to
    // either source needs a new one.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationFontChange)
        refreshIcon();
}

}  // namespace quillex::app
