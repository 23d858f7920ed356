/*
 * Opens links in the desktop's default handler instead of the window. A page script catches plain
 * left clicks on links meant for a new tab: target _blank, or Ctrl or Shift held. If such a link
 * has a web, mail or phone scheme, the script sends its resolved URL to open_url. That command
 * checks it against the caller's scopes and the mail rules before handing it to open_uri.
 * reveal_item_in_dir refuses every path it is given.
 */
#include "plugins/builtin_plugins.hpp"

#include "framework/application.hpp"
#include "framework/call_args.hpp"
#include "framework/url_scope.hpp"
#include "framework/window.hpp"

namespace vexlorin::plugins {
namespace {

// Links that leave the page: opened in the desktop's default handler instead
// of being followed in the window.
constexpr const char* k_link_handler = R"JS(
    const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
    window.addEventListener('click', (event) => {
      if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
      const path = typeof event.composedPath === 'function' ? event.composedPath() : [];
      let link = null;
      for (const node of path) {
        if (node && node.nodeType === 1 && (node.localName === 'a' || node.localName === 'area') &&
            node.hasAttribute('href')) {
          link = node;
          break;
        }
      }
      if (!link) return;
      const target = (typeof link.target === 'string' ? link.target : link.getAttribute('target') || '').toLowerCase();
      if (!(target === '_blank' || event.ctrlKey || event.shiftKey)) return;
      let url;
      try {
        url = new URL(typeof link.href === 'string' ? link.href : link.getAttribute('href'), document.baseURI);
      } catch (err) {
        return;
      }
      if (!schemes.includes(url.protocol)) return;
      event.preventDefault();
      invoke('plugin:opener|open_url', { url: url.href }).catch((err) => console.error('opener:', err));
    });
)JS";

class opener_plugin final : public plugin {
public:
    opener_plugin() {
        add_command("open_url", [](invoke_request&& r, invoke_responder reply) {
            auto url = string_arg(r.args, "url");
            if (!url) return reply.reject("missing url");
            // A mail link may only write a message: no attachment, no extension.
            if (!url_allowed(r.scopes, *url) || mailto_refused(*url)) {
                return reply.reject("Not allowed to open url " + *url);
            }
            // The reply is moved into the callback, which settles it once opening finishes or
            // fails.
            open_uri(*url, [reply = std::move(reply)](result<void> opened) {
                if (opened) reply.resolve(nullptr);
                else reply.reject(opened.failure());
            });
        });
        // No path may be opened or revealed: the grants hold no path pattern.
        add_command("reveal_item_in_dir", [](invoke_request&& r, invoke_responder reply) {
            // The path is read only to name it in the refusal. A "path" string wins, else the
            // first string of "paths", else it stays empty. Example: {paths: ["/a", "/b"]} is
            // refused as "/a".
            std::string path;
            if (auto p = string_arg(r.args, "path")) path = *p;
            else if (const auto& paths = arg(r, "paths"); paths.is_array() && !paths.empty() && paths[0].is_string())
                path = paths[0].get<std::string>();
            reply.reject("Not allowed to open path " + path);
        });
    }
    std::string_view name() const override { return "opener"; }
    // Clicks the script catches come back through open_url, so they meet the same scope and mail
    // checks as direct calls.
    std::string page_script() const override { return k_link_handler; }
};

} // namespace

std::unique_ptr<plugin> make_opener() { return std::make_unique<opener_plugin>(); }

} // namespace vexlorin::plugins
