/*
 * Mirrors one store's write and read problems as Qt strings that belong to the main thread. The
 * store's listener copies the write status into a plain value and posts it, and apply keeps it and
 * signals only when something differs. Set-aside details of the settings file are read once, in
 * the constructor.
 */
#include "settings/SettingsSaveStatus.h"

#include <QPointer>

#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"

namespace quillex::settings {

namespace {
struct Status {
    bool failing = false;
    QString folder;
    QString reason;
};

Status statusOf(const platform::DefaultsStore& store) {
    const auto problem = store.writeProblem();
    if (!problem) return {};
    return {true, QString::fromStdString(problem->folder.string()),
            QString::fromStdString(problem->reason)};
}
}  // namespace

SettingsSaveStatus::SettingsSaveStatus(platform::DefaultsStore& store, QObject* parent)
    : QObject(parent), store_(store) {
    // Posted work can still be queued when this object is destroyed, and removing the listener
    // does not recall it, so the guarded pointer is tested before use.
    QPointer<SettingsSaveStatus> self(this);
    listener_ = store_.addWriteStatusListener([self, &store] {
        // Read here, on the writing thread, so the posted work never touches the store.
        platform::postToMain([self, status = statusOf(store)] {
            if (self) self->apply(status.failing, status.folder, status.reason);
        });
    });
    // Read after registering the listener, so a change between the two steps is not lost.
    const Status now = statusOf(store_);
    failing_ = now.failing;
    folder_ = now.folder;
    reason_ = now.reason;
    if (const auto& aside = store_.readProblem()) {
        setAsideFile_ = QString::fromStdString(aside->file.string());
        setAsideName_ = QString::fromStdString(aside->aside.filename().string());
        setAsideReason_ = QString::fromStdString(aside->reason);
    }
}

SettingsSaveStatus::~SettingsSaveStatus() {
    store_.removeWriteStatusListener(listener_);
}

SettingsSaveStatus& SettingsSaveStatus::shared() {
    // Deliberately never deleted, so its listener stays registered until the process ends.
    static auto* status = new SettingsSaveStatus(platform::DefaultsStore::standard());
    return *status;
}

void SettingsSaveStatus::setActivitySetAside(const platform::SetAsideFile& aside) {
    activitySetAside_ = OtherFileSetAside{QString::fromStdString(aside.file.string()),
                                          QString::fromStdString(aside.aside.filename().string()),
                                          QString::fromStdString(aside.reason)};
    Q_EMIT changed();
}

void SettingsSaveStatus::apply(bool failing, const QString& folder, const QString& reason) {
    // Repeated reports of the same failure stop here and cause no signal.
    if (failing == failing_ && folder == folder_ && reason == reason_) return;
    failing_ = failing;
    folder_ = folder;
    reason_ = reason;
    Q_EMIT changed();
}

}  // namespace quillex::settings
