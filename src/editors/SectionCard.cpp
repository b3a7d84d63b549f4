/*
 * Builds a titled card whose column holds a header row and, once setContent is called, one content
 * widget below it; paintEvent draws the rounded background from the current palette.
 */
#include "editors/SectionCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "widgets/FontRoles.h"
#include "widgets/StyledLabel.h"
#include "widgets/SymbolLabel.h"
#include "widgets/Theme.h"

namespace quillex::editors {

using widgets::Theme;

SectionCard::SectionCard(const QString& title, const QString& symbol, QWidget* parent)
    : QWidget(parent), title_(title), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column_->setSpacing(kSpacing);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* titleLabel = new widgets::StyledLabel(title, widgets::FontRole::headline);
    // The symbol takes the height of the title's font, so both follow the headline role together.
    const int iconSize = QFontMetrics(titleLabel->font()).height();
    auto* icon = new widgets::SymbolLabel(symbol, iconSize, widgets::SymbolLabel::primaryInk());
    header->addWidget(icon);
    header->addWidget(titleLabel);
    header->addStretch(1);
    column_->addLayout(header);
    // Maximum keeps the card from growing taller than its size hint when the sheet has spare
    // height.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void SectionCard::setContent(QWidget* content) {
    // The old content is deleted later, from the event loop; passing null leaves only the header.
    if (content_) content_->deleteLater();
    content_ = content;
    if (content_) column_->addWidget(content_);
}

void SectionCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-pixel outline on whole pixels and keeps it inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Theme::fill(palette(), kBorderOpacity), 1));
    p.setBrush(Theme::fill(palette(), kFillOpacity));
    p.drawRoundedRect(r, kCornerRadius, kCornerRadius);
}

}  // namespace quillex::editors
