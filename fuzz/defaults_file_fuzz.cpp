// The user-defaults file (platform/DefaultsStore.h): the input is "defaults.json" in a fresh
// folder, and a store is opened over it.
//
// Properties checked:
//  - a file holding a JSON object nested at most 64 levels deep (platform/OutsideJson.h) is
//    loaded: the store holds exactly its members (same kinds, floats bit for bit), the file
//    is left as it was, and the typed getters read every key without fault; saving (a write
//    of the unchanged values) and opening a new store over the saved file gives the same
//    members, and saving again writes the same bytes;
//  - any other file is refused by the damaged-file rule: it is renamed aside, unchanged, to
//    "defaults.json.corrupt-<seconds>", the store starts empty, and the next write creates a
//    new "defaults.json" beside it without touching the renamed file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "FuzzFolder.h"
#include "JsonText.h"
#include "platform/AtomicFile.h"
#include "platform/DefaultsStore.h"
#include "platform/OutsideJson.h"

namespace {

namespace fs = std::filesystem;
using quillex::fuzz::sameJson;
using quillex::platform::DefaultsStore;
using quillex::platform::readWholeFile;

nlohmann::json members(const DefaultsStore& store) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, value] : store.dictionaryRepresentation()) out[key] = value;
    return out;
}

std::size_t entryCount(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder)) n += entry.exists() ? 1 : 0;
    return n;
}

bool isAsideName(const std::string& name) {
    const std::string_view prefix = "defaults.json.corrupt-";
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

void readEveryKey(const DefaultsStore& store, const nlohmann::json& expected) {
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const std::string& key = it.key();
        FUZZ_CHECK(store.contains(key), "a member of the file is missing");
        (void)store.boolValue(key);
        (void)store.integer(key);
        (void)store.doubleValue(key);
        (void)store.stringList(key);
        const auto text = store.string(key);
        if (it->is_string())
            FUZZ_CHECK(text == it->get<std::string>(), "a text member reads differently");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const fs::path folder = quillex::fuzz::freshFolder();
    const fs::path file = folder / "defaults.json";
    const nlohmann::json parsed = quillex::fuzz::writeInputFile(file, bytes);
    const bool isObject = !parsed.is_discarded();

    DefaultsStore store(file);
    if (isObject) {
        FUZZ_CHECK(readWholeFile(file) == bytes && entryCount(folder) == 1,
                   "loading changed the folder");
        FUZZ_CHECK(sameJson(members(store), parsed), "the store does not hold the file's members");
        readEveryKey(store, parsed);

        store.setValues({});
        FUZZ_CHECK(store.lastWriteError().empty(), "saving failed");
        const auto saved = readWholeFile(file);
        DefaultsStore reopened(file);
        FUZZ_CHECK(sameJson(members(reopened), parsed), "saved and reopened, the members differ");
        reopened.setValues({});
        FUZZ_CHECK(readWholeFile(file) == saved, "saving the reopened store wrote other bytes");
        return 0;
    }

    FUZZ_CHECK(members(store).empty(), "a refused file left members in the store");
    FUZZ_CHECK(!fs::exists(file) && entryCount(folder) == 1,
               "a refused file was not renamed aside");
    const fs::path aside = fs::directory_iterator(folder)->path();
    FUZZ_CHECK(isAsideName(aside.filename().string()),
               "a refused file renamed to an unexpected name");
    FUZZ_CHECK(readWholeFile(aside) == bytes, "a refused file changed when renamed aside");

    store.set("afterRefusal", 1);
    FUZZ_CHECK(store.lastWriteError().empty() && fs::exists(file), "no new file after a refusal");
    FUZZ_CHECK(readWholeFile(aside) == bytes && entryCount(folder) == 2,
               "the renamed file was touched by the next write");
    return 0;
}
