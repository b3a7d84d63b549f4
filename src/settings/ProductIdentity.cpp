/*
 * Works out the program's name and answers from it which product is running and where its data
 * goes. The flavour name and the account mode share one mutex, while the folder name is kept by
 * the platform layer. The flavour name is computed on first use and then stays until
 * pinProductNames replaces it, whereas appBundleName looks afresh on each call.
 */
#include "settings/ProductIdentity.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/AppFolder.h"

namespace quillex::settings {
namespace {
std::mutex gNameMutex;
std::optional<std::string> gFlavourName;
std::string gAccountMode = kDefaultAccountMode;

std::string lowered(std::string text) {
    // The parameter is unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::filesystem::path executablePath() {
    if (QCoreApplication::instance() != nullptr)
        return std::filesystem::path(QCoreApplication::applicationFilePath().toStdString());
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read the path is empty, and so is a name taken from it.
    return ec ? std::filesystem::path() : self;
}
}  // namespace

std::string bundleNameFrom(std::string_view declaredName, const std::filesystem::path& executable) {
    if (!declaredName.empty()) return std::string(declaredName);
    // Only the last extension goes: "tool-1.2" gives "tool-1".
    return executable.stem().string();
}

std::string appBundleName() {
    std::string declared;
    if (QCoreApplication::instance() != nullptr)
        declared = QCoreApplication::applicationName().toStdString();
    return bundleNameFrom(declared, executablePath());
}

std::string flavourName() {
    std::lock_guard lock(gNameMutex);
    // Runs with gNameMutex held, so appBundleName must not take that mutex.
    if (!gFlavourName) gFlavourName = appBundleName();
    return *gFlavourName;
}

std::string appFolderName() {
    return platform::applicationFolderName();
}

void pinProductNames(const std::string& name) {
    (void)flavourName();  // the one-time computation happens before the assignment
    {
        // flavourName takes this same non-recursive mutex, so the lock begins only after that call
        // has returned.
        std::lock_guard lock(gNameMutex);
        gFlavourName = name;
    }
    platform::setApplicationFolderName(name);
}

std::string accountMode() {
    std::lock_guard lock(gNameMutex);
    return gAccountMode;
}

void setAccountMode(const std::string& mode) {
    std::lock_guard lock(gNameMutex);
    gAccountMode = mode;
}

bool namesSayQuillex(const std::vector<std::string>& names) {
    // Comparing the match position with 0 tests the prefix alone: "Quillex-Test" matches, "My
    // Quillex" does not.
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& n) { return lowered(n).rfind("quillex", 0) == 0; });
}

bool namesSayPellmar(const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& n) { return lowered(n) == "pellmar"; });
}

// The fresh bundle name is the costly one; it is asked only when the cached names say no.
bool isQuillexApp() {
    return namesSayQuillex({flavourName()}) || namesSayQuillex({appFolderName()}) ||
           namesSayQuillex({appBundleName()});
}

bool isPellmarApp() {
    // Answering no takes all three look-ups, the fresh one included.
    return namesSayPellmar({flavourName()}) || namesSayPellmar({appFolderName()}) ||
           namesSayPellmar({appBundleName()});
}

std::optional<std::filesystem::path> appSupportDirectory(std::string_view component) {
    auto base = platform::xdgDataHome();
    if (!base) return std::nullopt;
    return *base / appFolderName() / std::string(component);
}

}  // namespace quillex::settings
