#pragma once
// A selectable tile of the settings sheet's Strategy section: a symbol, a title (with an
// optional beta badge) and a wrapping subtitle, on the accent tint with an accent outline while
// selected and on a faint outline otherwise. A plain button: a click runs its action whether or
// not it is selected; the owner sets the selection from its model.
#include <QAbstractButton>
#include <QString>

namespace quillex::widgets {
class BetaBadge;
class StyledLabel;
}  // namespace quillex::widgets

namespace quillex::editors {

class ChoiceTile : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kMinimumHeight = 52;
    static constexpr qreal kCornerRadius = 6;
    static constexpr qreal kSelectedFillOpacity = 0.12;
    static constexpr qreal kSelectedBorderOpacity = 0.55;
    static constexpr qreal kBorderOpacity = 0.14;

    ChoiceTile(const QString& symbol, const QString& title, bool betaBadge, const QString& subtitle,
               QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    bool hasBetaBadge() const { return hasBadge_; }
    widgets::BetaBadge* betaBadge() const { return badge_; }
    QString title() const;
    QString subtitle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    widgets::StyledLabel* title_;
    widgets::StyledLabel* subtitle_;
    widgets::BetaBadge* badge_ = nullptr;
    bool hasBadge_;
    bool selected_ = false;
};

}  // namespace quillex::editors
