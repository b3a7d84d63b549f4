#include "platform/DefaultsStore.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/AppFolder.h"
#include "platform/AtomicFile.h"
#include "platform/ConsoleLog.h"
#include "platform/NumberText.h"
#include "platform/OutsideJson.h"

namespace quillex::platform {
namespace {
std::mutex gStandardMutex;
std::unique_ptr<DefaultsStore> gStandard;

// A loop of links under the settings file's name is left as the user made it: the values
// stay in memory, as for a folder that cannot be written.
DefaultsWriteProblem linkLoopProblem(const std::filesystem::path& file) {
    return {file, "is a loop of symbolic links"};
}
FileWriteError linkLoopError(const std::filesystem::path& file) {
    return {ELOOP, "Cannot follow the links of " + file.string() + ": " + std::strerror(ELOOP)};
}

bool textAsBool(const std::string& s) {
    if (s == "YES" || s == "yes" || s == "true" || s == "TRUE" || s == "Y" || s == "y") return true;
    std::int64_t i = 0;
    return parseInt64(s, i) && i != 0;
}
}  // namespace

DefaultsStore::DefaultsStore(std::filesystem::path file, WholeFileWriter writer)
    : file_(std::move(file)), writer_(std::move(writer)) {
    load();
}

std::filesystem::path DefaultsStore::standardPath() {
    auto config = xdgConfigHome();
    if (!config) return {};
    return *config / applicationFolderName() / "defaults.json";
}

DefaultsStore& DefaultsStore::standard() {
    std::lock_guard lock(gStandardMutex);
    if (!gStandard) gStandard = std::make_unique<DefaultsStore>(standardPath());
    return *gStandard;
}

void DefaultsStore::resetStandardForTesting() {
    std::lock_guard lock(gStandardMutex);
    gStandard = std::make_unique<DefaultsStore>(standardPath());
}

void DefaultsStore::load() {
    if (file_.empty()) return;
    // Said once, now: every later save meets the same loop and says nothing new.
    if (!fileNamedThroughLinks(file_)) {
        writeProblem_ = linkLoopProblem(file_);
        lastWriteError_ = linkLoopError(file_).message;
        reportWriteOutcome(std::nullopt, writeProblem_, lastWriteError_);
        return;
    }
    constexpr std::string_view consequence = "; the defaults are used";
    // The user may keep the file elsewhere behind a link; what the link names is read when it is
    // a regular file within the bound, and the link is set aside otherwise.
    auto read = readOutsideFile(file_, kMaximumFileBytes, "The settings file", consequence,
                                FinalLink::followed);
    readProblem_ = std::move(read.setAside);
    if (!read.text) return;  // missing, unreadable or set aside: start empty
    auto parsed = parseOutsideJson(*read.text);
    if (!parsed.is_discarded() && parsed.is_object()) {
        values_ = std::move(parsed);
        return;
    }
    // Keep the damaged file for the user instead of overwriting it on the next write.
    if (const auto aside = setFileAside(file_, "corrupt")) {
        readProblem_ = SetAsideFile{file_, *aside, "is damaged"};
        writeConsoleLine("⚠️ The settings file " + file_.string() +
                         " is damaged: set aside as " + aside->filename().string() +
                         std::string(consequence) + "\n");
    }
    values_ = nlohmann::json::object();
}

void DefaultsStore::persist(std::unique_lock<std::mutex>& lock) {
    if (file_.empty()) return;
    std::string text = values_.dump(2);
    const std::uint64_t snapshot = ++snapshotCount_;
    // A write waits for the disk (a flush can take tens of milliseconds while other files are
    // being written); readers on other threads, the main thread among them, must not wait too.
    lock.unlock();
    std::lock_guard writing(writeMutex_);
    // Each snapshot holds every change before it: once a later one is on disk, this one is
    // stale and must not replace it.
    if (snapshot < writtenSnapshot_) return;
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    // Through a link, to the file it names: the link stays where the user put it. A new
    // settings file is the user's alone: it can hold the phone link code.
    const auto target = fileNamedThroughLinks(file_);
    FileWriteError error;
    const bool written = target && writeWholeFile(writer_, *target, text, error, kPrivateFileMode);
    writtenSnapshot_ = snapshot;
    std::optional<DefaultsWriteProblem> problem;
    if (!target) {
        error = linkLoopError(file_);
        problem = linkLoopProblem(file_);
    } else if (!written) {
        problem = DefaultsWriteProblem{target->parent_path(), folderWriteProblem(error.code)};
    }
    lock.lock();
    const auto before = writeProblem_;
    writeProblem_ = problem;
    lastWriteError_ = written ? std::string() : error.message;
    lock.unlock();
    // Still under writeMutex_: the reports come in the order of the writes.
    reportWriteOutcome(before, problem, error.message);
}

void DefaultsStore::reportWriteOutcome(const std::optional<DefaultsWriteProblem>& before,
                                       const std::optional<DefaultsWriteProblem>& after,
                                       const std::string& error) {
    if (before == after) return;
    if (after)
        writeConsoleLine("⚠️ Settings can't be saved: " + after->folder.string() + " " +
                         after->reason + " (" + error +
                         "). Changes stay in effect until you quit; every change tries again.\n");
    else
        writeConsoleLine("✅ Settings saved again to " + file_.string() + "\n");
    std::lock_guard listening(listenersMutex_);
    for (const auto& [id, listener] : listeners_) listener();
}

bool DefaultsStore::saveIfUnsaved() {
    std::unique_lock lock(mutex_);
    if (!writeProblem_) return true;
    persist(lock);
    if (lock.owns_lock()) lock.unlock();
    return !writeProblem();
}

std::optional<DefaultsWriteProblem> DefaultsStore::writeProblem() const {
    std::lock_guard lock(mutex_);
    return writeProblem_;
}

int DefaultsStore::addWriteStatusListener(std::function<void()> listener) {
    std::lock_guard listening(listenersMutex_);
    listeners_.emplace_back(++nextListenerId_, std::move(listener));
    return nextListenerId_;
}

void DefaultsStore::removeWriteStatusListener(int id) {
    std::lock_guard listening(listenersMutex_);
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

std::optional<DefaultsValue> DefaultsStore::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

bool DefaultsStore::contains(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

namespace {
// JSON keeps a whole number above the signed 64-bit range as unsigned; reading it as signed
// would wrap it (18446744073709551615 → -1).
bool isBeyondInt64(const nlohmann::json& v) {
    return v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX);
}
}  // namespace

bool DefaultsStore::boolValue(const std::string& key) const {
    auto v = object(key);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (isBeyondInt64(*v)) return true;
    if (v->is_number_integer()) return v->get<std::int64_t>() != 0;
    if (v->is_number_float()) return v->get<double>() != 0.0;
    if (v->is_string()) return textAsBool(v->get<std::string>());
    return false;
}

std::int64_t DefaultsStore::integer(const std::string& key) const {
    auto v = object(key);
    if (!v) return 0;
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (isBeyondInt64(*v)) return 0;  // out of range, as for a float that does not fit
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_number_float()) {
        double d = v->get<double>();
        // Out-of-range or NaN values cannot become integers.
        if (!(d > -9.2e18 && d < 9.2e18)) return 0;
        return static_cast<std::int64_t>(d);
    }
    if (v->is_string()) {
        std::int64_t i = 0;
        if (parseInt64(v->get<std::string>(), i)) return i;
        double d = 0;
        if (parseDouble(v->get<std::string>(), d) && d > -9.2e18 && d < 9.2e18)
            return static_cast<std::int64_t>(d);
    }
    return 0;
}

double DefaultsStore::doubleValue(const std::string& key) const {
    auto v = object(key);
    if (!v) return 0;
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_number()) return v->get<double>();
    if (v->is_string()) {
        double d = 0;
        if (parseDouble(v->get<std::string>(), d)) return d;
    }
    return 0;
}

