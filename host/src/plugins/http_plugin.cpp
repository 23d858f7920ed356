#include "builtin_plugins.hpp"

#include "application.hpp"
#include "call_args.hpp"
#include "dirs.hpp"
#include "http_client.hpp"
#include "scopes.hpp"

namespace vexlorin::plugins {
namespace {

std::optional<std::uint64_t> request_id(const invoke_request& r) {
    const auto& v = arg(r, "rid");
    if (!v.is_number_unsigned()) return std::nullopt;
    return v.get<std::uint64_t>();
}

// HTTPS for the page: the Matrix client and the media loader go through here.
class http_plugin final : public plugin {
public:
    http_plugin() {
        add_command("fetch", [this](invoke_request&& r, invoke_responder reply) {
            nlohmann::json config = r.args.is_object() && r.args.contains("clientConfig")
                                        ? std::move(r.args["clientConfig"])
                                        : nlohmann::json();
            auto url = string_arg(config, "url");
            if (!url) return reply.reject("missing url");
            if (!url_allowed(r.scopes, *url)) return reply.reject("url not allowed on the configured scope: " + *url);
            // Redirects must stay within the same scopes.
            auto scopes = r.scopes;
            m_client->fetch(std::move(config), [scopes](const std::string& target) { return url_allowed(scopes, target); },
                            std::move(reply));
        });
        on_id("fetch_send", &http_client::send);
        on_id("fetch_read_body", &http_client::read_body);
        on_id("fetch_cancel", &http_client::cancel);
        on_id("fetch_cancel_body", &http_client::cancel_body);
    }
    std::string_view name() const override { return "http"; }

    result<void> initialize(application& app) override {
        const auto& config = app.context().config;
        http_client_settings settings;
        const auto cache = dirs::app_cache(config.identifier);
        if (cache.empty()) return fail("unable to resolve the app cache directory");
        settings.cookie_file = cache / ".cookies";
        settings.user_agent = config.product_name + "/" + config.version.to_string();
        auto client = http_client::start(std::move(settings));
        if (!client) return fail(client.message());
        m_client = std::move(*client);
        return {};
    }

private:
    using id_fn = void (http_client::*)(std::uint64_t, invoke_responder);
    void on_id(std::string name, id_fn fn) {
        add_command(std::move(name), [this, fn](invoke_request&& r, invoke_responder reply) {
            auto rid = request_id(r);
            if (!rid) return reply.reject("missing rid");
            (m_client.get()->*fn)(*rid, std::move(reply));
        });
    }

    std::unique_ptr<http_client> m_client;
};

} // namespace

std::unique_ptr<plugin> make_http() { return std::make_unique<http_plugin>(); }

} // namespace vexlorin::plugins
