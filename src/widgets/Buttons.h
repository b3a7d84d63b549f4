#pragma once
// The two button looks of the views. TintedButton: a filled rounded button in a tint colour
// with a white title (and optionally a symbol icon), 28 high, with hover, pressed, disabled,
// focus and destructive looks. LinkButton: flat text in the accent colour with a pointing
// hand. Both are QPushButtons, so clicks, shortcuts and accessibility work as usual; a "&"
// in a title is written "&&".
#include <QColor>
#include <QPixmap>
#include <QPushButton>

#include "widgets/FontRoles.h"

namespace quillex::widgets {

class TintedButton : public QPushButton {
    Q_OBJECT

public:
    static constexpr int kHeight = 28;
    static constexpr qreal kCornerRadius = 6;
    static constexpr int kHorizontalPadding = 12;
    static constexpr int kIconSize = 16;
    static constexpr int kIconSpacing = 6;

    TintedButton(const QString& title, const QColor& tint, QWidget* parent = nullptr);

    void setTint(const QColor& tint);
    QColor tint() const { return tint_; }
    // A destructive action (Cancel a run, Decline): red whatever the tint.
    void setDestructive(bool destructive);
    bool isDestructive() const { return destructive_; }
    // The icon by symbol name (see symbolIcon); an empty name removes it.
    void setSymbol(const QString& name);
    // Icon only: the title stays as the accessible name and tooltip fallback.
    void setIconOnly(bool iconOnly);
    bool isIconOnly() const { return iconOnly_; }
    // Unavailable for now (its action is running): looks disabled and ignores presses, but
    // stays enabled so a focused button keeps the focus. Disabling it would hand the focus to
    // the next widget, which a scroll area then scrolls into view.
    void setUnavailable(bool unavailable);
    bool isUnavailable() const { return unavailable_; }

    // The fill and title colours of the current state (what paintEvent draws).
    QColor currentFill() const;
    QColor currentTitleColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString displayTitle() const;
    const QPixmap& iconPixmap(const QColor& color);
    bool looksEnabled() const { return isEnabled() && !unavailable_; }

    QColor tint_;
    bool destructive_ = false;
    bool iconOnly_ = false;
    bool unavailable_ = false;
    QPixmap iconCache_;
    QRgb iconCacheColor_ = 0;
    qreal iconCacheRatio_ = 0;
    qint64 iconCacheKey_ = 0;
};

class LinkButton : public QPushButton {
    Q_OBJECT

public:
    LinkButton(const QString& title, FontRole role = FontRole::body, QWidget* parent = nullptr);

    void setFontRole(FontRole role);
    QColor currentTextColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    FontRole role_;
};

}  // namespace quillex::widgets
