#include "platform/ProfileInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <cstring>

namespace quillex::platform {
namespace {

constexpr const char* kLockFileName = ".instance.lock";
constexpr QByteArrayView kActivate = "activate\n";

std::string runtimeSocketPath(const std::filesystem::path& folder) {
    // The runtime folder is the user's own (mode 0700): no other user can take the name.
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) runtime = QDir::tempPath();
    std::error_code ec;
    const auto canonical = std::filesystem::weakly_canonical(folder, ec);
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString((ec ? folder : canonical).string()),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(24);
    return (std::filesystem::path(runtime.toStdString()) /
            ("quillex-" + digest.toStdString() + ".socket"))
        .string();
}

}  // namespace

ProfileInstance::ProfileInstance(std::filesystem::path profileFolder, QObject* parent)
    : QObject(parent), folder_(std::move(profileFolder)), socketPath_(runtimeSocketPath(folder_)) {}

ProfileInstance::~ProfileInstance() {
    if (server_ != nullptr) server_->close();  // removes the socket file
    if (lockFd_ >= 0) ::close(lockFd_);
}

ProfileInstance::Claim ProfileInstance::claim() {
    const auto lockPath = folder_ / kLockFileName;
    // Close-on-exec: a program the app starts (a file opener) must not keep holding it.
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0) {
        error_ = "cannot open " + lockPath.string() + ": " + std::strerror(errno);
        return Claim::unavailable;
    }
    int locked;
    do {
        locked = ::flock(lockFd_, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int why = errno;
        ::close(lockFd_);
        lockFd_ = -1;
        if (why == EWOULDBLOCK) return Claim::runningElsewhere;
        error_ = "cannot lock " + lockPath.string() + ": " + std::strerror(why);
        return Claim::unavailable;
    }
    listen();
    return Claim::first;
}

void ProfileInstance::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = QString::fromStdString(socketPath_);
    // Holding the lock, this process alone may own the name: a file there is a crash's leftover.
    QLocalServer::removeServer(name);
    if (!server_->listen(name)) {
        error_ = "cannot listen on " + socketPath_ + ": " + server_->errorString().toStdString();
        return;  // later launches cannot reach this one, but still will not start
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine()) return;
                const QByteArray line = peer->readLine(64);
                if (line == kActivate) Q_EMIT activationRequested();
                peer->disconnectFromServer();
            });
        }
    });
}

bool ProfileInstance::askRunningToActivate(std::chrono::milliseconds timeout) {
    QElapsedTimer waited;
    waited.start();
    const QString name = QString::fromStdString(socketPath_);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(200)) {
            socket.write(kActivate.data(), kActivate.size());
            const bool sent = socket.waitForBytesWritten(500);
            socket.disconnectFromServer();
            if (sent) return true;
            error_ = "could not write to " + socketPath_;
            return false;
        }
        if (waited.elapsed() >= timeout.count()) {
            error_ = "no answer on " + socketPath_ + ": " + socket.errorString().toStdString();
            return false;
        }
        // The running instance may have taken the lock a moment ago and not listen yet.
        QThread::msleep(50);
    }
}

}  // namespace quillex::platform
