/*
 * Talks to the Secret Service through libsecret's synchronous calls, opening a fresh service
 * connection in each public call. Items are looked up by the three entry attributes only, so items
 * made by other clients with the same attributes match too; the client's application attribute is
 * added only on creation. Reading loads the secret and checks that it is UTF-8. Writing unlocks
 * the default collection when needed, then updates the single matching item or creates one. More
 * than one match fails either call.
 */
#include "platform/secret_store/secret_store.hpp"

#include "config.hpp"
#include "platform/glib_ptr.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <vector>

namespace vexlorin::secret_store {
namespace {} // namespace
} // namespace vexlorin::secret_store

namespace vexlorin {
// This specialization releases a SecretValue with secret_value_unref.
template <>
struct glib_release<SecretValue> {
    static void release(SecretValue* p) { secret_value_unref(p); }
};
} // namespace vexlorin

namespace vexlorin::secret_store {
namespace {

using secret_value_ptr = glib_ptr<SecretValue>;

// D-Bus errors carry the remote error name in front of the text; people need
// only the text.
std::string error_message(GError* e) {
    // A null error still yields text, so callers can always build a message.
    if (!e) return "unknown error";
    g_dbus_error_strip_remote_error(e);
    return error_text(e);
}

hash_table_ptr attributes(const entry& e, bool with_application) {
    // Keys and values are g_strdup copies, which the table frees with g_free.
    hash_table_ptr t(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(t.get(), g_strdup("service"), g_strdup(e.service.c_str()));
    g_hash_table_insert(t.get(), g_strdup("username"), g_strdup(e.username.c_str()));
    g_hash_table_insert(t.get(), g_strdup("target"), g_strdup(e.target.c_str()));
    // The application attribute is left out of lookups, so items are found whichever client made
    // them.
    if (with_application) {
        g_hash_table_insert(t.get(), g_strdup("application"), g_strdup(std::string(k_client_name).c_str()));
    }
    return t;
}

result<g_object_ptr<SecretService>> open_service(SecretServiceFlags flags, GCancellable* cancellable) {
    GError* raw = nullptr;
    g_object_ptr<SecretService> service(
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, flags, cancellable, &raw));
    g_error_ptr err(raw);
    if (!service) return fail(error_message(err.get()));
    return service;
}

// Every item whose "service", "username" and "target" match, unlocked.
result<void> find_items(SecretService* service, const entry& e, SecretSearchFlags extra, GCancellable* cancellable,
                        object_list& out) {
    auto lookup = attributes(e, false);
    GError* raw = nullptr;
    // SECRET_SEARCH_ALL returns every match, not just the first, so duplicates can be counted;
    // SECRET_SEARCH_UNLOCK asks to unlock locked items, which may block on a prompt.
    out.list = secret_service_search_sync(service, nullptr, lookup.get(),
                                          SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | extra),
                                          cancellable, &raw);
    g_error_ptr err(raw);
    if (err) return fail(error_message(err.get()));
    // Two or more matches are an error rather than a choice of one.
    if (out.size() > 1) {
        return fail("the secret store holds " + std::to_string(out.size()) + " matching items, expected one");
    }
    return {};
}

} // namespace

result<entry> make_entry(std::string_view service, std::string_view username, std::string_view target) {
    if (service.empty() || username.empty() || target.empty()) {
        // Any empty part is refused here, before anything touches the service.
        return fail("an entry needs a service, a user name and a target");
    }
    return entry{std::string(service), std::string(username), std::string(target)};
}

std::string entry_label(const entry& e) {
    // For example, username "u", service "s" and target "default" give "u@s:default
    // (vexlorin-secret-store v" followed by the version text and ")".
    return e.username + "@" + e.service + ":" + e.target + " (" + std::string(k_client_name) + " v" +
           std::string(manifest::k_version_text) + ")";
}

