#pragma once
// The desktop's sleep inhibitors over D-Bus: a systemd-logind "idle" block lock on the
// system bus (held as a file descriptor) and the freedesktop screen-saver inhibit on the
// session bus (held as a cookie). Both are taken when available, because desktops differ
// in which one keeps automatic suspend away; either bus may be missing. Callable from any
// thread; each call waits at most a few seconds for an answer.
#include <QDBusConnection>

#include "platform/SleepInhibitor.h"

namespace quillex::platform {

class DBusSleepInhibitor final : public SleepInhibitor {
public:
    static constexpr const char* kApplicationName = "Quillex";

    // The user's system and session buses.
    DBusSleepInhibitor();
    DBusSleepInhibitor(QDBusConnection systemBus, QDBusConnection sessionBus);

    std::unique_ptr<SleepInhibition> inhibit(const std::string& reason) override;

private:
    QDBusConnection system_;
    QDBusConnection session_;
};

}  // namespace quillex::platform
