/*
 * Keeps a memory copy of a shared JSON file and a separate list of unsent changes. Setters touch
 * both and no disk; synchronize rereads the file, lays the unsent changes over it and writes the
 * result if it differs. The watcher takes the same path inwards, without writing. Both compare the
 * file's text with knownText_, which is how an outside change is told from this store's own write.
 */
#include "platform/FolderKeyValueStore.h"

#include <QMetaObject>
#include <QString>

#include "platform/AtomicFile.h"
#include "platform/DefaultsStore.h"
#include "platform/OutsideFileRead.h"
#include "platform/OutsideJson.h"

namespace quillex::platform {
namespace {
// Written by this program on each computer, so it holds what the settings file holds; anything
// larger, or not a regular file, is set aside unread. A link to a regular file is read as the
// settings file is.
std::optional<std::string> readSharedFile(const std::filesystem::path& file) {
    return readOutsideFile(file, DefaultsStore::kMaximumFileBytes, "The synced settings file",
                           "; it is written afresh at the next sync", FinalLink::followed)
        .text;
}

std::optional<nlohmann::json> parseObject(const std::string& text) {
    auto parsed = parseOutsideJson(text);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}
}  // namespace

FolderKeyValueStore::FolderKeyValueStore(std::filesystem::path folder, QObject* parent)
    : CloudKeyValueStore(parent), folder_(std::move(folder)), file_(folder_ / fileName) {
    // A file that does not parse leaves knownText_ empty, so the whole file arriving later counts
    // as a change and is announced.
    if (auto text = readSharedFile(file_)) {
        if (auto parsed = parseObject(*text)) {
            values_ = std::move(*parsed);
            knownText_ = std::move(*text);
        }
    }
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { onFileSystemChanged(); });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this,
            [this] { onFileSystemChanged(); });
    watch();
}

std::optional<DefaultsValue> FolderKeyValueStore::object(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

void FolderKeyValueStore::set(const std::string& key, DefaultsValue value) {
    if (value.is_null()) {
        remove(key);
        return;
    }
    // Copied here and moved on the next line; the value is needed twice, so the order matters.
    values_[key] = value;
    pending_[key] = std::move(value);
}

void FolderKeyValueStore::remove(const std::string& key) {
    values_.erase(key);
    // The removal is recorded even for a key not held in memory, since the shared file may have
    // gained it from another computer.
    pending_[key] = std::nullopt;
}

std::map<std::string, DefaultsValue> FolderKeyValueStore::dictionaryRepresentation() const {
    std::map<std::string, DefaultsValue> out;
    for (auto it = values_.begin(); it != values_.end(); ++it) out.emplace(it.key(), it.value());
    return out;
}

std::size_t FolderKeyValueStore::keyCount() const {
    return values_.size();
}

// Changes values in place and leaves pending_ alone, so it can be repeated until a write succeeds.
// With a=1 and b=2 in the file, and pending a=5 and a removal of b, the result is a=5 alone.
void FolderKeyValueStore::applyPending(nlohmann::json& values) const {
    for (const auto& [key, value] : pending_) {
        if (value)
            values[key] = *value;
        else
            values.erase(key);
    }
}

bool FolderKeyValueStore::synchronize() {
    auto text = readSharedFile(file_);
    // With no text to read, the merge starts from an empty object, and values_ ends up holding
    // just the unsent changes.
    nlohmann::json shared = nlohmann::json::object();
    if (text) {
        auto parsed = parseObject(*text);
        if (!parsed) {
            lastError_ = "The synced file " + file_.string() + " is damaged; it was left as it is.";
            return false;
        }
        shared = std::move(*parsed);
    }
    // Has to be compared before the next line overwrites knownText_.
    const bool changedElsewhere = text != knownText_;
    knownText_ = text;
    applyPending(shared);
    // Taken before the write is tried, so readers see the merged values even when the write fails.
    values_ = shared;

    bool ok = true;
    if (!pending_.empty()) {
        std::string out = shared.dump(2);
        // Compared as text: pending changes that leave the file's contents as they were cause no
        // write, and are then dropped as sent.
        if (!text || out != *text) {
            std::error_code ec;
            std::filesystem::create_directories(folder_, ec);
            std::string error;
            const auto target = fileNamedThroughLinks(file_);
            if (!target) {
                lastError_ = "The synced file " + file_.string() +
                             " is a loop of symbolic links; it was left as it is.";
                ok = false;
            } else if (writeFileAtomically(*target, out, &error)) {
                // Remembering the written text lets the watcher's event for this write be ignored.
                // On failure pending_ stays, and the next synchronize tries again.
                knownText_ = std::move(out);
                pending_.clear();
            } else {
                lastError_ = error;
                ok = false;
            }
        } else {
            pending_.clear();
        }
    }
    if (ok) lastError_.clear();
    watch();
    // A change picked up here would be missed by the watcher, which now sees known contents.
    if (changedElsewhere)
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT didChangeExternally(); }, Qt::QueuedConnection);
    return ok;
}

void FolderKeyValueStore::onFileSystemChanged() {
    watch();  // a replaced file drops out of the watch list
    auto text = readSharedFile(file_);
    if (!text) return;  // gone or being replaced: the next event brings the new file
    if (knownText_ && *text == *knownText_) return;  // our own write, or nothing new
    auto parsed = parseObject(*text);
    if (!parsed) return;  // half-copied by the sync client
    knownText_ = std::move(*text);
    // Unsent local changes win over the incoming file and stay pending until a synchronize writes
    // them.
    applyPending(*parsed);
    values_ = std::move(*parsed);
    Q_EMIT didChangeExternally();
}

// Adds whichever of the two paths exists and is not yet watched, so it can be called repeatedly.
// Watching the folder as well catches the file being created or replaced.
void FolderKeyValueStore::watch() {
    std::error_code ec;
    const auto folder = QString::fromStdString(folder_.string());
    const auto file = QString::fromStdString(file_.string());
    if (std::filesystem::is_directory(folder_, ec) && !watcher_.directories().contains(folder))
        watcher_.addPath(folder);
    if (std::filesystem::exists(file_, ec) && !watcher_.files().contains(file))
        watcher_.addPath(file);
}

}  // namespace quillex::platform
