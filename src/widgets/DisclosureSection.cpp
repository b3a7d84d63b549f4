/*
 * Shows or hides a content widget under a clickable title. User clicks, code and the owner's
 * accessors all end in present, the one place that changes the stored state, the arrow and the
 * content's visibility together.
 */
#include "widgets/DisclosureSection.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace quillex::widgets {

DisclosureSection::DisclosureSection(const QString& title, QWidget* parent)
    : QWidget(parent), header_(new QToolButton(this)), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    header_->setText(title);
    header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header_->setAutoRaise(true);
    header_->setArrowType(Qt::RightArrow);
    header_->setCursor(Qt::PointingHandCursor);
    column_->addWidget(header_, 0, Qt::AlignLeft);
    connect(header_, &QToolButton::clicked, this, [this] {
        const bool wanted = !expanded_;
        if (set_) {
            set_(wanted);
            // Reads the state back instead of assuming the wanted one, so an owner may refuse the
            // change. A setter therefore needs a getter installed with it.
            present(get_());
        } else {
            present(wanted);
        }
        Q_EMIT expansionToggled(expanded_);
    });
}

void DisclosureSection::setContent(QWidget* content) {
    if (content_) content_->deleteLater();
    content_ = content;
    if (!content_) return;
    content_->setParent(this);
    column_->addWidget(content_);
    content_->setVisible(expanded_);
}

void DisclosureSection::setExpansionAccessors(std::function<bool()> get,
                                              std::function<void(bool)> set) {
    get_ = std::move(get);
    set_ = std::move(set);
    sync();
}

void DisclosureSection::setExpanded(bool expanded) {
    present(get_ ? get_() : expanded);
}

void DisclosureSection::sync() {
    if (get_) present(get_());
}

void DisclosureSection::present(bool expanded) {
    expanded_ = expanded;
    header_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    // Asks for visibility relative to this section: plain isVisible is false whenever the section
    // itself is hidden, whatever the content's own setting.
    if (content_ && content_->isVisibleTo(this) != expanded) content_->setVisible(expanded);
}

}  // namespace quillex::widgets
