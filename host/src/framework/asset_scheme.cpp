#include "framework/asset_scheme.hpp"

#include "framework/application.hpp"
#include "asset_server.hpp"
#include "framework/bridge.hpp"
#include "platform/glib_ptr.hpp"
#include "framework/scheme_response.hpp"

#include <webkit2/webkit2.h>

#include <string>

namespace vexlorin {
namespace {

void on_request(WebKitURISchemeRequest* request, gpointer user_data) {
    auto& app = *static_cast<application*>(user_data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (path && is_bridge_path(path)) {
        handle_bridge_request(request, app);
        return;
    }
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::string url = uri ? uri : "/";
    g_object_ref(request);
    // Decompression happens on the runtime; the answer is handed back on the main thread.
    app.spawn([&app, request, url = std::move(url)] {
        const auto& ctx = app.context();
        const auto& csp_override = current_test_hooks().content_security_policy;
        auto response = manifest::serve_asset(*ctx.assets, url,
                                              csp_override.empty() ? ctx.config.content_security_policy : csp_override,
                                              manifest::k_origin);
        run_on_main([request, response = std::move(response)]() mutable {
            finish_scheme_request(request, response.status, response.headers, std::move(response.body));
            g_object_unref(request);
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
}

} // namespace vexlorin
