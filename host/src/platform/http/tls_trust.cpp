#include "platform/http/tls_trust.hpp"

#include "platform/unique_fd.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

namespace vexlorin {
namespace {

namespace fs = std::filesystem;

bool set(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

std::string value_of(const char* variable) { return set(variable) ? std::getenv(variable) : ""; }

// The last database built, for the variables it was built from: the store
// behind SSL_CERT_DIR can hold hundreds of files, and every update check asks.
struct built_trust {
    std::string file, dir;
    g_object_ptr<GTlsDatabase> db;
};
std::mutex g_built_mutex;
built_trust g_built;

// A memory file holding `text`, so that GIO can read it as a file; -1 on failure.
unique_fd memory_file(const std::string& text) {
    unique_fd fd(memfd_create("vexlorin-trust", MFD_CLOEXEC));
    if (fd.get() < 0) return fd;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return unique_fd(-1);
        done += static_cast<std::size_t>(n);
    }
    return fd;
}

} // namespace

std::string trust_anchors_from_environment() {
    std::string pem;
    // Each file once, however many names (hash links) lead to it.
    std::set<fs::path> read;
    auto add_file = [&pem, &read](const fs::path& p) {
        std::error_code ec;
        const auto real = fs::canonical(p, ec);
        if (!ec && !read.insert(real).second) return;
        std::ifstream in(p, std::ios::binary);
        if (!in) return;
        std::stringstream text;
        text << in.rdbuf();
        const auto s = text.str();
        if (s.find("-----BEGIN CERTIFICATE-----") == std::string::npos) return;
        pem += s;
        if (!pem.empty() && pem.back() != '\n') pem += '\n';
    };
    if (set("SSL_CERT_FILE")) add_file(std::getenv("SSL_CERT_FILE"));
    if (set("SSL_CERT_DIR")) {
        std::string_view rest = std::getenv("SSL_CERT_DIR");
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const fs::path dir(std::string(rest.substr(0, colon)));
            rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
            std::error_code ec;
            std::vector<fs::path> files;
            for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code se;
                if (it->is_regular_file(se)) files.push_back(it->path());
            }
            std::sort(files.begin(), files.end());
            for (const auto& f : files) add_file(f);
        }
    }
    return pem;
}

result<g_object_ptr<GTlsDatabase>> trust_database_from_environment() {
    if (!set("SSL_CERT_FILE") && !set("SSL_CERT_DIR")) return g_object_ptr<GTlsDatabase>();
    const std::string file = value_of("SSL_CERT_FILE");
    const std::string dir = value_of("SSL_CERT_DIR");
    std::lock_guard lock(g_built_mutex);
    if (g_built.db && g_built.file == file && g_built.dir == dir) return g_object_share(g_built.db.get());
    const std::string pem = trust_anchors_from_environment();
    if (pem.empty()) return fail(error_code::unavailable, k_no_trusted_certificate);
    // GIO reads the file again whenever it refreshes its trust list, so the
    // memory file stays open as long as the database lives.
    unique_fd fd = memory_file(pem);
    if (fd.get() < 0) return fail(error_code::unavailable, k_no_trusted_certificate);
    const std::string path = "/proc/self/fd/" + std::to_string(fd.get());
    GError* raw = nullptr;
    g_object_ptr<GTlsDatabase> db(g_tls_file_database_new(path.c_str(), &raw));
    g_error_ptr err(raw);
    if (!db) return fail(error_code::unavailable, k_no_trusted_certificate);
    g_object_set_data_full(G_OBJECT(db.get()), "vexlorin-trust-file", new unique_fd(std::move(fd)),
                           [](gpointer data) { delete static_cast<unique_fd*>(data); });
    g_built = {file, dir, g_object_share(db.get())};
    return db;
}

} // namespace vexlorin
