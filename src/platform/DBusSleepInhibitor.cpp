/*
 * Takes up to two independent inhibitions for one reason text and ties both to the lifetime of the
 * object handed back. The logind lock is requested first, then the screen saver's. Each helper
 * turns a missing bus, an error reply or an unusable answer into -1 or nullopt, so a failure of
 * one does not stop the other. Destroying the returned object gives back whatever was obtained.
 */
#include "platform/DBusSleepInhibitor.h"

#include <unistd.h>

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QString>
#include <QVariant>
#include <optional>

namespace quillex::platform {
namespace {
// Applies to each call separately: inhibit() can block for about 6 s if neither service answers,
// and the destructor for another 3 s.
constexpr int kCallTimeoutMs = 3000;

// Owns logindFd_, where -1 means no logind lock; an empty cookie_ means there is nothing to undo
// on the session bus.
class DBusInhibition final : public SleepInhibition {
public:
    DBusInhibition(QDBusConnection session, int logindFd, std::optional<uint> cookie)
        : session_(std::move(session)), logindFd_(logindFd), cookie_(cookie) {}
    ~DBusInhibition() override {
        if (logindFd_ >= 0) ::close(logindFd_);  // closing the descriptor releases the lock
        if (cookie_ && session_.isConnected()) {
            auto msg = QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver",
                                                      "/org/freedesktop/ScreenSaver",
                                                      "org.freedesktop.ScreenSaver", "UnInhibit");
            msg << *cookie_;
            session_.call(msg, QDBus::Block, kCallTimeoutMs);
        }
    }

private:
    QDBusConnection session_;
    int logindFd_;
    std::optional<uint> cookie_;
};

int inhibitLogind(QDBusConnection& bus, const QString& why) {
    if (!bus.isConnected()) return -1;
    auto msg = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                              "org.freedesktop.login1.Manager", "Inhibit");
    msg << QStringLiteral("idle") << QString::fromLatin1(DBusSleepInhibitor::kApplicationName)
        << why << QStringLiteral("block");
    auto reply = bus.call(msg, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return -1;
    auto fd = reply.arguments().first().value<QDBusUnixFileDescriptor>();
    // An argument of another type also ends here, since value() then yields a default, invalid
    // descriptor.
    if (!fd.isValid()) return -1;
    return ::dup(fd.fileDescriptor());  // the reply's copy closes with it
}

std::optional<uint> inhibitScreenSaver(QDBusConnection& bus, const QString& why) {
    if (!bus.isConnected()) return std::nullopt;
    auto msg = QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver",
                                              "/org/freedesktop/ScreenSaver",
                                              "org.freedesktop.ScreenSaver", "Inhibit");
    msg << QString::fromLatin1(DBusSleepInhibitor::kApplicationName) << why;
    auto reply = bus.call(msg, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    // Success is judged by ok, not by the number, so a cookie of 0 is kept and later released like
    // any other.
    bool ok = false;
    uint cookie = reply.arguments().first().toUInt(&ok);
    if (!ok) return std::nullopt;
    return cookie;
}
}  // namespace

DBusSleepInhibitor::DBusSleepInhibitor()
    : DBusSleepInhibitor(QDBusConnection::systemBus(), QDBusConnection::sessionBus()) {}

DBusSleepInhibitor::DBusSleepInhibitor(QDBusConnection systemBus, QDBusConnection sessionBus)
    : system_(std::move(systemBus)), session_(std::move(sessionBus)) {}

// The result is not null even when both requests fail; it then holds -1 and nullopt, and its
// destructor makes no calls.
std::unique_ptr<SleepInhibition> DBusSleepInhibitor::inhibit(const std::string& reason) {
    const auto why = QString::fromStdString(reason);
    int fd = inhibitLogind(system_, why);
    auto cookie = inhibitScreenSaver(session_, why);
    return std::make_unique<DBusInhibition>(session_, fd, cookie);
}

}  // namespace quillex::platform
