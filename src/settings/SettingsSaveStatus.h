#pragma once
// Whether the user defaults reach the disk, for the window's notice bar: the folder and the
// reason while writes fail ("is read-only"), nothing once a write succeeds again; and, for the
// whole session, the settings file that was set aside at start-up instead of being read, and
// likewise the live activity file (told by start-up, which owns the activity store). Follows
// one defaults store; the store reports on the writing thread, this object on the main thread.
#include <QObject>
#include <QString>
#include <optional>

namespace quillex::platform {
class DefaultsStore;
struct SetAsideFile;
}  // namespace quillex::platform

namespace quillex::settings {

class SettingsSaveStatus final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool failing READ failing NOTIFY changed)

public:
    explicit SettingsSaveStatus(platform::DefaultsStore& store, QObject* parent = nullptr);
    ~SettingsSaveStatus() override;

    // The application's, over the standard defaults store.
    static SettingsSaveStatus& shared();

    bool failing() const { return failing_; }
    QString folder() const { return folder_; }
    QString reason() const { return reason_; }
    // The settings file set aside when the store loaded ("is larger than 16 MB"); empty texts
    // when it was read.
    bool setAside() const { return !setAsideReason_.isEmpty(); }
    QString setAsideFile() const { return setAsideFile_; }
    QString setAsideName() const { return setAsideName_; }
    QString setAsideReason() const { return setAsideReason_; }

    // Another file of the user's that start-up set aside instead of reading it.
    struct OtherFileSetAside {
        QString file;
        QString name;    // the name it was set aside under
        QString reason;  // "is damaged"
    };
    // The live activity file; nothing when it was read.
    const std::optional<OtherFileSetAside>& activitySetAside() const { return activitySetAside_; }
    void setActivitySetAside(const platform::SetAsideFile& aside);

Q_SIGNALS:
    void changed();

private:
    void apply(bool failing, const QString& folder, const QString& reason);

    platform::DefaultsStore& store_;
    int listener_ = 0;
    bool failing_ = false;
    QString folder_;
    QString reason_;
    QString setAsideFile_;
    QString setAsideName_;
    QString setAsideReason_;
    std::optional<OtherFileSetAside> activitySetAside_;
};

}  // namespace quillex::settings
