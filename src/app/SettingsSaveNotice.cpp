/*
 * Builds the sentences for settings that cannot be saved and for files set aside, and shows them
 * in one tinted row. The three text functions only fill templates. The widget holds a reference to
 * the save status, which has to outlive it, and rebuilds its text from that status at construction
 * and on each change signal. Its visibility follows from whether any sentence came out, so no
 * separate shown flag is kept.
 */
#include "app/SettingsSaveNotice.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStringList>
#include <QVBoxLayout>

#include "app/LegalNoticeBar.h"
#include "settings/SettingsSaveStatus.h"
#include "widgets/Divider.h"
#include "widgets/FontRoles.h"
#include "widgets/StyledLabel.h"
#include "widgets/SymbolIcon.h"
#include "widgets/Theme.h"

namespace quillex::app {

using widgets::FontRole;
using widgets::Theme;

QString settingsSaveNoticeText(const QString& folder, const QString& reason) {
    // Both values go into a single arg call, which replaces the markers in one pass: a folder
    // whose name contains "%2" is shown as it is. Chained calls would put the reason into that
    // name.
    return QStringLiteral(
               "Settings can't be saved: %1 %2. Your changes apply until you quit; "
               "each change tries to save them again.")
        .arg(folder, reason);
}

QString settingsSetAsideNoticeText(const QString& file, const QString& reason,
                                   const QString& asideName) {
    return QStringLiteral(
               "Settings couldn't be read: %1 %2. It was set aside as %3, and the default "
               "settings are in use.")
        .arg(file, reason, asideName);
}

QString activitySetAsideNoticeText(const QString& file, const QString& reason,
                                   const QString& asideName) {
    return QStringLiteral(
               "The live activity couldn't be read: %1 %2. It was set aside as %3, and the live "
               "activity starts empty.")
        .arg(file, reason, asideName);
}

SettingsSaveNotice::SettingsSaveNotice(settings::SettingsSaveStatus& status, QWidget* parent)
    : QWidget(parent), status_(status) {
    setObjectName(QStringLiteral("settingsSaveNotice"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The row is a widget of its own, apart from the divider, because paintEvent takes its
    // geometry as the area to tint.
    row_ = new QWidget;
    row_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(row_);
    column->addWidget(new widgets::Divider);

    // Laid out like the research notice along the bottom.
    auto* layout = new QHBoxLayout(row_);
    layout->setContentsMargins(LegalNoticeBar::kHorizontalPadding, LegalNoticeBar::kVerticalPadding,
                               LegalNoticeBar::kHorizontalPadding,
                               LegalNoticeBar::kVerticalPadding);
    layout->setSpacing(LegalNoticeBar::kSpacing);
    // The icon is a square as high as one line of caption text. With both items aligned to the
    // top, it stays beside the first line when the text wraps.
    const int side = QFontMetrics(widgets::roleFont(FontRole::caption)).height();
    auto* icon = new QLabel;
    icon->setPixmap(widgets::tintedPixmap(widgets::symbolIcon(QStringLiteral("internaldrive")),
                                          QSize(side, side), Theme::orange(), devicePixelRatioF()));
    icon->setFixedSize(side, side);
    layout->addWidget(icon, 0, Qt::AlignTop);
    // The folder is outside text: StyledLabel shows it as plain text.
    text_ = new widgets::StyledLabel(QString(), FontRole::caption);
    text_->setObjectName(QStringLiteral("settingsSaveNoticeText"));
    text_->setWordWrap(true);
    layout->addWidget(text_, 1, Qt::AlignTop);

    // The status may already hold a problem from before this widget existed, and no signal would
    // follow for it, hence the direct refresh after connecting.
    connect(&status_, &settings::SettingsSaveStatus::changed, this, [this] { refresh(); });
    refresh();
}

void SettingsSaveNotice::paintEvent(QPaintEvent*) {
    // A faint orange under the row, so it stands apart from the starter notice.
    QPainter(this).fillRect(row_->geometry(), Theme::withOpacity(Theme::orange(), 0.12));
}

// The conditions are independent, so one to three sentences can show together, joined by spaces in
// this fixed order: failing save, settings file, activity file.
void SettingsSaveNotice::refresh() {
    QStringList sentences;
    if (status_.failing()) sentences << settingsSaveNoticeText(status_.folder(), status_.reason());
    if (status_.setAside())
        sentences << settingsSetAsideNoticeText(status_.setAsideFile(), status_.setAsideReason(),
                                                status_.setAsideName());
    if (const auto& activity = status_.activitySetAside())
        sentences << activitySetAsideNoticeText(activity->file, activity->reason, activity->name);
    // With nothing to say the old text stays in the label, unseen, since the next line hides the
    // whole notice.
    if (!sentences.isEmpty()) text_->setText(sentences.join(QLatin1Char(' ')));
    setVisible(!sentences.isEmpty());
}

}  // namespace quillex::app
