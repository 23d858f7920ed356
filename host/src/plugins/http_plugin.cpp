#include "plugins/builtin_plugins.hpp"

#include "framework/application.hpp"
#include "framework/call_args.hpp"
#include "framework/url_scope.hpp"
#include "platform/attachment/attachment_stream.hpp"
#include "platform/chosen_files.hpp"
#include "platform/dirs.hpp"
#include "platform/http/http_client.hpp"
#include "platform/task_pool.hpp"
#include "plugins/http_fetch_request.hpp"

#include <deque>
#include <map>

namespace vexlorin::plugins {
namespace {

using http::http_client;
using http::http_reply;

constexpr std::size_t k_upload_limit = 64;

// A file the host sends itself: its key (when encrypted), how the sending
// goes and the thread that feeds it, until the page collects the record (or
// the entry is pushed out by later ones); the thread is stopped and waited
// for then.
struct upload_entry {
    std::optional<attachment::attachment_key> key;
    std::uint64_t size = 0;
    std::shared_ptr<attachment::send_progress> progress;
    std::unique_ptr<attachment::send_thread> thread;
};

// The longest the trust store waits for the window's first page.
constexpr unsigned k_trust_latest_seconds = 10;

// The handles a command names in `files`, or none when that is no list of
// strings.
std::optional<std::vector<std::string>> handles_arg(const invoke_request& r) {
    const auto& v = arg(r, "files");
    if (!v.is_array()) return std::nullopt;
    std::vector<std::string> handles;
    for (const auto& h : v) {
        if (!h.is_string()) return std::nullopt;
        handles.push_back(h.get<std::string>());
    }
    return handles;
}

std::optional<std::uint64_t> request_id(const invoke_request& r) {
    const auto& v = arg(r, "rid");
    if (!v.is_number_unsigned()) return std::nullopt;
    return v.get<std::uint64_t>();
}

// The request a command describes in `clientConfig`, once its URL is within
// the caller's scopes.
result<nlohmann::json> scoped_client_config(invoke_request& r) {
    nlohmann::json config =
        r.args.is_object() && r.args.contains("clientConfig") ? std::move(r.args["clientConfig"]) : nlohmann::json();
    auto url = string_arg(config, "url");
    if (!url) return fail("missing url");
    if (!url_allowed(r.scopes, *url)) return fail("url not allowed on the configured scope: " + *url);
    return config;
}

// The client's answers become the page's replies.
http_reply<std::uint64_t> reply_with_id(invoke_responder reply) {
    return [reply](result<std::uint64_t> r) {
        if (r) reply.resolve(*r);
        else reply.reject(r.failure());
    };
}
http_reply<nlohmann::json> reply_with_json(invoke_responder reply) {
    return [reply](result<nlohmann::json> r) { reply.settle(r); };
}
http_reply<std::vector<std::uint8_t>> reply_with_bytes(invoke_responder reply) {
    return [reply](result<std::vector<std::uint8_t>> r) {
        if (r) reply.resolve_bytes(std::move(*r));
        else reply.reject(r.failure());
    };
}
http_reply<void> reply_with_null(invoke_responder reply) {
    return [reply](result<void> r) {
        if (r) reply.resolve(nullptr);
        else reply.reject(r.failure());
    };
}

// HTTPS for the page: the Matrix client and the media loader go through here.
class http_plugin final : public plugin {
public:
    http_plugin() {
        add_command("fetch", [this](invoke_request&& r, invoke_responder reply) {
            auto config = scoped_client_config(r);
            if (!config) return reply.reject(config.failure());
            auto request = fetch_request_from_json(std::move(*config));
            if (!request) return reply.reject(request.failure());
            // Redirects must stay within the same scopes.
            auto scopes = r.scopes;
            m_client->fetch(
                std::move(*request), [scopes](const std::string& target) { return url_allowed(scopes, target); },
                reply_with_id(std::move(reply)));
        });
        // A file the user dropped or chose, sent by the host as it reads it:
        // {file: its handle, encrypt, clientConfig: {method, url, headers}}
        // → {rid: as from fetch, upload: for upload_file_record}. The page
        // goes on with fetch_send and the body as for any request. A file no
        // longer as long as when it was dropped is refused (unavailable).
        add_command("upload_file", [this](invoke_request&& r, invoke_responder reply) {
            auto config = scoped_client_config(r);
            if (!config) return reply.reject(config.failure());
            auto handle = string_arg(r.args, "file");
            auto file = handle ? chosen_files::shared().find(*handle) : nullptr;
            if (!file) return reply.reject(fail(error_code::not_found, "not a file the user chose"));
            config->erase("data");
            auto request = fetch_request_from_json(std::move(*config));
            if (!request) return reply.reject(request.failure());
            auto entry = std::make_shared<upload_entry>();
            if (bool_arg(r.args, "encrypt")) {
                auto key = attachment::new_attachment_key();
                if (!key) return reply.reject(key.failure());
                entry->key = *key;
            }
            auto sending = attachment::send_file(*file, entry->key ? &*entry->key : nullptr);
            if (!sending) return reply.reject(sending.failure());
            entry->size = sending->size;
            entry->progress = sending->progress;
            entry->thread = std::move(sending->thread);
            std::shared_ptr<GInputStream> stream(sending->stream.release(), g_object_unref);
            request->open_stream = [stream]() -> void* { return g_object_ref(stream.get()); };
            request->stream_length = sending->size;
            const auto upload = m_next_upload++;
            m_uploads[upload] = entry;
            m_upload_order.push_back(upload);
            while (m_upload_order.size() > k_upload_limit) {
                if (auto it = m_uploads.find(m_upload_order.front()); it != m_uploads.end())
                    it->second->progress->stop();
                m_uploads.erase(m_upload_order.front());
                m_upload_order.pop_front();
            }
            auto scopes = r.scopes;
            m_client->fetch(
                std::move(*request), [scopes](const std::string& target) { return url_allowed(scopes, target); },
                [reply, upload](result<std::uint64_t> rid) {
                    if (!rid) return reply.reject(rid.failure());
                    reply.resolve({{"rid", *rid}, {"upload", upload}});
                });
        });
        // {upload} → {size, sha256, key, iv} once the whole file went out
        // (key and iv only when encrypted); given once. Before that, or after
        // a failure, it fails.
        add_command("upload_file_record", [this](invoke_request&& r, invoke_responder reply) {
            const auto& id = arg(r, "upload");
            if (!id.is_number_unsigned()) return reply.reject("missing upload");
            auto it = m_uploads.find(id.get<std::uint64_t>());
            if (it == m_uploads.end()) return reply.reject(fail(error_code::not_found, "no such upload"));
            auto entry = it->second;
            auto digest = entry->progress->digest();
            auto failure = entry->progress->failure();
            if (!digest || failure) {
                entry->progress->stop();
                m_uploads.erase(it);
                return reply.reject(failure ? *failure
                                            : vexlorin::error{error_code::failed, "the file was not sent whole"});
            }
            m_uploads.erase(it);
            nlohmann::json record = {{"size", entry->size},
                                     {"sha256", attachment::base64_unpadded(digest->data(), digest->size(), false)}};
            if (entry->key) {
                record["key"] = attachment::base64_unpadded(entry->key->key.data(), entry->key->key.size(), true);
                record["iv"] = attachment::base64_unpadded(entry->key->iv.data(), entry->key->iv.size(), false);
            }
            reply.resolve(std::move(record));
        });
        // {files: handles}: the page keeps these dropped files in its tray, so
        // the next drop does not let go of them; handles that are none are
        // ignored.
        add_command("keep_files", [](invoke_request&& r, invoke_responder reply) {
            auto handles = handles_arg(r);
            if (!handles) return reply.reject(fail(error_code::invalid_argument, "missing files"));
            for (const auto& h : *handles) chosen_files::shared().keep(h);
            reply.resolve(nullptr);
        });
        // {files: handles}: the page is done with these files (sent, taken
        // out of the tray, refused); they close once no sending reads them.
        add_command("release_files", [](invoke_request&& r, invoke_responder reply) {
            auto handles = handles_arg(r);
            if (!handles) return reply.reject(fail(error_code::invalid_argument, "missing files"));
            for (const auto& h : *handles) chosen_files::shared().release(h);
            reply.resolve(nullptr);
        });
        on_id("fetch_send", [this](std::uint64_t rid, invoke_responder reply) {
            m_client->send(rid, reply_with_json(std::move(reply)));
        });
        on_id("fetch_read_body", [this](std::uint64_t rid, invoke_responder reply) {
            m_client->read_body(rid, reply_with_bytes(std::move(reply)));
        });
        on_id("fetch_cancel", [this](std::uint64_t rid, invoke_responder reply) {
            m_client->cancel(rid, reply_with_null(std::move(reply)));
        });
        on_id("fetch_cancel_body", [this](std::uint64_t rid, invoke_responder reply) {
            m_client->cancel_body(rid, reply_with_null(std::move(reply)));
        });
    }
    std::string_view name() const override { return "http"; }

