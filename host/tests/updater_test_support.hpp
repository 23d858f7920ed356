/*
 * Gives the updater tests file helpers, throwaway directories, minisign key pairs and openssl
 * certificates made by running the real tools, and an HTTPS server on 127.0.0.1. The server runs
 * its own GLib main loop on a thread. Tests register routes with set; on that thread the handler
 * picks a route by request path and records every request. A route can answer normally, redirect,
 * cut the body short or trickle it out byte by byte. The test_ca must be built before the server,
 * because the server loads its certificate and key files when it starts.
 */
#pragma once
// Test support for the updater: a throwaway directory, a test CA and server
// certificate made by openssl, minisign key pairs and signatures made by the
// minisign tool, and a local HTTPS server (libsoup) on 127.0.0.1.

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace update_testing {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncates before writing and throws if the stream failed, so a helper never goes on after a
// short write without notice.
inline void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

struct temp_dir {
    fs::path path;
    // mkdtemp fills in the XXXXXX in place, which is why the pattern is edited through data() and
    // only then stored.
    temp_dir() {
        std::string pattern = (fs::temp_directory_path() / "vexlorin-updater-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    // Removal errors go into ec, so the destructor never throws.
    ~temp_dir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // Copies are deleted so that only one object removes the directory.
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
};

// Runs a tool without a shell; throws with its output when it fails.
inline void run_tool(const std::vector<std::string>& args, const fs::path& cwd) {
    // g_spawn_sync needs a null-terminated argv; the strings stay owned by args for the whole
    // call.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    // G_SPAWN_SEARCH_PATH finds minisign and openssl through PATH; stdout and stderr are both
    // captured so that a failure can report them.
    const bool spawned = g_spawn_sync(cwd.c_str(), argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                                      &err, &status, &error);
    std::string output = std::string(out ? out : "") + (err ? err : "");
    g_free(out);
    g_free(err);
    // spawned is false only when the tool could not be started; a tool that ran but exited badly
    // is caught by the wait-status check.
    if (!spawned) {
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error(args[0] + ": " + message);
    }
    if (!g_spawn_check_wait_status(status, nullptr)) throw std::runtime_error(args[0] + " failed: " + output);
}

inline std::string base64(const std::string& bytes) {
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out = text;
    g_free(text);
    return out;
}

// A minisign key pair without a password, made by the minisign tool.
struct signing_key {
    fs::path dir;
    std::string name;

    signing_key(const fs::path& where, std::string key_name) : dir(where), name(std::move(key_name)) {
        // -W makes the secret key without a password, so signing below needs no input.
        run_tool({"minisign", "-G", "-W", "-p", pub().string(), "-s", sec().string()}, dir);
    }
    fs::path pub() const { return dir / (name + ".pub"); }
    fs::path sec() const { return dir / (name + ".key"); }
    // The updater setting's form: base64 of the public-key file.
    std::string setting() const { return base64(read_file(pub())); }

    // The signature file's text for `bytes` (prehashed unless `legacy`),
    // with the trusted comment releases are signed with.
    std::string sign(const std::string& bytes, bool legacy = false,
                     const std::string& trusted_comment = "vexlorin 0.7.0") const {
        // The counter is shared by every signing_key, so each signing gets its own message and
        // signature files and earlier ones are not overwritten.
        static int counter = 0;
        const auto file = dir / (name + "-signed-" + std::to_string(++counter));
        write_file(file, bytes);
        std::vector<std::string> args = {"minisign", "-S",           "-s", sec().string(),
                                         "-m",       file.string(),  "-x", file.string() + ".minisig",
                                         "-t",       trusted_comment};
        // "-l" goes right after "-S" and asks minisign for a legacy, not prehashed, signature.
        if (legacy) args.insert(args.begin() + 2, "-l");
        run_tool(args, dir);
        return read_file(file.string() + ".minisig");
    }
};

// A test CA and a certificate for 127.0.0.1 signed by it.
struct test_ca {
    fs::path ca_cert, server_cert, server_key;

    explicit test_ca(const fs::path& dir)
        : ca_cert(dir / "ca.pem"), server_cert(dir / "server.pem"), server_key(dir / "server.key") {
        const auto ca_key = dir / "ca.key";
        const auto csr = dir / "server.csr";
        const auto ext = dir / "server.ext";
        write_file(ext, "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        // A self-signed CA certificate valid for two days; its key signs the server certificate
        // below.
        run_tool({"openssl",
                  "req",
                  "-x509",
                  "-newkey",
                  "ec",
                  "-pkeyopt",
                  "ec_paramgen_curve:P-256",
                  "-nodes",
                  "-keyout",
                  ca_key.string(),
                  "-out",
                  ca_cert.string(),
                  "-days",
                  "2",
                  "-subj",
                  "/CN=Vexlorin updater test CA",
                  "-addext",
                  "basicConstraints=critical,CA:TRUE",
                  "-addext",
                  "keyUsage=critical,keyCertSign,cRLSign"},
                 dir);
        run_tool({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                  server_key.string(), "-out", csr.string(), "-subj", "/CN=127.0.0.1"},
                 dir);
        // Signs the server request with the CA and applies the extensions file; -CAcreateserial
        // writes a serial file the first time.
        run_tool({"openssl", "x509", "-req", "-in", csr.string(), "-CA", ca_cert.string(), "-CAkey", ca_key.string(),
                  "-CAcreateserial", "-out", server_cert.string(), "-days", "2", "-extfile", ext.string()},
                 dir);
    }
};

// How a path is answered; the defaults give a 200 JSON reply.
struct route {
    unsigned status = 200;
    std::string body;
    std::string content_type = "application/json";
    bool cut_short = false;  // announce the whole body, send half of it, close
    std::string location;    // with a 3xx status: where the answer redirects to
    unsigned trickle_ms = 0; // send the body one byte at a time, this many milliseconds apart
};

struct seen_request {
    std::string path, accept, user_agent;
};

// HTTPS on 127.0.0.1 with its own thread and main context.
class https_server {
public:
    // The constructor blocks until the server thread reports its base URL. An empty string means
    // start-up failed, and the thread is joined before throwing.
    https_server(const test_ca& ca) {
        std::promise<std::string> started;
        auto ready = started.get_future();
        m_thread = std::thread([this, &ca, &started] { serve(ca, started); });
        m_base = ready.get();
        if (m_base.empty()) {
            m_thread.join();
            throw std::runtime_error("the test HTTPS server did not start");
        }
    }
    ~https_server() {
        // m_stopping ends any trickle loop early. The quit is queued on the server's own context
        // so that it runs on the server thread, and the trickle threads are joined only after that
        // thread.
        m_stopping = true;
        g_main_context_invoke(
            m_context,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop);
        m_thread.join();
        for (auto& t : m_trickles) t.join();
    }
    https_server(const https_server&) = delete;
    https_server& operator=(const https_server&) = delete;

    std::string url(const std::string& path) const { return m_base + path; }
    // Routes can be changed while the server runs; the handler reads them under the same mutex.
    void set(const std::string& path, route r) {
        std::lock_guard lock(m_mutex);
        m_routes[path] = std::move(r);
    }
    // Returns a copy, so the caller's list does not change as later requests arrive.
    std::vector<seen_request> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void serve(const test_ca& ca, std::promise<std::string>& started) {
        GMainContext* context = g_main_context_new();
        // Made the thread default so that the server's sources attach to this context and not to
        // the main thread's.
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        GTlsCertificate* cert = g_tls_certificate_new_from_files(ca.server_cert.c_str(), ca.server_key.c_str(), &error);
        SoupServer* server = cert ? soup_server_new("tls-certificate", cert, nullptr) : nullptr;
        if (server) {
            soup_server_add_handler(server, nullptr, &https_server::handle, this, nullptr);
            // Port 0 lets the system pick a free port; the real port is read back from the
            // server's URIs.
            if (!soup_server_listen_local(
                    server, 0,
                    static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_IPV4_ONLY | SOUP_SERVER_LISTEN_HTTPS),
                    &error)) {
                g_clear_object(&server);
            }
        }
        if (error) {
            ADD_FAILURE() << "test server: " << error->message;
            g_error_free(error);
        }
        // On any failure the promise still receives a value, the empty string, so the constructor
        // never waits forever.
        if (!server) {
            g_clear_object(&cert);
            g_main_context_pop_thread_default(context);
            g_main_context_unref(context);
            started.set_value("");
            return;
        }
        GSList* uris = soup_server_get_uris(server);
        const int port = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        // Context and loop are stored before the promise is set, so the destructor sees them: it
        // can only run after the constructor has received the URL.
        m_context = context;
        m_loop = g_main_loop_new(context, FALSE);
        started.set_value("https://127.0.0.1:" + std::to_string(port));
        g_main_loop_run(m_loop);
        soup_server_disconnect(server);
        g_object_unref(server);
        g_object_unref(cert);
        g_main_loop_unref(m_loop);
        // Runs pending sources until none remain, before the context is released.
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
        auto* self = static_cast<https_server*>(data);
        SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
        const char* accept = soup_message_headers_get_one(headers, "Accept");
        const char* agent = soup_message_headers_get_one(headers, "User-Agent");
        // Paths without a route get a 404 in plain text. Every request is recorded, matched or
        // not, and the route is copied so that the rest of the handler works without the lock.
        route r{404, "", "text/plain"};
        {
            std::lock_guard lock(self->m_mutex);
            self->m_requests.push_back({path, accept ? accept : "", agent ? agent : ""});
            if (auto it = self->m_routes.find(path); it != self->m_routes.end()) r = it->second;
        }
        if (r.trickle_ms > 0) {
            // Stealing the connection takes it away from libsoup, so the raw status line and
            // headers written here are the whole answer; the status is always 200, whatever the
            // route says.
            GIOStream* stream = soup_server_message_steal_connection(msg);
            std::lock_guard lock(self->m_mutex);
            self->m_trickles.emplace_back([self, stream, r] {
                GOutputStream* out = g_io_stream_get_output_stream(stream);
                const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + r.content_type +
                                         "\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\n\r\n";
                bool open = g_output_stream_write_all(out, head.data(), head.size(), nullptr, nullptr, nullptr);
                // Stops at the end of the body, when a write or flush fails, or once the server is
                // shutting down.
                for (std::size_t i = 0; open && i < r.body.size() && !self->m_stopping; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(r.trickle_ms));
                    open = g_output_stream_write_all(out, r.body.data() + i, 1, nullptr, nullptr, nullptr) &&
                           g_output_stream_flush(out, nullptr, nullptr);
                }
                g_io_stream_close(stream, nullptr, nullptr);
                g_object_unref(stream);
            });
            return;
        }
        if (r.cut_short) {
            GIOStream* stream = soup_server_message_steal_connection(msg);
            // Content-Length promises the whole body but only its first half follows, for example
            // 10 bytes announced and 5 sent, before the connection closes.
            const std::string raw = "HTTP/1.1 200 OK\r\nContent-Type: " + r.content_type +
                                    "\r\nContent-Length: " + std::to_string(r.body.size()) +
                                    "\r\nConnection: close\r\n\r\n" + r.body.substr(0, r.body.size() / 2);
            g_output_stream_write_all(g_io_stream_get_output_stream(stream), raw.data(), raw.size(), nullptr, nullptr,
                                      nullptr);
            g_io_stream_close(stream, nullptr, nullptr);
            g_object_unref(stream);
            return;
        }
        soup_server_message_set_status(msg, r.status, nullptr);
        if (!r.location.empty()) {
            soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Location", r.location.c_str());
        }
        // 204 and 304 answers carry no body.
        if (r.status != 204 && r.status != 304) {
            soup_server_message_set_response(msg, r.content_type.c_str(), SOUP_MEMORY_COPY, r.body.data(),
                                             r.body.size());
        }
    }

    std::thread m_thread;
    std::string m_base;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    mutable std::mutex m_mutex;
    std::map<std::string, route> m_routes;
    std::vector<seen_request> m_requests;
    // Read by the trickle threads and set by the destructor.
    std::atomic<bool> m_stopping{false};
    std::vector<std::thread> m_trickles;
};

// A small stand-in for a program: an ELF header and some payload.
inline std::string fake_executable(const std::string& payload) {
    // Seven header bytes and nine zero bytes make a 16-byte prefix ahead of the payload.
    return std::string("\x7f"
                       "ELF\x02\x01\x01",
                       7) +
           std::string(9, '\0') + payload;
}

} // namespace update_testing
