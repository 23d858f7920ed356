// Entry of the test executables: the product host with test switches set from
// the environment (console messages on standard output, a start page, a script
// injected into host-served pages, a URL opener that only reports what it was
// given, a test server's certificate, a page policy for the web view, the web
// engine's stand-in camera and microphone, a window that follows
// navigations to other origins, a known bridge token, how often memory is
// given back, a front end
// packed by the test into a shared library, the page policy admitting an
// identity-verification service, and the updater's endpoint, key and install
// target). The product executable has none of these.

#include "app/run.hpp"
#include "framework/application.hpp"
#include "platform/updater/updater_test_hooks.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

int main() {
    vexlorin::test_hooks hooks;
    hooks.console_to_stdout = true;
    if (const char* page = std::getenv("VEXLORIN_TEST_PAGE")) hooks.start_path = page;
    if (const char* script = std::getenv("VEXLORIN_TEST_SCRIPT")) {
        std::ifstream in(script);
        std::stringstream text;
        text << in.rdbuf();
        hooks.injected_script = text.str();
    }
    if (const char* opener = std::getenv("VEXLORIN_TEST_OPENER"); opener && std::string(opener) == "report") {
        hooks.url_launcher = [](const std::string& url) -> vexlorin::result<void> {
            std::printf("VEXLORIN-OPENER %s\n", url.c_str());
            std::fflush(stdout);
            return {};
        };
    }
    if (const char* cert = std::getenv("VEXLORIN_TEST_TRUST_CERT")) hooks.trusted_certificate = cert;
    if (const char* host = std::getenv("VEXLORIN_TEST_TRUST_HOST")) hooks.trusted_host = host;
    if (const char* service = std::getenv("VEXLORIN_TEST_IDENTITY_SERVICE_URL")) hooks.identity_service_url = service;
    if (const char* csp = std::getenv("VEXLORIN_TEST_CSP")) {
        hooks.content_security_policy = csp;
    } else if (const char* service = std::getenv("VEXLORIN_TEST_IDENTITY_SERVICE_URL")) {
        // The policy a build with this service address compiles in.
        hooks.content_security_policy =
            vexlorin::manifest::policy_admitting_service(vexlorin::manifest::k_content_security_policy, service);
    }
    if (const char* library = std::getenv("VEXLORIN_TEST_ASSET_LIBRARY")) {
        // A packed front end with `extern "C" const asset_table* vexlorin_test_asset_table()`.
        void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
        using table_fn = const vexlorin::manifest::asset_table* (*)();
        auto table = handle ? reinterpret_cast<table_fn>(dlsym(handle, "vexlorin_test_asset_table")) : nullptr;
        if (!table) {
            std::fprintf(stderr, "cannot load the packed front end %s: %s\n", library, dlerror());
            return 1;
        }
        hooks.assets = table();
    }
    hooks.foreign_pages = std::getenv("VEXLORIN_TEST_FOREIGN_PAGES") != nullptr;
    hooks.mock_capture_devices = std::getenv("VEXLORIN_TEST_MOCK_CAPTURE") != nullptr;
    if (const char* token = std::getenv("VEXLORIN_TEST_BRIDGE_TOKEN")) hooks.bridge_token = token;
    if (const char* trim = std::getenv("VEXLORIN_TEST_TRIM_SECONDS"))
        hooks.memory_trim_seconds = static_cast<unsigned>(std::strtoul(trim, nullptr, 10));
    vexlorin::set_test_hooks(std::move(hooks));

    // Tests never reach the real release host: without an endpoint of their
    // own the updater asks a loopback port where nothing listens.
    vexlorin::updater::updater_test_hooks updater_hooks;
    const char* endpoint = std::getenv("VEXLORIN_TEST_UPDATE_ENDPOINT");
    updater_hooks.endpoint = endpoint ? endpoint : "https://127.0.0.1:9/releases/latest/download/latest.json";
    if (const char* key = std::getenv("VEXLORIN_TEST_UPDATER_PUBKEY")) updater_hooks.pubkey = key;
    // Without a target of their own, installs fail instead of replacing the test executable.
    const char* target = std::getenv("VEXLORIN_TEST_UPDATE_TARGET");
    updater_hooks.install_target = target ? target : "/nonexistent/vexlorin-update-target";
    vexlorin::updater::set_updater_test_hooks(std::move(updater_hooks));
    return vexlorin::run();
}
