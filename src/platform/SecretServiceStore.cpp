/*
 * Stores, finds and deletes passwords in the desktop keyring through libsecret's blocking calls.
 * Each public method opens its own connection, and reads go through search while deletions go
 * through clear; both take an optional account, and without one they cover the whole service.
 * Failures come back as a status or flag with an error text. The small deleter types give each
 * GLib result one owner, so early returns release it.
 */
#include "platform/SecretServiceStore.h"

// libsecret pulls in GLib, whose headers use identifiers that Qt defines as macros: this file
// includes no Qt header.
#include <libsecret/secret.h>

#include <memory>
#include <vector>

namespace quillex::platform {
namespace {

// Items are found by the schema name plus the service and account attributes, the way
// generic passwords are keyed.
const SecretSchema* genericPasswordSchema() {
    // Built once on first use and kept until the process ends, so the returned pointer stays
    // valid.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "io.quillex.GenericPassword";
        // With this flag the schema name is part of the match, so items stored under another
        // schema are not found.
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        // The null name ends the attribute list.
        s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// unique_ptr skips its deleter for a null pointer, so a call's error can be wrapped whether or not
// it was set.
struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Takes a gpointer so that one deleter serves both the service and the collection.
struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using CollectionPtr = std::unique_ptr<SecretCollection, ObjectUnref>;

struct TableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;

// A SecretValue is not a GObject and has its own reference count, so ObjectUnref would not do.
struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// A list of SecretItem references, released with the list.
struct ItemList {
    GList* list = nullptr;
    ItemList() = default;
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;
    ~ItemList() { g_list_free_full(list, g_object_unref); }
};

// A null error is allowed and leaves just the given text, as when a store fails without saying
// why.
std::string describe(const GError* error, const char* what) {
    std::string text = what;
    if (error != nullptr && error->message != nullptr) {
        text += ": ";
        text += error->message;
    }
    return text;
}

// The attribute table borrows the texts; they must outlive it.
TablePtr attributes(const std::string& service, const std::string* account) {
    // Made without free functions: releasing the table leaves the keys and values alone.
    TablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"),
                        const_cast<char*>(service.c_str()));
    // Leaving the account out widens the match to all accounts of the service.
    if (account != nullptr)
        g_hash_table_insert(table.get(), const_cast<char*>("account"),
                            const_cast<char*>(account->c_str()));
    return table;
}

ServicePtr connect(std::string& error) {
    GError* raw = nullptr;
    // Opens the session along with the connection; secrets are transferred through it.
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    ErrorPtr owned(raw);
    if (!service) error = describe(raw, "The Secret Service is not available");
    return service;
}

// Only locked and failed set the error text. openedNow differs from open in that an earlier empty
// search must be repeated.
enum class CollectionState { none, open, openedNow, locked, failed };

// An empty search of a locked collection can look like "no item": before trusting an empty
// answer, make sure the collection new items go to is open, asking the desktop to unlock it.
CollectionState defaultCollectionState(SecretService* service, bool tryUnlock, std::string& error) {
    GError* raw = nullptr;
    CollectionPtr collection(secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
    ErrorPtr owned(raw);
    if (raw != nullptr) {
        error = describe(raw, "The desktop keyring did not answer");
        return CollectionState::failed;
    }
    // No collection and no error means that no default collection exists, so it cannot be hiding
    // an item.
    if (!collection) return CollectionState::none;
    if (!secret_collection_get_locked(collection.get())) return CollectionState::open;
    if (tryUnlock) {
        // A one-element list on the stack: the call only borrows it and the collection, so neither
        // is freed through it.
        GList objects{};
        objects.data = collection.get();
        GError* unlockRaw = nullptr;
        gint count = secret_service_unlock_sync(service, &objects, nullptr, nullptr, &unlockRaw);
        ErrorPtr unlockOwned(unlockRaw);
        // The count is checked too, because a prompt the user dismisses can end without an error
        // and with nothing unlocked.
        if (unlockRaw == nullptr && count > 0) return CollectionState::openedNow;
    }
    error = "The desktop keyring is locked";
    return CollectionState::locked;
}

struct Found {
    // Starts as unavailable, so an early return reports a failure unless the status was set first.
    SecretStatus status = SecretStatus::unavailable;
    std::vector<std::pair<std::string, std::string>> items;  // account, secret
    std::string error;
};

Found search(const std::string& service, const std::string* account) {
    Found found;
    ServicePtr connection = connect(found.error);
    if (!connection) return found;
    auto attrs = attributes(service, account);
    // The second pass exists for a keyring unlocked during the first. If the first search is empty
    // and the unlock succeeds, the second search decides: items found give ok, an open but still
    // empty keyring gives notFound.
    for (int attempt = 0; attempt < 2; ++attempt) {
        GError* raw = nullptr;
        ItemList items;
        // Without the ALL flag only one match would come back, and without LOAD_SECRETS the items
        // would arrive without their secrets.
        items.list = secret_service_search_sync(
            connection.get(), genericPasswordSchema(), attrs.get(),
            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                           SECRET_SEARCH_LOAD_SECRETS),
            nullptr, &raw);
        ErrorPtr owned(raw);
        if (raw != nullptr) {
            found.error = describe(raw, "The desktop keyring could not be searched");
            return found;
        }
        if (items.list == nullptr) {
            // Unlocking is requested on the first pass only, so this step asks the user at most
            // once per search.
            switch (defaultCollectionState(connection.get(), attempt == 0, found.error)) {
                case CollectionState::none:
                case CollectionState::open:
                    found.status = SecretStatus::notFound;
                    return found;
                case CollectionState::openedNow:
                    continue;  // the desktop unlocked it just now: search again
                case CollectionState::locked:
                case CollectionState::failed:
                    return found;
            }
        }
        for (GList* l = items.list; l != nullptr; l = l->next) {
            auto* item = static_cast<SecretItem*>(l->data);
            // One locked item fails the whole search. The secrets gathered so far are dropped, so
            // a caller never takes a partial list for a complete one.
            if (secret_item_get_locked(item)) {
                found.error = "The desktop keyring is locked";
                found.items.clear();
                return found;
            }
            TablePtr itemAttrs(secret_item_get_attributes(item));
            const char* itemAccount =
                itemAttrs
                    ? static_cast<const char*>(g_hash_table_lookup(itemAttrs.get(), "account"))
                    : nullptr;
            // An item without an account cannot be keyed and is skipped. If all are skipped, the
            // status below becomes notFound.
            if (itemAccount == nullptr) continue;
            ValuePtr value(secret_item_get_secret(item));
            if (!value) {
                found.error = "The desktop keyring did not hand out a secret";
                found.items.clear();
                return found;
            }
            gsize length = 0;
            const gchar* bytes = secret_value_get(value.get(), &length);
            // Copied by length, so zero bytes inside a secret survive. The bytes belong to value,
            // which is released at the end of this round.
            found.items.emplace_back(itemAccount, std::string(bytes, length));
        }
        found.status = found.items.empty() ? SecretStatus::notFound : SecretStatus::ok;
        return found;
    }
    found.error = "The desktop keyring is locked";
    return found;
}

// Deletes every match, not just the first.
SecretWrite clear(const std::string& service, const std::string* account) {
    SecretWrite result;
    ServicePtr connection = connect(result.error);
    if (!connection) return result;
    auto attrs = attributes(service, account);
    GError* raw = nullptr;
    secret_service_clear_sync(connection.get(), genericPasswordSchema(), attrs.get(), nullptr,
                              &raw);
    ErrorPtr owned(raw);
    if (raw != nullptr) {
        result.error = describe(raw, "The desktop keyring refused to delete the item");
        return result;
    }
    result.ok = true;  // FALSE without an error only means nothing matched
    return result;
}

}  // namespace

SecretRead SecretServiceStore::read(const std::string& service, const std::string& account) {
    Found found = search(service, &account);
    SecretRead result;
    result.status = found.status;
    result.error = std::move(found.error);
    // The status is ok only when there is at least one item, so back() is valid. Among several
    // matches the last one wins.
    if (found.status == SecretStatus::ok) result.data = std::move(found.items.back().second);
    return result;
}

SecretList SecretServiceStore::readAll(const std::string& service) {
    Found found = search(service, nullptr);
    SecretList result;
    result.error = std::move(found.error);
    // Only unavailable counts as a failure here. A service without items gives ok and an empty
    // list, unlike read, which passes notFound on.
    if (found.status == SecretStatus::unavailable) return result;
    result.status = SecretStatus::ok;
    // For a repeated account the later secret replaces the earlier one, which agrees with the
    // choice made in read.
    for (auto& [account, secret] : found.items) result.items[account] = std::move(secret);
    return result;
}

SecretWrite SecretServiceStore::write(const std::string& service, const std::string& account,
                                      const std::string& data, const std::string& label) {
    SecretWrite result;
    ServicePtr connection = connect(result.error);
    if (!connection) return result;
    auto attrs = attributes(service, &account);
    // The explicit length keeps zero bytes and allows an empty secret; a length of -1 would make
    // libsecret look for a terminator instead.
    ValuePtr value(secret_value_new(data.data(), static_cast<gssize>(data.size()), "text/plain"));
    GError* raw = nullptr;
    // The Secret Service replaces the secret of an item with the same attributes in place
    // (CreateItem with replace), so the old item survives a refused write.
    gboolean stored = secret_service_store_sync(connection.get(), genericPasswordSchema(),
                                                attrs.get(), SECRET_COLLECTION_DEFAULT,
                                                label.c_str(), value.get(), nullptr, &raw);
    ErrorPtr owned(raw);
    // Either sign of failure counts, so a false result without an error is not reported as stored.
    if (!stored || raw != nullptr) {
        result.error = describe(raw, "The desktop keyring refused to store the item");
        return result;
    }
    result.ok = true;
    return result;
}

// Succeeds as well when no such item exists, since clear treats no match as done.
SecretWrite SecretServiceStore::remove(const std::string& service, const std::string& account) {
    return clear(service, &account);
}

// The null account makes clear drop the account from the match, so all of the service's items
// under this schema go.
SecretWrite SecretServiceStore::removeAll(const std::string& service) {
    return clear(service, nullptr);
}

}  // namespace quillex::platform
