// One instance per profile: the first claim holds the lock and listens, a later one finds it
// taken and asks the first to show its window; a lock whose holder is gone and a socket a
// crash left behind do not block a new claim; a holder that does not listen is reported.
// Without a runtime folder of the user's own, the socket goes to a private folder of the
// profile, and a folder or socket that belongs to another user is refused, never taken over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/ProfileInstance.h"
#include "support/TempDir.h"

using quillex::platform::ProfileInstance;
using Claim = ProfileInstance::Claim;
namespace fs = std::filesystem;

namespace {

// Someone else: tests run as root, which may hand a file to any user.
constexpr uid_t kOtherUser = 65534;

class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// No XDG_RUNTIME_DIR, and the fallback "$TMPDIR/runtime-<user>" already made by another user,
// in a shared temporary folder (mode 1777) that is the test's own.
struct NoRuntimeFolder {
    quillex::testing::TempDir shared;
    std::optional<ScopedEnvironment> runtime;
    std::optional<ScopedEnvironment> temporary;

    NoRuntimeFolder() {
        ::chmod(shared.path().c_str(), 01777);
        const fs::path taken =
            shared.path() / ("runtime-" + std::string(::getpwuid(::geteuid())->pw_name));
        fs::create_directory(taken);
        ::chmod(taken.c_str(), 0700);
        EXPECT_EQ(::chown(taken.c_str(), kOtherUser, kOtherUser), 0) << std::strerror(errno);
        runtime.emplace("XDG_RUNTIME_DIR", std::nullopt);
        temporary.emplace("TMPDIR", shared.path().string());
    }
};

// Binds and listens on path, as another program would.
int listenOn(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(ProfileInstance, WithoutARuntimeFolderTheSocketIsInAFolderOnlyThisUserCanEnter) {
    quillex::testing::TempDir profile;
    NoRuntimeFolder environment;
    ProfileInstance first(profile.path());
    ASSERT_EQ(first.claim(), Claim::first) << first.error();
    EXPECT_TRUE(first.error().empty()) << first.error();

    const fs::path socket = first.socketPath();
    EXPECT_FALSE(socket.string().starts_with(environment.shared.path().string()))
        << "a name in the shared temporary folder can be taken by anyone: " << socket;
    ASSERT_TRUE(fs::is_socket(socket)) << socket;
    struct stat folder {};
    ASSERT_EQ(::lstat(socket.parent_path().c_str(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_uid, ::geteuid());
    EXPECT_EQ(folder.st_mode & 07777, 0700u) << socket.parent_path();

    QSignalSpy activations(&first, &ProfileInstance::activationRequested);
    ProfileInstance later(profile.path());
    EXPECT_EQ(later.socketPath(), first.socketPath());
    ASSERT_EQ(later.claim(), Claim::runningElsewhere);
    EXPECT_TRUE(later.askRunningToActivate(std::chrono::seconds(1))) << later.error();
    EXPECT_TRUE(activations.wait(5000));
}

// Another user's folder or socket where this profile's socket goes: the first instance keeps
// the profile's lock but does not listen and says why; the other user's socket is left as it
// is and a later launch sends it nothing.
TEST(ProfileInstance, AFolderOrSocketOfAnotherUserIsRefusedAndTheLockStillHolds) {
    enum class Taken { folder, socket };
    for (const Taken taken : {Taken::folder, Taken::socket}) {
        SCOPED_TRACE(taken == Taken::folder ? "folder" : "socket");
        quillex::testing::TempDir profile;
        NoRuntimeFolder environment;
        const std::string path = ProfileInstance(profile.path()).socketPath();
        const fs::path folder = fs::path(path).parent_path();
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
        const int squatter = listenOn(path);
        ASSERT_GE(squatter, 0) << path;
        ASSERT_EQ(::fcntl(squatter, F_SETFL, O_NONBLOCK), 0);
        const fs::path owned = taken == Taken::folder ? folder : fs::path(path);
        ASSERT_EQ(::chown(owned.c_str(), kOtherUser, kOtherUser), 0) << std::strerror(errno);

        ProfileInstance first(profile.path());
        ASSERT_EQ(first.claim(), Claim::first) << first.error();
        EXPECT_NE(first.error().find(owned.string() + " belongs to another user"),
                  std::string::npos)
            << first.error();
        struct stat socket {};
        ASSERT_EQ(::lstat(path.c_str(), &socket), 0) << "the other user's socket was removed";
        EXPECT_EQ(taken == Taken::folder ? ::geteuid() : kOtherUser, socket.st_uid);

        ProfileInstance later(profile.path());
        EXPECT_EQ(later.claim(), Claim::runningElsewhere) << "the lock holds";
        EXPECT_FALSE(later.askRunningToActivate(std::chrono::milliseconds(300)));
        EXPECT_NE(later.error().find("belongs to another user"), std::string::npos)
            << later.error();
        EXPECT_LT(::accept(squatter, nullptr, nullptr), 0) << "the other user was asked";
        ::close(squatter);
    }
}

TEST(ProfileInstance, ALaterClaimFindsTheFirstAndAsksItToShowItsWindow) {
    quillex::testing::TempDir profile;
    ProfileInstance first(profile.path());
    ASSERT_EQ(first.claim(), Claim::first) << first.error();
    EXPECT_TRUE(first.error().empty()) << first.error();
    EXPECT_TRUE(fs::is_socket(first.socketPath())) << first.socketPath();
    QSignalSpy activations(&first, &ProfileInstance::activationRequested);

    for (int launch = 1; launch <= 2; ++launch) {
        ProfileInstance later(profile.path());
        EXPECT_EQ(later.socketPath(), first.socketPath()) << "named after the profile";
        ASSERT_EQ(later.claim(), Claim::runningElsewhere);
        EXPECT_TRUE(later.askRunningToActivate(std::chrono::seconds(1))) << later.error();
        ASSERT_TRUE(activations.wait(5000) || activations.count() == launch);
        EXPECT_EQ(activations.count(), launch);
    }

    quillex::testing::TempDir otherProfile;
    ProfileInstance other(otherProfile.path());
    EXPECT_NE(other.socketPath(), first.socketPath());
    EXPECT_EQ(other.claim(), Claim::first);
}

// A crash: the kernel drops the lock, the socket file stays. The next claim takes over.
TEST(ProfileInstance, AStaleSocketDoesNotBlockTheNextClaim) {
    quillex::testing::TempDir profile;
    const std::string path = ProfileInstance(profile.path()).socketPath();
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);  // the file stays, nobody listens
    }
    ASSERT_TRUE(fs::is_socket(path));

    ProfileInstance next(profile.path());
    ASSERT_EQ(next.claim(), Claim::first) << next.error();
    EXPECT_TRUE(next.error().empty()) << next.error();
    QSignalSpy activations(&next, &ProfileInstance::activationRequested);
    ProfileInstance later(profile.path());
    ASSERT_EQ(later.claim(), Claim::runningElsewhere);
    EXPECT_TRUE(later.askRunningToActivate(std::chrono::seconds(1))) << later.error();
    EXPECT_TRUE(activations.wait(5000));
}

TEST(ProfileInstance, AHolderThatDoesNotListenIsReportedWithinTheWait) {
    quillex::testing::TempDir profile;
    // Another process's lock, without a socket (it has just started).
    const int held = ::open((profile.path() / ".instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    ProfileInstance later(profile.path());
    ASSERT_EQ(later.claim(), Claim::runningElsewhere);
    QElapsedTimer asking;
    asking.start();
    EXPECT_FALSE(later.askRunningToActivate(std::chrono::milliseconds(300)));
    EXPECT_LT(asking.elapsed(), 1500);
    EXPECT_FALSE(later.error().empty());
    ::close(held);

    // The holder is gone: the lock is free again.
    ProfileInstance next(profile.path());
    EXPECT_EQ(next.claim(), Claim::first) << next.error();
}

TEST(ProfileInstance, NoProfileFolderMeansNoLock) {
    quillex::testing::TempDir root;
    ProfileInstance missing(root.path() / "missing");
    EXPECT_EQ(missing.claim(), Claim::unavailable);
    EXPECT_NE(missing.error().find("missing"), std::string::npos) << missing.error();
}

}  // namespace
