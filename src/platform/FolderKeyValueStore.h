#pragma once
// The cloud key-value store over a folder that a sync client (Nextcloud, Syncthing, Dropbox…)
// keeps equal on this user's computers: one JSON object in one file, replaced atomically.
//
// Reads and writes go to memory; synchronize() reads the shared file afresh, lays this
// store's unsent writes over it key by key and writes the result back, so keys written by
// another computer in the meantime survive. A file watcher raises didChangeExternally()
// when the file's contents change to anything other than what this store last read or
// wrote, so the store's own writes are ignored. A damaged file (not JSON, not an object, or
// nested too deep: platform/OutsideJson.h) is never loaded nor overwritten: it
// may be a sync client's half-copied file, and the next change event brings the whole one. A
// file that is not a regular file or is larger than the settings file's bound is no sync
// client's doing: it is set aside unread (platform/OutsideFileRead.h) and the next sync
// writes the file afresh. A link to a regular file is read and written through, as the
// settings file is (platform/DefaultsStore.h).
// Main thread only.
#include <QFileSystemWatcher>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/CloudKeyValueStore.h"

namespace quillex::platform {

class FolderKeyValueStore final : public CloudKeyValueStore {
    Q_OBJECT
public:
    static constexpr const char* fileName = "quillex-synced-defaults.json";

    explicit FolderKeyValueStore(std::filesystem::path folder, QObject* parent = nullptr);

    std::optional<DefaultsValue> object(const std::string& key) const override;
    void set(const std::string& key, DefaultsValue value) override;
    void remove(const std::string& key) override;
    std::map<std::string, DefaultsValue> dictionaryRepresentation() const override;
    std::size_t keyCount() const override;
    bool synchronize() override;

    const std::filesystem::path& file() const { return file_; }
    // Why the last synchronize failed; empty after a success.
    const std::string& lastError() const { return lastError_; }

private:
    void onFileSystemChanged();
    void watch();
    void applyPending(nlohmann::json& values) const;

    std::filesystem::path folder_;
    std::filesystem::path file_;
    nlohmann::json values_ = nlohmann::json::object();
    // Writes not yet in the shared file: a value, or nothing for a removal.
    std::map<std::string, std::optional<DefaultsValue>> pending_;
    // The shared file's contents as this store last read or wrote them; nothing when absent.
    std::optional<std::string> knownText_;
    std::string lastError_;
    QFileSystemWatcher watcher_;
};

}  // namespace quillex::platform
