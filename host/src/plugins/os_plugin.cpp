/*
 * Answers questions about the operating system. The platform, type, family and executable
 * extension are fixed Linux values. The machine architecture and kernel release are read through
 * uname once, when the plugin is built. The locale is read from the environment on every call. The
 * fixed values and the two read ones are also frozen into the page script.
 */
#include "plugins/builtin_plugins.hpp"

#include "framework/application.hpp"

#include <cstdlib>
#include <string>
#include <sys/utsname.h>

namespace vexlorin::plugins {
namespace {

std::string machine_arch() {
    utsname u{};
    if (uname(&u) != 0) return "unknown";
    std::string m = u.machine;
    // Machine names vary between systems and are mapped onto one spelling, e.g. "i686" → "x86" and
    // "arm64" → "aarch64". Any other name passes through unchanged.
    if (m == "amd64") return "x86_64";
    if (m == "arm64") return "aarch64";
    if (m == "i386" || m == "i486" || m == "i586" || m == "i686") return "x86";
    return m;
}

std::string kernel_version() {
    utsname u{};
    // Gives an empty string, not "unknown", when uname fails.
    return uname(&u) == 0 ? std::string(u.release) : std::string();
}

// "de_DE.UTF-8" → "de-DE"; nothing for the C and POSIX locales.
nlohmann::json current_locale() {
    // The first set, non-empty variable wins. A C or POSIX value there ends the search instead of
    // falling through. Example: with LC_ALL unset and LC_MESSAGES "C.UTF-8", the answer is null
    // even if LANG is "de_DE.UTF-8".
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* n : names) {
        const char* v = std::getenv(n);
        if (!v || !*v) continue;
        std::string s = v;
        // Cuts off the codeset and modifier: "sr_RS@latin" → "sr_RS", later "sr-RS". With neither
        // present, find_first_of gives npos and substr keeps the whole string.
        s = s.substr(0, s.find_first_of(".@"));
        if (s == "C" || s == "POSIX" || s.empty()) return nullptr;
        for (auto& c : s) {
            if (c == '_') c = '-';
        }
        return s;
    }
    return nullptr;
}

// Information about the operating system. The page reads the platform at
// once from `__HOST_BRIDGE__.os`; the commands answer the same values.
class os_plugin final : public plugin {
public:
    os_plugin() : m_arch(machine_arch()), m_version(kernel_version()) {
        add_command("platform", [](invoke_request&&, invoke_responder reply) { reply.resolve("linux"); });
        add_command("os_type", [](invoke_request&&, invoke_responder reply) { reply.resolve("linux"); });
        add_command("family", [](invoke_request&&, invoke_responder reply) { reply.resolve("unix"); });
        add_command("exe_extension", [](invoke_request&&, invoke_responder reply) { reply.resolve(""); });
        add_command("arch", [this](invoke_request&&, invoke_responder reply) { reply.resolve(m_arch); });
        add_command("version", [this](invoke_request&&, invoke_responder reply) { reply.resolve(m_version); });
        add_command("locale", [](invoke_request&&, invoke_responder reply) { reply.resolve(current_locale()); });
    }
    std::string_view name() const override { return "os"; }

    std::string page_script() const override {
        const nlohmann::json info = {{"platform", "linux"}, {"family", "unix"},     {"osType", "linux"},
                                     {"arch", m_arch},      {"version", m_version}, {"exeExtension", ""},
                                     {"eol", "\n"}};
        // dump() yields JSON, which reads as a JavaScript object literal, so the values land in
        // the page as written.
        return "    bridge.os = Object.freeze(" + info.dump() + ");";
    }

private:
    std::string m_arch;
    std::string m_version;
};

} // namespace

std::unique_ptr<plugin> make_os() { return std::make_unique<os_plugin>(); }

} // namespace vexlorin::plugins
