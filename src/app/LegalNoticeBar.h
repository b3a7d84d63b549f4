#pragma once
// The research-only notice along the bottom of the dashboard: a shield icon, the notice text
// (wrapping, plain text) and, when a reader is given, a "Full disclosure" link.
#include <QWidget>
#include <functional>

class QLabel;

namespace quillex::widgets {
class LinkButton;
}

namespace quillex::app {

class LegalNoticeBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHorizontalPadding = 14;
    static constexpr int kVerticalPadding = 8;
    static constexpr int kSpacing = 10;
    static constexpr int kMinimumGap = 8;
    static constexpr qreal kFillOpacity = 0.04;

    // Without onReadFull the bar has no link.
    explicit LegalNoticeBar(const QString& text, std::function<void()> onReadFull = {},
                            QWidget* parent = nullptr);

    QLabel* textLabel() const { return text_; }
    QLabel* iconLabel() const { return icon_; }
    // nullptr when the bar has no reader.
    widgets::LinkButton* readFullButton() const { return readFull_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshIcon();

    QLabel* icon_;
    QLabel* text_;
    widgets::LinkButton* readFull_ = nullptr;
    std::function<void()> onReadFull_;
};

}  // namespace quillex::app
