#pragma once
// A message bus of the test's own (a dbus-daemon child), so no other program's calls can
// reach the stand-in services a test registers. address() stays empty when dbus-daemon is
// missing or does not start: the test then skips.
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace quillex::testing {

class PrivateBus {
public:
    PrivateBus() {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) return;
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address"});
        if (!daemon_.waitForStarted() || !daemon_.waitForReadyRead(10000)) return;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) daemon_.kill();
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

}  // namespace quillex::testing
