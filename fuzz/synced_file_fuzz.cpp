// The synced-folder file (platform/FolderKeyValueStore.h): the input is
// "quillex-synced-defaults.json" in a fresh folder, and a store is opened over the folder.
//
// Properties checked:
//  - a file holding a JSON object nested at most 64 levels deep (platform/OutsideJson.h) is
//    loaded: the store holds exactly its members (same kinds, floats bit for bit) and the
//    file is left as it was; saving (synchronize with one pending removal of a key the file
//    does not have) succeeds, and a new store over the folder holds the same members; saving
//    that one again finds nothing to change and leaves the bytes;
//  - any other file is damaged and never overwritten: the store starts empty, and a write
//    followed by synchronize fails with a reason, leaving the file's bytes and the folder as
//    they were while the store keeps the written value in memory.
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzCheck.h"
#include "FuzzFolder.h"
#include "JsonText.h"
#include "platform/AtomicFile.h"
#include "platform/FolderKeyValueStore.h"
#include "platform/OutsideJson.h"

namespace {

namespace fs = std::filesystem;
using quillex::fuzz::sameJson;
using quillex::platform::FolderKeyValueStore;
using quillex::platform::readWholeFile;

// Not a valid JSON key of any file: a JSON text cannot hold an unpaired surrogate in UTF-8.
const std::string kAbsentKey = "\xed\xa0\x80 never stored";

nlohmann::json members(const FolderKeyValueStore& store) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, value] : store.dictionaryRepresentation()) out[key] = value;
    return out;
}

std::size_t entryCount(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder)) n += entry.exists() ? 1 : 0;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The store's file watcher needs an application object on this thread.
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const fs::path folder = quillex::fuzz::freshFolder();
    const fs::path file = folder / FolderKeyValueStore::fileName;
    const nlohmann::json parsed = quillex::fuzz::writeInputFile(file, bytes);
    const bool isObject = !parsed.is_discarded();

    FolderKeyValueStore store(folder);
    if (isObject) {
        FUZZ_CHECK(readWholeFile(file) == bytes && entryCount(folder) == 1,
                   "opening changed the folder");
        FUZZ_CHECK(sameJson(members(store), parsed), "the store does not hold the file's members");
        FUZZ_CHECK(store.keyCount() == parsed.size(),
                   "the store counts other keys than the file has");

        store.remove(kAbsentKey);
        FUZZ_CHECK(store.synchronize() && store.lastError().empty(), "saving failed");
        FUZZ_CHECK(entryCount(folder) == 1, "saving left another file in the folder");
        const auto saved = readWholeFile(file);
        FolderKeyValueStore reopened(folder);
        FUZZ_CHECK(sameJson(members(reopened), parsed), "saved and reopened, the members differ");
        reopened.remove(kAbsentKey);
        FUZZ_CHECK(reopened.synchronize() && readWholeFile(file) == saved,
                   "saving the reopened store wrote other bytes");
        return 0;
    }

    FUZZ_CHECK(members(store).empty(), "a damaged file left members in the store");
    store.set("afterDamage", 1);
    FUZZ_CHECK(!store.synchronize() && !store.lastError().empty(),
               "a damaged file was synchronized");
    FUZZ_CHECK(readWholeFile(file) == bytes && entryCount(folder) == 1,
               "a damaged file was touched");
    FUZZ_CHECK(store.object("afterDamage") == nlohmann::json(1), "the write was lost from memory");
    return 0;
}
