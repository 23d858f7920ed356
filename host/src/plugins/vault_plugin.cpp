// The page's road to the vault store. Every command runs on the host's
// asynchronous runtime (opening a vault takes the key derivation's time) and
// answers null, or the record's bytes for get_store_record.
//
// Arguments: snapshotPath (string), password (string), client and key
// (strings, or byte values holding UTF-8), value (byte values: {"$bytes":
// base64} or an array of numbers).

#include "plugins/vault_plugin.hpp"

#include "framework/application.hpp"
#include "framework/binary.hpp"

#include <exception>
#include <string>

namespace vexlorin::plugins {
namespace {

using nlohmann::json;

// Strings are taken as they are. Any other value goes through bytes_from_json, and its bytes
// become the text unchecked, so [104, 105] gives "hi".
result<std::string> text_arg(const json& args, const char* name) {
    if (!args.is_object() || !args.contains(name)) return fail(std::string("missing argument `") + name + "`");
    const json& v = args[name];
    if (v.is_string()) return v.get<std::string>();
    auto bytes = bytes_from_json(v);
    if (!bytes) return fail(std::string("argument `") + name + "` must be a string");
    return std::string(bytes->begin(), bytes->end());
}

// Copied into guarded memory; the request's copy is wiped.
result<vault::secure_bytes> password_arg(json& args) {
    if (!args.is_object() || !args.contains("password") || !args["password"].is_string()) {
        return fail("missing argument `password`");
    }
    // get_ref reaches the string stored inside the request, so the wipe clears the request's own
    // buffer rather than a copy.
    auto& text = args["password"].get_ref<std::string&>();
    auto secret = vault::secure_bytes::copy_of(text);
    vault::wipe(text);
    return secret;
}

result<vault::secure_bytes> value_arg(json& args) {
    if (!args.is_object() || !args.contains("value")) return fail("missing argument `value`");
    auto bytes = bytes_from_json(args["value"]);
    if (!bytes) return fail("argument `value`: " + bytes.message());
    auto secret = vault::secure_bytes::copy_of(*bytes);
    // Once the bytes are in guarded memory, the decoded buffer is cleared.
    vault::wipe(*bytes);
    // Wipe the request's own copy as well: base64 text or numbers.
    if (args["value"].is_object() && args["value"]["$bytes"].is_string()) {
        vault::wipe(args["value"]["$bytes"].get_ref<std::string&>());
    }
    // The value is dropped from the request, which also covers the array-of-numbers form that is
    // not wiped element by element.
    args["value"] = nullptr;
    return secret;
}

class vault_plugin final : public plugin {
public:
    explicit vault_plugin(vault::vault_settings settings)
        : m_store(std::make_shared<vault::vault_store>(std::move(settings))) {
        add("initialize", [](vault::vault_store& store, json& args) {
            auto path = text_arg(args, "snapshotPath");
            // The password is read, and so wiped from the request, before the path is checked. It
            // leaves the request even when the call fails for a missing path.
            auto password = password_arg(args);
            if (!path) return fail_with(path.message());
            if (!password) return fail_with(password.message());
            return answer(store.initialize(*path, *password));
        });
        add("load_client", [](vault::vault_store& store, json& args) {
            auto path = text_arg(args, "snapshotPath");
            auto client = text_arg(args, "client");
            // Only the first missing argument is reported, in the order snapshotPath, then client.
            if (!path || !client) return fail_with((!path ? path : client).message());
            return answer(store.load_client(*path, *client));
        });
        add("create_client", [](vault::vault_store& store, json& args) {
            auto path = text_arg(args, "snapshotPath");
            auto client = text_arg(args, "client");
            if (!path || !client) return fail_with((!path ? path : client).message());
            return answer(store.create_client(*path, *client));
        });
        add("get_store_record", [](vault::vault_store& store, json& args) -> result<json> {
            auto path = text_arg(args, "snapshotPath");
            auto client = text_arg(args, "client");
            auto key = text_arg(args, "key");
            if (!path || !client || !key) return fail((!path ? path : !client ? client : key).message());
            auto record = store.get_record(*path, *client, *key);
            if (!record) return fail(record.message());
            // A record that does not exist answers null rather than an error.
            if (!record->has_value()) return json(nullptr);
            // The record's bytes are read only inside this scope, which lives until the JSON
            // answer is built.
            vault::secure_bytes::read_scope bytes(**record);
            return bytes_to_json(bytes.bytes());
        });
        add("save_store_record", [](vault::vault_store& store, json& args) {
            auto path = text_arg(args, "snapshotPath");
            auto client = text_arg(args, "client");
            auto key = text_arg(args, "key");
            // value_arg runs before the other arguments are checked, so the value is cleared from
            // the request even when a path, client or key is missing.
            auto value = value_arg(args);
            if (!path || !client || !key) return fail_with((!path ? path : !client ? client : key).message());
            if (!value) return fail_with(value.message());
            return answer(store.save_record(*path, *client, *key, std::move(*value)));
        });
        add("remove_store_record", [](vault::vault_store& store, json& args) {
            auto path = text_arg(args, "snapshotPath");
            auto client = text_arg(args, "client");
            auto key = text_arg(args, "key");
            if (!path || !client || !key) return fail_with((!path ? path : !client ? client : key).message());
            return answer(store.remove_record(*path, *client, *key));
        });
        add("save", [](vault::vault_store& store, json& args) {
            auto path = text_arg(args, "snapshotPath");
            if (!path) return fail_with(path.message());
            return answer(store.save(*path));
        });
        add("destroy", [](vault::vault_store& store, json& args) {
            auto path = text_arg(args, "snapshotPath");
            if (!path) return fail_with(path.message());
            return answer(store.destroy(*path));
        });
    }

    std::string_view name() const override { return "vault"; }

    // The plugin fails to initialize when ensure_sodium fails.
    result<void> initialize(application&) override { return vault::ensure_sodium(); }

private:
    using operation = std::function<result<json>(vault::vault_store&, json&)>;

    // Turns a store result with no value into the command's answer: null on success, the store's
    // message on failure.
    static result<json> answer(const result<void>& r) {
        if (!r) return fail(r.message());
        return json(nullptr);
    }
    // Gives fail's result the type result<json>, so a lambda with no declared return type deduces
    // one type from all of its returns.
    static result<json> fail_with(const std::string& message) { return fail(message); }

    // Each command gets its own copy of m_store. A task that is still running keeps the store
    // alive through its shared pointer.
    void add(std::string command, operation op) {
        add_command(std::move(command),
                    [store = m_store, op = std::move(op)](invoke_request&& request, invoke_responder responder) {
                        application& app = *request.app;
                        // The request's arguments move into the task. mutable lets the helpers
                        // wipe them there.
                        app.spawn([store, op, args = std::move(request.args), responder]() mutable {
                            try {
                                // settle answers with the operation's JSON or rejects with its
                                // message. A thrown exception is rejected with the prefix "vault:
                                // ".
                                responder.settle(op(*store, args));
                            } catch (const std::exception& e) {
                                responder.reject(std::string("vault: ") + e.what());
                            }
                        });
                    });
    }

    // Shared with every command closure and each spawned task.
    std::shared_ptr<vault::vault_store> m_store;
};

} // namespace

std::unique_ptr<plugin> make_vault(vault::vault_settings settings) {
    return std::make_unique<vault_plugin>(std::move(settings));
}

} // namespace vexlorin::plugins
