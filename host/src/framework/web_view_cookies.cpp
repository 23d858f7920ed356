/*
 * Keeps a web view's cookie jar to one site. The accept policy refuses third-party cookies, or
 * every cookie when the site is empty. A filter attached to the cookie manager deletes each cookie
 * whose domain does not belong to that site, and it reruns on every "changed" signal. The running
 * and again flags fold signals that arrive during an asynchronous pass into one further pass, so
 * passes never overlap.
 */
#include "framework/web_view_cookies.hpp"

#include "platform/glib_ptr.hpp"

#include <webkit2/webkit2.h>

#include <utility>

namespace vexlorin {
namespace {

struct cookie_filter {
    std::string site;
    bool running = false; // a pass over the jar is under way
    bool again = false;   // the jar changed during it
};

void filter_cookies(WebKitCookieManager* manager, cookie_filter* filter);

void on_all_cookies(GObject* source, GAsyncResult* res, gpointer data) {
    auto* manager = WEBKIT_COOKIE_MANAGER(source);
    auto* filter = static_cast<cookie_filter*>(data);
    GError* raw = nullptr;
    GList* cookies = webkit_cookie_manager_get_all_cookies_finish(manager, res, &raw);
    g_error_ptr err(raw);
    for (GList* it = cookies; it != nullptr; it = it->next) {
        auto* cookie = static_cast<SoupCookie*>(it->data);
        const char* domain = soup_cookie_get_domain(cookie);
        if (!cookie_belongs_to(domain ? domain : "", filter->site)) {
            // Deleting may raise "changed". While running is set, that only marks again instead of
            // starting a second pass.
            webkit_cookie_manager_delete_cookie(manager, cookie, nullptr, nullptr, nullptr);
        }
    }
    // The caller owns the list and each cookie in it, so both are freed. On an error the list is
    // empty and only the flags are updated.
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    filter->running = false;
    // The exchange clears the flag before the rerun, so a change during the next pass marks it
    // afresh.
    if (std::exchange(filter->again, false)) filter_cookies(manager, filter);
}

// The engine's pass holds the manager, which owns the filter, until it answers.
void filter_cookies(WebKitCookieManager* manager, cookie_filter* filter) {
    if (filter->running) {
        filter->again = true;
        return;
    }
    filter->running = true;
    webkit_cookie_manager_get_all_cookies(manager, nullptr, on_all_cookies, filter);
}

void on_cookies_changed(WebKitCookieManager* manager, gpointer data) {
    filter_cookies(manager, static_cast<cookie_filter*>(data));
}

} // namespace

std::string cookie_site_of(std::string_view url) {
    if (url.empty()) return {};
    const std::string text(url);
    uri_ptr uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
    const char* host = uri ? g_uri_get_host(uri.get()) : nullptr;
    if (host == nullptr) return {};
    g_char_ptr lower(g_ascii_strdown(host, -1));
    return lower.get();
}

// Compares from the end, lowering only the domain, so the host must already be lower case. Both
// "example.com" and ".example.com" match host "example.com". ".example.com" also matches
// "a.example.com" because a dot precedes the suffix, but ".ample.com" does not match
// "example.com".
bool cookie_belongs_to(std::string_view domain, std::string_view host) {
    if (host.empty() || domain.empty()) return false;
    const bool domain_wide = domain.front() == '.';
    if (domain_wide) domain.remove_prefix(1);
    if (domain.empty() || domain.size() > host.size()) return false;
    for (std::size_t i = 0; i < domain.size(); ++i) {
        if (g_ascii_tolower(domain[domain.size() - 1 - i]) != host[host.size() - 1 - i]) return false;
    }
    if (domain.size() == host.size()) return true;
    // A cookie for a parent domain of the site, which the site itself set.
    return domain_wide && host[host.size() - domain.size() - 1] == '.';
}

void restrict_web_view_cookies(WebKitCookieManager* manager, const std::string& site) {
    // Without a site the engine takes no cookie, and the pass below removes
    // any that an earlier version kept.
    webkit_cookie_manager_set_accept_policy(manager, site.empty() ? WEBKIT_COOKIE_POLICY_ACCEPT_NEVER
                                                                  : WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
    auto* filter = new cookie_filter{site};
    // The manager owns the filter through its object data and deletes it when the manager is
    // finalized. The signal handler and pending passes use the raw pointer.
    g_object_set_data_full(G_OBJECT(manager), "vexlorin-cookie-filter", filter,
                           [](gpointer data) { delete static_cast<cookie_filter*>(data); });
    g_signal_connect(manager, "changed", G_CALLBACK(on_cookies_changed), filter);
    // This first pass clears cookies already in the jar that do not belong to the site.
    filter_cookies(manager, filter);
}

} // namespace vexlorin