result<std::optional<std::string>> read_secret(const entry& e, GCancellable* cancellable) {
    auto service = open_service(SECRET_SERVICE_OPEN_SESSION, cancellable);
    if (!service) return fail(service.message());
    object_list items;
    if (auto found = find_items(service->get(), e, SECRET_SEARCH_LOAD_SECRETS, cancellable, items); !found) {
        return fail(found.message());
    }
    // An empty list means no item matches, which is a success with no value, not an error.
    if (!items.list) return std::optional<std::string>();

    auto* item = SECRET_ITEM(items.list->data);
    // The search already asked for an unlock, so an item that is still locked means the unlock was
    // not granted.
    if (secret_item_get_locked(item)) return fail("the secret store is locked");
    // When the search left no secret loaded on the item, it is loaded with a separate call and
    // fetched again.
    secret_value_ptr value(secret_item_get_secret(item));
    if (!value) {
        GError* raw = nullptr;
        if (!secret_item_load_secret_sync(item, cancellable, &raw)) {
            g_error_ptr err(raw);
            return fail(error_message(err.get()));
        }
        value.reset(secret_item_get_secret(item));
        if (!value) return fail("the secret store gave no secret for the item");
    }
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    // A zero-length secret is accepted as the empty string whatever data points to; otherwise the
    // bytes must be valid UTF-8.
    if (length > 0 && (!data || !g_utf8_validate(data, static_cast<gssize>(length), nullptr))) {
        return fail("the stored secret is not valid UTF-8 text");
    }
    // The string is built from the length, not up to a terminator.
    return std::optional<std::string>(std::string(data ? data : "", length));
}

result<void> write_secret(const entry& e, std::string_view secret, GCancellable* cancellable) {
    auto service =
        open_service(SecretServiceFlags(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS), cancellable);
    if (!service) return fail(service.message());

    GError* raw = nullptr;
    // A missing default collection is reported as an error, not created.
    g_object_ptr<SecretCollection> collection(secret_collection_for_alias_sync(
        service->get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &raw));
    g_error_ptr err(raw);
    if (err) return fail(error_message(err.get()));
    if (!collection) return fail("the secret store has no default collection");
    if (secret_collection_get_locked(collection.get())) {
        // A one-element GList on the stack, because the unlock call takes a list of objects.
        GList one{collection.get(), nullptr, nullptr};
        object_list unlocked;
        raw = nullptr;
        secret_service_unlock_sync(service->get(), &one, cancellable, &unlocked.list, &raw);
        err.reset(raw);
        if (err) return fail(error_message(err.get()));
        // The call returning without an error does not by itself show the collection unlocked, so
        // its state is read again.
        if (secret_collection_get_locked(collection.get())) return fail("the default collection is still locked");
    }

    // Stored with its explicit length and the content type text/plain.
    secret_value_ptr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    object_list items;
    // The search runs after the unlock and with no extra flags: only whether an item exists
    // matters here, not its secret.
    if (auto found = find_items(service->get(), e, SecretSearchFlags(0), cancellable, items); !found) {
        return fail(found.message());
    }
    if (items.list) {
        raw = nullptr;
        // An existing item keeps its attributes and label; only its secret changes.
        if (!secret_item_set_secret_sync(SECRET_ITEM(items.list->data), value.get(), cancellable, &raw)) {
            err.reset(raw);
            return fail(error_message(err.get()));
        }
        return {};
    }

    auto all = attributes(e, true);
    const std::string label = entry_label(e);
    raw = nullptr;
    // SECRET_ITEM_CREATE_REPLACE lets the service replace an item with the same attributes, which
    // here include application; the search above did not use that attribute.
    g_object_ptr<SecretItem> created(secret_item_create_sync(collection.get(), nullptr, all.get(), label.c_str(),
                                                             value.get(), SECRET_ITEM_CREATE_REPLACE, cancellable,
                                                             &raw));
    err.reset(raw);
    // Success is judged by the returned item, and error_message copes with a null error.
    if (!created) return fail(error_message(err.get()));
    return {};
}

} // namespace vexlorin::secret_store
