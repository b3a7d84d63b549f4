#include "platform/ProfileInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
constexpr const char* kPrivateFolderName = ".runtime";

// Why a folder cannot hold the socket, empty when it can: it must be a folder (not a link to
// one) owned by this user that no one else may enter. One of ours with a looser mode is
// tightened, as the runtime folder's rules ask.
std::string privateFolderProblem(const std::filesystem::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return "cannot use " + folder.string() + ": " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode)) return folder.string() + " is not a folder";
    if (info.st_uid != ::geteuid()) return folder.string() + " belongs to another user";
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return "cannot make " + folder.string() + " private: " + std::strerror(errno);
    return {};
}

// Why an entry under the socket's name must be left alone, empty when it may be replaced.
std::string foreignEntryProblem(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || info.st_uid == ::geteuid()) return {};
    return path + " belongs to another user";
}

std::string socketPathFor(const std::filesystem::path& folder) {
    // The runtime folder is the user's own (mode 0700) when Qt finds one that is; checked here
    // as well, since without one Qt may answer with nothing or a folder under the shared
    // temporary folder.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty() || !privateFolderProblem(runtime.toStdString()).empty())
        return (folder / kPrivateFolderName / "instance.socket").string();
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

// Why the socket's folder cannot be used; it is made (mode 0700) when it is the profile's own
// and missing.
std::string socketFolderProblem(const std::string& socketPath, bool create) {
    const auto folder = std::filesystem::path(socketPath).parent_path();
    if (create && folder.filename() == kPrivateFolderName && ::mkdir(folder.c_str(), 0700) != 0 &&
        errno != EEXIST)
        return "cannot make " + folder.string() + ": " + std::strerror(errno);
    return privateFolderProblem(folder);
}

}  // namespace

ProfileInstance::ProfileInstance(std::filesystem::path profileFolder, QObject* parent)
    : QObject(parent), folder_(std::move(profileFolder)), socketPath_(socketPathFor(folder_)) {}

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
    const QString name = QString::fromStdString(socketPath_);
    // Later launches cannot reach this one then, but the lock still keeps them from starting.
    error_ = socketFolderProblem(socketPath_, true);
    if (error_.empty()) error_ = foreignEntryProblem(socketPath_);
    if (!error_.empty()) return;
    // Holding the lock, this process alone may own the name: a file of ours there is a crash's
    // leftover.
    QLocalServer::removeServer(name);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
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
    // A request goes only to a socket that another user cannot have put there.
    error_ = socketFolderProblem(socketPath_, false);
    if (error_.empty()) error_ = foreignEntryProblem(socketPath_);
    if (!error_.empty()) return false;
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
