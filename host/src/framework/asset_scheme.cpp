#include "asset_scheme.hpp"

#include "application.hpp"
#include "asset_server.hpp"
#include "bridge.hpp"
#include "glib_ptr.hpp"

#include <webkit2/webkit2.h>

#include <string>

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

void on_request(WebKitURISchemeRequest* request, gpointer user_data) {
    auto& app = *static_cast<application*>(user_data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (path && is_bridge_path(path)) {
        handle_bridge_request(request, app);
        return;
    }
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::string url = uri ? uri : "/";
    // Decompression happens on the runtime; the answer is handed back on the
    // main thread, where the engine's request is also let go. A failure on the
    // runtime still answers it.
    g_object_ref(request);
    app.spawn([&app, request, url = std::move(url)] {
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
}

} // namespace vexlorin