    result<void> initialize(application& app) override {
        const auto& config = app.context().config;
        http::http_client_settings settings;
        const auto cache = dirs::app_cache(config.identifier);
        if (cache.empty()) return fail("unable to resolve the app cache directory");
        settings.cookie_file = cache / ".cookies";
        settings.user_agent = config.product_name + "/" + config.version.to_string();
        auto client = http_client::start(std::move(settings));
        if (!client) return fail(client.message());
        m_client = std::move(*client);
        // The trust store (with the system's, hundreds of certificate files)
        // is read once the window's first page has loaded, so that it does
        // not compete with the window's start; a request before that reads it
        // itself. Queued behind the window's creation, which comes first once
        // the event loop runs.
        post_to_main(main_priority::low, [&app, client = m_client.get()] {
            app.when_first_page_loaded(app.context().config.window.label, k_trust_latest_seconds,
                                       [client] { client->prepare_trust(); });
        });
        return {};
    }

private:
    void on_id(std::string name, std::function<void(std::uint64_t, invoke_responder)> fn) {
        add_command(std::move(name), [fn = std::move(fn)](invoke_request&& r, invoke_responder reply) {
            auto rid = request_id(r);
            if (!rid) return reply.reject("missing rid");
            fn(*rid, std::move(reply));
        });
    }

    std::unique_ptr<http_client> m_client;
    std::map<std::uint64_t, std::shared_ptr<upload_entry>> m_uploads; // main thread only
    std::deque<std::uint64_t> m_upload_order;
    std::uint64_t m_next_upload = 1;
};

} // namespace

std::unique_ptr<plugin> make_http() { return std::make_unique<http_plugin>(); }

} // namespace vexlorin::plugins
