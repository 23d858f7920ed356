#include "framework/asset_scheme.hpp"

#include "asset_server.hpp"
#include "framework/application.hpp"
#include "framework/bridge.hpp"
#include "framework/file_drop.hpp"
#include "framework/scheme_response.hpp"
#include "platform/glib_ptr.hpp"

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace vexlorin {
namespace {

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
bool refuse_document(WebKitURISchemeRequest* request, const manifest::asset_table& assets, const std::string& url) {
    const manifest::asset_entry* entry = manifest::resolve_asset(assets, url);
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
    if (path && is_dropped_file_path(path)) {
        serve_dropped_file(request, path);
        return;
    }
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::string url = uri ? uri : "/";
    if (refuse_document(request, *app.context().assets, url)) {
        const std::string_view text = "not shown inside a page of another origin";
        finish_scheme_request(request, 403, {{"Content-Type", "text/plain; charset=utf-8"}},
                              std::vector<std::uint8_t>(text.begin(), text.end()));
        return;
    }
    // Decompression happens on threads of its own, so that page loads never
    // wait behind slow work of the runtime; the answer is handed back on the
    // main thread, where the engine's request is also let go. A failure while
    // serving still answers it.
    g_object_ref(request);
    app.spawn_asset_work([&app, request, url = std::move(url)] {
        manifest::asset_response response;
        try {
            const auto& ctx = app.context();
            const auto& csp_override = current_test_hooks().content_security_policy;
            response = manifest::serve_asset(*ctx.assets, url,
                                             csp_override.empty() ? ctx.config.content_security_policy : csp_override,
                                             manifest::k_origin);
        } catch (...) {
            response = manifest::asset_response{};
            response.status = 500;
            response.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}};
        }
        run_on_main([request, response = std::move(response)]() mutable {
            g_object_ptr<WebKitURISchemeRequest> held(request);
            finish_scheme_request(held.get(), response.status, response.headers, std::move(response.body));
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
