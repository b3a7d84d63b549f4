#pragma once
// A titled group whose content shows only while it is expanded, opened and closed by clicking
// its title (a turning chevron). The expansion is held by the section itself, or by its owner:
// with an accessor pair installed, a click calls the setter and the section then shows what
// the getter returns (the owner keeps the state while the section is hidden or rebuilt).
#include <QString>
#include <QWidget>
#include <functional>

class QToolButton;
class QVBoxLayout;

namespace quillex::widgets {

class DisclosureSection : public QWidget {
    Q_OBJECT

public:
    explicit DisclosureSection(const QString& title, QWidget* parent = nullptr);

    // The content (owned from now on); shown under the title while expanded.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    QToolButton* titleButton() const { return header_; }

    // The owner holds the expansion from now on; the section shows get() at once.
    void setExpansionAccessors(std::function<bool()> get, std::function<void(bool)> set);
    // Programmatic; emits nothing. With accessors installed, shows get() instead.
    void setExpanded(bool expanded);
    bool isExpanded() const { return expanded_; }
    // Shows the owner's state again (after the owner changed it in code).
    void sync();

Q_SIGNALS:
    // The user opened or closed the section.
    void expansionToggled(bool expanded);

private:
    void present(bool expanded);

    QToolButton* header_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    std::function<bool()> get_;
    std::function<void(bool)> set_;
    bool expanded_ = false;
};

}  // namespace quillex::widgets
