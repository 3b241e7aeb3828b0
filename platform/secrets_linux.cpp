// Linux: the Secret Service (gnome-keyring, KWallet and others) through libsecret. Every call
// works on the default collection and first requires it to exist and be unlocked: a locked
// collection would otherwise make libsecret prompt, and a dismissed prompt reads as "nothing
// stored" rather than as the failure it is.
#include "platform/secrets.h"

#include <libsecret/secret.h>

#include <memory>

#include "config/app_config.h"
#include "platform/glib_owners_linux.h"

namespace brindlex::platform::secrets {
namespace {

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

// Owns a GList of GObjects (search results).
class ItemList {
  public:
    explicit ItemList(GList* items) : items(items) {}
    // Leaves the source empty so the list is freed once, when a result is moved out to the caller;
    // freeing a null list does nothing.
    ItemList(ItemList&& other) noexcept : items(other.items) { other.items = nullptr; }
    ItemList& operator=(ItemList&&) = delete;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
    GList* items;
};

// Takes ownership of `error`, which may be null; the message is then `what` alone, without the
// colon.
Error failure(const char* what, GError* error) {
    ErrorPtr owned(error);
    return fail(std::string(what) + (owned ? std::string(": ") + owned->message : std::string()));
}

// Both objects are static because the schema keeps a pointer into `name`. The schema's name is
// stored with each item and matched in searches, so changing it, or an attribute name, would leave
// secrets stored earlier unfound.
const SecretSchema* schema() {
    static const std::string name = std::string(config::kBundleIdentifier) + ".session";
    static const SecretSchema value = {
        name.c_str(),
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &value;
}

// The table has no free functions and copies nothing, so `key` must outlive it.
std::unique_ptr<GHashTable, HashTableUnref> attributes(const Key& key) {
    // Keys and values are static or live in `key` for the duration of the call.
    std::unique_ptr<GHashTable, HashTableUnref> table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(key.service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(key.account.c_str()));
    return table;
}

// The default collection, unlocked, or why not.
Result<Object<SecretCollection>> default_collection() {
    GError* error = nullptr;
    Object<SecretService> service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error));
    if (!service) return failure("the Secret Service is not available", error);
    Object<SecretCollection> collection(secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT,
                                                                         SECRET_COLLECTION_NONE, nullptr, &error));
    // A null collection without an error means that no collection is set as the default, which
    // gets its own message.
    if (!collection) {
        if (error) return failure("the default keyring could not be read", error);
        return fail("there is no default keyring");
    }
    if (secret_collection_get_locked(collection.get())) return fail("the default keyring is locked");
    return collection;
}

// An empty list is a normal result and means that nothing matches; callers test `items` for it.
Result<ItemList> find_items(SecretCollection* collection, const Key& key, SecretSearchFlags flags) {
    GError* error = nullptr;
    auto attrs = attributes(key);
    // SECRET_SEARCH_ALL asks for every match instead of just one, which remove() relies on to
    // delete duplicates too.
    ItemList found(secret_collection_search_sync(
        collection, schema(), attrs.get(), static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_ALL), nullptr, &error));
    // Test the error, not the list: a search that finds nothing also returns null.
    if (error) return failure("the keyring could not be searched", error);
    return found;
}

}  // namespace

const char* store_name() { return "the system keyring"; }

Result<std::optional<std::string>> read(const Key& key) {
    auto collection = TRY(default_collection());
    // Without SECRET_SEARCH_LOAD_SECRETS the items would arrive without their secrets, and
    // secret_item_get_secret would give null.
    auto found = TRY(find_items(collection.get(), key, SECRET_SEARCH_LOAD_SECRETS));
    if (!found.items) return std::optional<std::string>{};
    // If several items match, the first one in the list is used.
    std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(SECRET_ITEM(found.items->data)));
    if (!value) return fail("the stored secret could not be read");
    gsize length = 0;
    // The length is taken explicitly, so a secret containing NUL bytes comes back whole.
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::optional<std::string>{std::string(bytes, length)};
}

Result<void> store(const Key& key, const std::string& secret) {
    // Called only for its checks: a missing or locked default collection ends the call here. The
    // store below names the collection by its alias instead of using this object.
    auto collection = TRY(default_collection());
    (void)collection;
    GError* error = nullptr;
    auto attrs = attributes(key);
    std::unique_ptr<SecretValue, ValueUnref> value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    // The label is what keyring programs show to the user; lookups go by the schema and
    // attributes, so it plays no part in finding the secret.
    std::string label = std::string(config::kProductName) + " session";
    gboolean stored = secret_password_storev_binary_sync(schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                                         label.c_str(), value.get(), nullptr, &error);
    if (!stored) return failure("the secret was not stored", error);
    return {};
}

// Deletes every match, then searches again, and reports success only if that second search is
// empty. With nothing stored the loop does not run and the call succeeds.
Result<void> remove(const Key& key) {
    auto collection = TRY(default_collection());
    auto found = TRY(find_items(collection.get(), key, SECRET_SEARCH_NONE));
    for (GList* item = found.items; item; item = item->next) {
        GError* error = nullptr;
        // The first failure ends the loop: items before it are already gone, those after it stay
        // stored.
        if (!secret_item_delete_sync(SECRET_ITEM(item->data), nullptr, &error))
            return failure("the secret was not removed", error);
    }
    auto left = TRY(find_items(collection.get(), key, SECRET_SEARCH_NONE));
    if (left.items) return fail("the secret is still stored");
    return {};
}

}  // namespace brindlex::platform::secrets
