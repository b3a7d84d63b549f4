/*
 * Hands reveal and open requests to the desktop, with paths turned into file URLs first. Revealing
 * asks the file manager over the session bus and falls back to opening the parent folder; the
 * plain opens go straight to QDesktopServices, whose result is not passed on.
 */
#include "platform/DesktopOpener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

namespace quillex::platform {
namespace {

QUrl fileUrl(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

class SystemDesktopOpener final : public DesktopOpener {
public:
    void revealFile(const std::filesystem::path& file) override {
        auto bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            auto call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.FileManager1"),
                QStringLiteral("/org/freedesktop/FileManager1"),
                QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
            call << QStringList{fileUrl(file).toString()} << QString();
            // Blocks the calling thread for up to 3000 ms. An error or a timeout also comes back
            // as a message, so its type is checked before the fallback is skipped.
            const auto reply = bus.call(call, QDBus::Block, 3000);
            if (reply.type() == QDBusMessage::ReplyMessage) return;
        }
        openFolder(file.parent_path());
    }
    void openFolder(const std::filesystem::path& folder) override {
        QDesktopServices::openUrl(fileUrl(folder));
    }
    void openFile(const std::filesystem::path& file) override {
        QDesktopServices::openUrl(fileUrl(file));
    }
};

}  // namespace

DesktopOpener& systemDesktopOpener() {
    static SystemDesktopOpener opener;
    return opener;
}

}  // namespace quillex::platform
