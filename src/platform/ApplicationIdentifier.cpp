/*
 * One process-wide string holds the identifier behind a mutex; readers get a copy, so a later
 * change leaves earlier results alone.
 */
#include "platform/ApplicationIdentifier.h"

#include <mutex>

namespace quillex::platform {
namespace {
std::mutex gMutex;
std::string gIdentifier = kDefaultApplicationIdentifier;
}  // namespace

std::string applicationIdentifier() {
    std::lock_guard lock(gMutex);
    return gIdentifier;
}

void setApplicationIdentifier(std::string identifier) {
    std::lock_guard lock(gMutex);
    gIdentifier = std::move(identifier);
}

}  // namespace quillex::platform
