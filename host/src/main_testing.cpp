// Entry of the test executables: the product host with test switches set from
// the environment (console messages on standard output, a start page, a script
// injected into host-served pages, a URL opener that only reports what it was
// given, a test server's certificate and a page policy for the web view). The
// product executable has none of these.

#include "application.hpp"
#include "run.hpp"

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
    if (const char* csp = std::getenv("VEXLORIN_TEST_CSP")) hooks.content_security_policy = csp;
    vexlorin::set_test_hooks(std::move(hooks));
    return vexlorin::run();
}
