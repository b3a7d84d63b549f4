// One instance per profile: the first claim holds the lock and listens, a later one finds it
// taken and asks the first to show its window; a lock whose holder is gone and a socket a
// crash left behind do not block a new claim; a holder that does not listen is reported.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <cstring>
#include <filesystem>

#include "platform/ProfileInstance.h"
#include "support/TempDir.h"

using quillex::platform::ProfileInstance;
using Claim = ProfileInstance::Claim;
namespace fs = std::filesystem;

namespace {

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