std::optional<std::string> DefaultsStore::string(const std::string& key) const {
    auto v = object(key);
    if (!v) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    if (isBeyondInt64(*v)) return std::to_string(v->get<std::uint64_t>());
    if (v->is_number_integer()) return integerText(v->get<std::int64_t>());
    if (v->is_number_float()) return shortestText(v->get<double>());
    return std::nullopt;
}

std::optional<std::vector<std::string>> DefaultsStore::stringList(const std::string& key) const {
    auto v = object(key);
    if (!v || !v->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : *v) {
        if (!item.is_string()) return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::map<std::string, DefaultsValue> DefaultsStore::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    std::map<std::string, DefaultsValue> out;
    for (auto it = values_.begin(); it != values_.end(); ++it) out.emplace(it.key(), it.value());
    return out;
}

void DefaultsStore::set(const std::string& key, DefaultsValue value) {
    std::unique_lock lock(mutex_);
    if (value.is_null())
        values_.erase(key);
    else
        values_[key] = std::move(value);
    persist(lock);
}

void DefaultsStore::setValues(const std::map<std::string, DefaultsValue>& values) {
    std::unique_lock lock(mutex_);
    for (const auto& [key, value] : values) {
        if (value.is_null())
            values_.erase(key);
        else
            values_[key] = value;
    }
    persist(lock);
}

void DefaultsStore::remove(const std::string& key) {
    std::unique_lock lock(mutex_);
    if (values_.erase(key) > 0) persist(lock);
}

std::string DefaultsStore::lastWriteError() const {
    std::lock_guard lock(mutex_);
    return lastWriteError_;
}

}  // namespace quillex::platform
