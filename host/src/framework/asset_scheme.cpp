#include "asset_scheme.hpp"

#include "application.hpp"
#include "asset_server.hpp"
#include "bridge.hpp"
#include "glib_ptr.hpp"

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace vexlorin {
namespace {

void finish(WebKitURISchemeRequest* request, manifest::AssetResponse response) {
    auto* body = new std::vector<std::uint8_t>(std::move(response.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                               body);
    g_object_ptr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    const gsize length = g_bytes_get_size(bytes);
    g_bytes_unref(bytes);

    g_object_ptr<WebKitURISchemeResponse> reply(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
    webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(reply.get(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers); // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The engine honours neither "frame-ancestors" nor X-Frame-Options for this
// scheme. Display isolation (below) keeps pages of other schemes from
// loading ours at all; should anything get past it, a document (every path
// that resolves to a page) is still served only while the web view shows
// the host's own origin: the window's own loads, whose address is already
// the view's, and frames of host pages, which admit no foreign frame that
// could nest one.
bool refuse_document(WebKitURISchemeRequest* request, const manifest::AssetTable& assets, const std::string& url) {
    const manifest::AssetEntry* entry = manifest::resolve_asset(assets, url);
    if (!entry || !ends_with(entry->key, ".html")) return false;
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* shown = view ? webkit_web_view_get_uri(view) : nullptr;
    return !shown || !is_host_served(shown);
}

void on_request(WebKitURISchemeRequest* request, gpointer user_data) {
    auto& app = *static_cast<application*>(user_data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (path && is_bridge_path(path)) {
        handle_bridge_request(request, app);
        return;
    }
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::string url = uri ? uri : "/";
    if (refuse_document(request, *app.context().assets, url)) {
        manifest::AssetResponse refused;
        refused.status = 403;
        refused.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        const std::string_view text = "not shown inside a page of another origin";
        refused.body.assign(text.begin(), text.end());
        finish(request, std::move(refused));
        return;
    }
    // Decompression happens on threads of its own, so that page loads never
    // wait behind slow work of the runtime; the answer is handed back on the
    // main thread, where the engine's request is also let go. A failure while
    // serving still answers it.
    g_object_ref(request);
    app.spawn_asset_work([&app, request, url = std::move(url)] {
        manifest::AssetResponse response;
        try {
            const auto& ctx = app.context();
            const auto& csp_override = current_test_hooks().content_security_policy;
            response = manifest::serve_asset(*ctx.assets, url,
                                             csp_override.empty() ? ctx.config.content_security_policy : csp_override,
                                             manifest::k_origin);
        } catch (...) {
            response = manifest::AssetResponse{};
            response.status = 500;
            response.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}};
        }
        run_on_main([request, response = std::move(response)]() mutable {
            g_object_ptr<WebKitURISchemeRequest> held(request);
            finish(held.get(), std::move(response));
        });
    });
}

} // namespace

void register_asset_scheme(WebKitWebContext* context, application& app) {
    const std::string scheme(manifest::k_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, &app, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // Pages of other schemes can neither show nor request the host's pages:
    // no frame, no script, no request to the bridge (whose body the engine
    // would otherwise hold in this process before the handler even sees it).
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
}

} // namespace vexlorin
