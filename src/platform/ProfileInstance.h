#pragma once
// One running instance per profile, as desktop applications on Linux do: the first launch
// holds a lock on a file in the profile's application folder (flock: the kernel drops it when
// the process ends, however it ends) and listens on a local socket named after the profile,
// in a folder only this user can enter: the runtime folder when it is the user's own with mode
// 0700, else ".runtime" (made with mode 0700) in the profile folder, never the shared temporary
// folder, where another user could take the name first and receive every request. A later
// launch of the same profile finds the lock taken, asks the running instance over the socket
// to show its window, and leaves. A socket folder or a socket file that belongs to another user
// is refused (the error says so): this instance keeps the lock but does not listen, and a later
// launch does not talk to it.
//
// The lock is taken before anything reads or writes the profile: a second instance's
// start-up would otherwise sweep away the temporary files of the first's writes in flight. A
// socket file left by a crash is removed by the next instance that gets the lock, since only
// the lock's holder may own the name.
#include <QObject>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

class QLocalServer;

namespace quillex::platform {

class ProfileInstance final : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        first,             // this process holds the profile and listens for later launches
        runningElsewhere,  // another process holds it
        unavailable,       // no lock could be taken (no folder, a file system without locks)
    };

    // The lock file "<profile folder>/.instance.lock" and the socket named after that folder.
    explicit ProfileInstance(std::filesystem::path profileFolder, QObject* parent = nullptr);
    ~ProfileInstance() override;

    // Once. Main thread (the listener lives on its event loop).
    Claim claim();
    // After runningElsewhere: asks the running instance to show its window. Waits at most
    // `timeout` for it to start listening (it may have just taken the lock); false when it
    // could not be reached.
    bool askRunningToActivate(std::chrono::milliseconds timeout);

    const std::string& error() const { return error_; }
    // The socket's path: in the runtime folder, "quillex-" and a digest of the profile folder;
    // without a usable runtime folder, "<profile folder>/.runtime/instance.socket".
    std::string socketPath() const { return socketPath_; }

Q_SIGNALS:
    // A later launch of this profile asked for the window (main thread).
    void activationRequested();

private:
    void listen();

    std::filesystem::path folder_;
    std::string socketPath_;
    std::string error_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
};

}  // namespace quillex::platform
