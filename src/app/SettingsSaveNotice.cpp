#include "app/SettingsSaveNotice.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "settings/SettingsSaveStatus.h"
#include "widgets/Divider.h"
#include "widgets/FontRoles.h"
#include "widgets/StyledLabel.h"
#include "widgets/SymbolIcon.h"
#include "widgets/Theme.h"

namespace quillex::app {

using widgets::FontRole;
using widgets::Theme;

namespace {

constexpr int kHorizontalPadding = 14;
constexpr int kVerticalPadding = 8;
constexpr qreal kTintOpacity = 0.12;

// The row itself, on a faint orange so it stands apart from the starter notice.
class TintedRow final : public QWidget {
public:
    TintedRow() { setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Theme::withOpacity(Theme::orange(), kTintOpacity));
    }
};

}  // namespace

QString settingsSaveNoticeText(const QString& folder, const QString& reason) {
    return QStringLiteral("Settings can't be saved: %1 %2. Your changes apply until you quit; "
                          "each change tries to save them again.")
        .arg(folder, reason);
}

SettingsSaveNotice::SettingsSaveNotice(settings::SettingsSaveStatus& status, QWidget* parent)
    : QWidget(parent), status_(status) {
    setObjectName(QStringLiteral("settingsSaveNotice"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new TintedRow;
    column->addWidget(row);
    column->addWidget(new widgets::Divider);

    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(kHorizontalPadding, kVerticalPadding, kHorizontalPadding,
                               kVerticalPadding);
    layout->setSpacing(10);
    const int side = QFontMetrics(widgets::roleFont(FontRole::caption)).height();
    auto* icon = new QLabel;
    icon->setPixmap(widgets::tintedPixmap(widgets::symbolIcon(QStringLiteral("internaldrive")),
                                          QSize(side, side), Theme::orange(),
                                          devicePixelRatioF()));
    icon->setFixedSize(side, side);
    layout->addWidget(icon, 0, Qt::AlignTop);
    // The folder is outside text: StyledLabel shows it as plain text.
    text_ = new widgets::StyledLabel(QString(), FontRole::caption);
    text_->setObjectName(QStringLiteral("settingsSaveNoticeText"));
    text_->setWordWrap(true);
    layout->addWidget(text_, 1, Qt::AlignTop);

    connect(&status_, &settings::SettingsSaveStatus::changed, this, [this] { refresh(); });
    refresh();
}

void SettingsSaveNotice::refresh() {
    if (status_.failing()) text_->setText(settingsSaveNoticeText(status_.folder(), status_.reason()));
    setVisible(status_.failing());
}

}  // namespace quillex::app
