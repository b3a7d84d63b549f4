#pragma once
// One card of the settings sheet's Trading tab: a headline label with the section's symbol,
// then the section's content, padded 12 on a faint fill with a faint 1-pixel outline and 8-pixel
// corners. A card without content yet stays a titled empty card.
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace quillex::editors {

class SectionCard : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPadding = 12;
    static constexpr int kSpacing = 10;
    static constexpr qreal kCornerRadius = 8;
    static constexpr qreal kFillOpacity = 0.04;
    static constexpr qreal kBorderOpacity = 0.1;

    SectionCard(const QString& title, const QString& symbol, QWidget* parent = nullptr);

    QString title() const { return title_; }
    // Puts the content under the title (the card owns it).
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

}  // namespace quillex::editors
