#pragma once
// The dashboard row that says the settings cannot be saved: a drive icon and "Settings can't
// be saved: <folder> is read-only. …" on an orange tint, with a divider under it. Shown while
// the settings save status reports a failing write, hidden once a write succeeds; and for the
// whole session when the settings file or the live activity file was set aside at start-up
// instead of being read.
#include <QWidget>

class QLabel;

namespace quillex::settings {
class SettingsSaveStatus;
}
namespace quillex::widgets {
class StyledLabel;
}

namespace quillex::app {

// "Settings can't be saved: <folder> <reason>. Your changes apply until you quit; each change
// tries to save them again."
QString settingsSaveNoticeText(const QString& folder, const QString& reason);
// "Settings couldn't be read: <file> <reason>. It was set aside as <name>, and the default
// settings are in use."
QString settingsSetAsideNoticeText(const QString& file, const QString& reason,
                                   const QString& asideName);

// "The live activity couldn't be read: <file> <reason>. It was set aside as <name>, and the
// live activity starts empty."
QString activitySetAsideNoticeText(const QString& file, const QString& reason,
                                   const QString& asideName);

class SettingsSaveNotice final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsSaveNotice(settings::SettingsSaveStatus& status, QWidget* parent = nullptr);

    widgets::StyledLabel& textLabel() const { return *text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    settings::SettingsSaveStatus& status_;
    QWidget* row_ = nullptr;
    widgets::StyledLabel* text_ = nullptr;
};

}  // namespace quillex::app
