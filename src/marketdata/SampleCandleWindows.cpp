/*
 * Keeps a persistent list of file names in the defaults store and offers reading, adding, removing
 * and clearing. The public functions take one shared mutex and work on a fresh copy of the stored
 * list, so two threads of the process cannot overwrite each other's change. An absent key reads as
 * an empty list.
 */
#include "marketdata/SampleCandleWindows.h"

#include <algorithm>
#include <mutex>

#include "platform/DefaultsStore.h"

namespace quillex::marketdata {

namespace {
// Guards every read-modify-write of the list: the seeding adds on the main thread while the
// cache queue may drop entries.
std::mutex& sampleListMutex() {
    static std::mutex mutex;
    return mutex;
}

// Call with the mutex held. It is not recursive, so code under the lock must not call the public
// functions here.
std::vector<std::string> storedSampleWindows() {
    return platform::DefaultsStore::standard()
        .stringList(bundledCandleSampleWindowsKey)
        .value_or(std::vector<std::string>{});
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}
}  // namespace

std::vector<std::string> sampleCandleWindows() {
    std::lock_guard lock(sampleListMutex());
    return storedSampleWindows();
}

void recordSampleCandleWindow(const std::string& fileName) {
    std::lock_guard lock(sampleListMutex());
    auto names = storedSampleWindows();
    // A repeated name keeps its first position and costs no write.
    if (contains(names, fileName)) return;
    names.push_back(fileName);
    platform::DefaultsStore::standard().set(bundledCandleSampleWindowsKey, names);
}

void forgetSampleCandleWindows(const std::vector<std::string>& fileNames) {
    std::lock_guard lock(sampleListMutex());
    auto names = storedSampleWindows();
    const auto before = names.size();
    std::erase_if(names, [&](const std::string& name) { return contains(fileNames, name); });
    if (names.size() == before) return;  // nothing to write: most saves touch no sample
    auto& defaults = platform::DefaultsStore::standard();
    if (names.empty())
        defaults.remove(bundledCandleSampleWindowsKey);
    else
        defaults.set(bundledCandleSampleWindowsKey, names);
}

void forgetAllSampleCandleWindows() {
    std::lock_guard lock(sampleListMutex());
    platform::DefaultsStore::standard().remove(bundledCandleSampleWindowsKey);
}

}  // namespace quillex::marketdata
