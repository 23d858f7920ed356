/*
 * Runs an asynchronous HTTP client: libsoup works on a private thread with its own GLib main
 * context, and every public call posts a closure there, so the request and body maps are only
 * touched on that thread. fetch validates the config on the caller's thread and answers with a
 * request id at once. send then waits for the response head and answers with status, headers and a
 * body id ("rid"). read_body hands out that body in chunks, each ending with a flag byte that is 1
 * on the last one. Redirects are followed here rather than by libsoup, so each target is checked
 * against the caller's url_check. A timer sweeps idle entries, and the destructor stops everything
 * and joins the thread.
 */
#include "http_client.hpp"
#include "task_pool.hpp"

#include "binary.hpp"
#include "call_args.hpp"
#include "glib_ptr.hpp"

#include <libsoup/soup.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>

namespace vexlorin::plugins {
namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// Error text for cancelled operations, and for waiting replies rejected when their entry is
// dropped.
constexpr const char* k_cancelled = "Request cancelled";
// Upper bound on redirects followed; maxRedirections in fetch can lower it but is capped to this
// value.
constexpr int k_default_redirects = 20;
constexpr gsize k_read_size = 64 * 1024;
// Cap on read_body replies queued on one body; more are rejected.
constexpr std::size_t k_max_waiting_reads = 8;
// How many fully read body ids stay remembered, so that a late read still gets the end marker
// instead of "unknown body id".
constexpr std::size_t k_remembered_ends = 64;

// Accepts only HTTP token characters: empty, control, space, DEL, non-ASCII and separator
// characters are refused. fetch also uses it to check the method name.
bool valid_header_name(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (c <= 0x20 || c >= 0x7f || std::strchr("()<>@,;:\\\"/[]?={}", c)) return false;
    }
    return true;
}

// Refuses CR, LF and NUL, so a value can never end its header line and begin another.
bool valid_header_value(const std::string& value) {
    for (unsigned char c : value) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

// Statuses whose response has no body; got_response closes their stream at once and marks the body
// as ended.
bool has_no_body(guint status) { return status == 101 || status == 103 || status == 204 || status == 205 || status == 304; }
// Redirect statuses; got_response follows them only when a Location header is present and
// redirects remain.
bool is_redirect(guint status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

std::string uri_text(GUri* uri) {
    if (!uri) return {};
    g_char_ptr text(g_uri_to_string(uri));
    return text ? text.get() : std::string();
}

std::string origin_of(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri) return {};
    std::string out = std::string(g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "") + "://" +
                      (g_uri_get_host(uri) ? g_uri_get_host(uri) : "") + ":" + std::to_string(g_uri_get_port(uri));
    g_uri_unref(uri);
    return out;
}

// ASCII case-insensitive comparison, used to match header names when dropping headers on a
// redirect.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// One fetched request, from fetch until send takes its answer. Async callbacks share it through
// shared_ptr, and gone tells a late callback that the entry was already removed.
struct request_entry {
    std::uint64_t id = 0;
    std::string method;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::shared_ptr<const std::vector<std::uint8_t>> body; // kept for redirects that resend it
    // Counts down once per redirect followed; at zero the redirect response itself is returned.
    int redirects_left = k_default_redirects;
    url_check allowed;
    g_object_ptr<GCancellable> cancellable;
    g_object_ptr<SoupMessage> message;
    // sending until got_response or fail_request settles it; finish_send picks resolve or reject
    // from it.
    enum class phase { sending, ready, failed } state = phase::sending;
    nlohmann::json response;
    std::string error;
    // The one send reply waiting for the response, if send came before the response did.
    std::optional<invoke_responder> waiter;
    // Refreshed by send; sweep drops requests that have had no send within idle_limit.
    clock_type::time_point last = clock_type::now();
    bool gone = false;
};

// A response body read ahead into memory. chunks holds owned GBytes references, front_offset is
// the position already consumed in the first chunk, and buffered counts the unread bytes across
// all chunks.
struct body_entry {
    std::uint64_t id = 0;
    g_object_ptr<GInputStream> stream;
    g_object_ptr<GCancellable> cancellable;
    std::deque<GBytes*> chunks;
    std::size_t front_offset = 0;
    std::size_t buffered = 0;
    bool eof = false;
    // True while one read is outstanding; fill never starts a second.
    bool reading = false;
    bool failed = false;
    std::string error;
    std::deque<invoke_responder> waiters; // reads answered in order, so a page may keep a few in flight
    clock_type::time_point last = clock_type::now();
    bool gone = false;

    // Releases any chunks that were never handed out.
    ~body_entry() {
        for (auto* c : chunks) g_bytes_unref(c);
    }
};

// A memfd holding `text`, so that GIO can read it as a file; -1 on failure.
int memory_file(const std::string& text) {
    int fd = memfd_create("vexlorin-trust", MFD_CLOEXEC);
    if (fd < 0) return -1;
    std::size_t done = 0;
    // Loops over short writes and retries on EINTR; a write error or zero-byte write closes the fd
    // and reports -1.
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return fd;
}

// True when either variable is set and non-empty; that alone decides whether the system trust
// store is replaced.
bool trust_variables_set() {
    const char* file = std::getenv("SSL_CERT_FILE");
    const char* dir = std::getenv("SSL_CERT_DIR");
    return (file && *file) || (dir && *dir);
}

// The trust store named by SSL_CERT_FILE / SSL_CERT_DIR. GIO reads the file
// again whenever it refreshes its trust list, so the memory file stays open
// (`fd`) as long as the database lives. Nothing when no certificate could be
// loaded from them.
GTlsDatabase* database_from_environment(int& fd) {
    fd = -1;
    const std::string pem = trust_anchors_from_environment();
    if (pem.empty()) return nullptr;
    fd = memory_file(pem);
    if (fd < 0) return nullptr;
    // GIO takes a file name, so the memfd is reached by name through /proc/self/fd.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    GError* raw = nullptr;
    GTlsDatabase* db = g_tls_file_database_new(path.c_str(), &raw);
    g_error_ptr err(raw);
    // On failure the memfd is closed and fd reset, so the caller's trust_fd stays -1.
    if (!db) {
        ::close(fd);
        fd = -1;
    }
    return db;
}

// Makes sure the cookie file and its directories exist before the jar opens it. It is created with
// mode 0600, O_NOFOLLOW refuses a symlink as the last path part, and an existing file is left
// untouched because there is no O_TRUNC. An empty path fails.
result<void> create_cookie_file(const fs::path& file) {
    if (file.empty()) return fail("no cache directory for the cookie jar");
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return fail(file.parent_path().string() + ": " + ec.message());
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(file.string() + ": " + std::strerror(errno));
    ::close(fd);
    return {};
}

} // namespace

// Collects PEM text from SSL_CERT_FILE and from every regular file in the colon-separated
// SSL_CERT_DIR list. Files without a BEGIN CERTIFICATE line are skipped, and unreadable
// directories or files are skipped silently. For "a:b", the files of a come first, then those of
// b.
std::string trust_anchors_from_environment() {
    std::string pem;
    auto add_file = [&pem](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        if (!in) return;
        std::stringstream text;
        text << in.rdbuf();
        const auto s = text.str();
        if (s.find("-----BEGIN CERTIFICATE-----") == std::string::npos) return;
        pem += s;
        // Ends each added file with a newline, so the next file's BEGIN line starts on a line of
        // its own.
        if (!pem.empty() && pem.back() != '\n') pem += '\n';
    };
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) add_file(file);
    if (const char* dirs = std::getenv("SSL_CERT_DIR"); dirs && *dirs) {
        std::string_view rest = dirs;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const fs::path dir(std::string(rest.substr(0, colon)));
            rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
            std::error_code ec;
            std::vector<fs::path> files;
            // Errors end the listing of this directory only. An empty segment, as in "a::b", gives
            // an empty path whose iteration fails, so it is skipped.
            for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code se;
                if (it->is_regular_file(se)) files.push_back(it->path());
            }
            // Sorted so the concatenated store does not depend on directory order.
            std::sort(files.begin(), files.end());
            for (const auto& f : files) add_file(f);
        }
    }
    return pem;
}

// State shared by the caller-facing methods and the HTTP thread. Only next_id and open are atomic;
// the maps, in_flight and stopping are used from closures and callbacks on the loop's context.
struct http_client::impl {
    http_client_settings settings;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    SoupSession* session = nullptr; // http thread only
    std::atomic<std::uint64_t> next_id{1};
    // Mirror of requests.size() + bodies.size(), read from other threads by open_count and by
    // fetch's max_open check.
    std::atomic<std::size_t> open{0};
    std::map<std::uint64_t, std::shared_ptr<request_entry>> requests; // http thread only
    std::map<std::uint64_t, std::shared_ptr<body_entry>> bodies;      // http thread only
    std::deque<std::uint64_t> ended;                                   // bodies read to the end, latest last
    // Async operations started whose callback has not yet run; stop quits the loop only when this
    // reaches zero.
    int in_flight = 0;
    bool stopping = false;
    int trust_fd = -1;
    std::string trust_error; // set once at start: every HTTPS request fails with it

    ~impl() {
        if (trust_fd >= 0) ::close(trust_fd);
        if (loop) g_main_loop_unref(loop);
        if (context) g_main_context_unref(context);
    }

    // Queues fn on the HTTP thread's context; every public method goes through it.
    void post(std::function<void()> fn) { run_on_context(context, std::move(fn)); }

    void count() { open.store(requests.size() + bodies.size()); }

    // ---- requests ----

    void begin(const std::shared_ptr<request_entry>& req) {
        // Also runs again for each redirect. With a trust error, HTTPS URLs fail before any
        // message is built.
        if (!trust_error.empty() && g_str_has_prefix(req->url.c_str(), "https:")) return fail_request(req, trust_error);
        req->message.reset(soup_message_new(req->method.c_str(), req->url.c_str()));
        if (!req->message) return fail_request(req, "invalid url: " + req->url);
        // libsoup must not follow redirects itself; got_response does, so each target passes the
        // allowed check first.
        soup_message_add_flags(req->message.get(), SOUP_MESSAGE_NO_REDIRECT);
        SoupMessageHeaders* headers = soup_message_get_request_headers(req->message.get());
        for (const auto& [name, value] : req->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
        if (req->body) {
            // The message reads the request's own buffer; it holds a reference.
            auto* held = new std::shared_ptr<const std::vector<std::uint8_t>>(req->body);
            GBytes* bytes = g_bytes_new_with_free_func(
                (*held)->data(), (*held)->size(),
                [](gpointer p) { delete static_cast<std::shared_ptr<const std::vector<std::uint8_t>>*>(p); }, held);
            soup_message_set_request_body_from_bytes(req->message.get(), nullptr, bytes);
            g_bytes_unref(bytes);
        }
        // Balanced by the decrement in on_sent.
        ++in_flight;
        soup_session_send_async(session, req->message.get(), G_PRIORITY_DEFAULT, req->cancellable.get(), on_sent,
                                new std::pair<impl*, std::shared_ptr<request_entry>>(this, req));
    }

    // Reclaims the pair allocated in begin. It settles the request, or ignores the result if the
    // request was dropped, then lets a pending stop finish.
    static void on_sent(GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::pair<impl*, std::shared_ptr<request_entry>>> call(
            static_cast<std::pair<impl*, std::shared_ptr<request_entry>>*>(data));
        impl* self = call->first;
        auto req = call->second;
        --self->in_flight;
        GError* raw = nullptr;
        g_object_ptr<GInputStream> stream(soup_session_send_finish(SOUP_SESSION(source), res, &raw));
        g_error_ptr err(raw);
        try {
            // Dropped by cancel, sweep or stop; nobody is left to answer.
            if (req->gone) return;
            if (!stream) {
                // A cancelled send is reported as k_cancelled rather than GIO's text.
                const bool cancelled = g_error_matches(err.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
                return self->fail_request(req, cancelled ? k_cancelled : error_text(err.get()));
            }
            self->got_response(req, std::move(stream));
        } catch (const std::exception& e) {
            self->fail_request(req, e.what());
        }
        self->maybe_finish_stop();
    }

    void got_response(const std::shared_ptr<request_entry>& req, g_object_ptr<GInputStream> stream) {
        SoupMessage* msg = req->message.get();
        const guint status = soup_message_get_status(msg);
        const char* location = soup_message_headers_get_one(soup_message_get_response_headers(msg), "Location");
        // Only when Location is present and the budget allows; otherwise the 3xx answer is passed
        // on as an ordinary response.
        if (is_redirect(status) && location && req->redirects_left > 0) {
            GError* raw = nullptr;
            // Location may be relative; it is resolved against the URI of the message that was
            // just answered.
            GUri* next = g_uri_parse_relative(soup_message_get_uri(msg), location, GUriFlags(SOUP_HTTP_URI_FLAGS), &raw);
            g_error_ptr err(raw);
            // The redirect response's own body is not read.
            g_input_stream_close(stream.get(), nullptr, nullptr);
            if (!next) return fail_request(req, "invalid redirect location: " + std::string(location));
            const std::string target = uri_text(next);
            g_uri_unref(next);
            // A missing url_check refuses every redirect.
            if (!req->allowed || !req->allowed(target)) {
                return fail_request(req, "url not allowed on the configured scope: " + target);
            }
            --req->redirects_left;
            // For example, POST answered by 302 becomes GET without a body, and PUT answered by
            // 303 becomes GET. 307 and 308 keep the method, and the body is resent.
            const bool to_get = ((status == 301 || status == 302) && req->method == "POST") ||
                                (status == 303 && req->method != "GET" && req->method != "HEAD");
            if (to_get) {
                req->method = "GET";
                req->body.reset();
                // With the body gone, headers that described it would be wrong, so they are
                // removed.
                std::erase_if(req->headers, [](const auto& h) {
                    return iequals(h.first, "content-type") || iequals(h.first, "content-encoding") ||
                           iequals(h.first, "content-language") || iequals(h.first, "content-location") ||
                           iequals(h.first, "content-length");
                });
            }
            // Credentials stay with the origin they were meant for; the
            // cookie jar adds the new origin's own cookies.
            if (origin_of(target) != origin_of(req->url)) {
                // Dropped only when scheme, host or port change.
                std::erase_if(req->headers, [](const auto& h) {
                    return iequals(h.first, "authorization") || iequals(h.first, "proxy-authorization") ||
                           iequals(h.first, "cookie");
                });
            }
            req->url = target;
            // The same entry, id and waiter go around again, so send answers with the final
            // response.
            return begin(req);
        }
        // Past the redirect limit, the last answer is given as it is.

        auto body = std::make_shared<body_entry>();
        // Body ids come from the same counter as request ids, so a rid never equals a request id.
        body->id = next_id.fetch_add(1);
        body->cancellable.reset(g_cancellable_new());
        // Traced through answer: buffered 0 with eof gives a reply of just {1}, and the body ends
        // on the first read.
        if (has_no_body(status) || req->method == "HEAD") {
            g_input_stream_close(stream.get(), nullptr, nullptr);
            body->eof = true;
        } else {
            body->stream = std::move(stream);
        }
        nlohmann::json headers = nlohmann::json::array();
        // Collected as [name, value] pairs, so repeated headers keep each value.
        soup_message_headers_foreach(
            soup_message_get_response_headers(msg),
            [](const char* name, const char* value, gpointer data) {
                static_cast<nlohmann::json*>(data)->push_back({name, value});
            },
            &headers);
        const char* reason = soup_message_get_reason_phrase(msg);
        req->response = {{"status", status},
                         {"statusText", reason ? reason : ""},
                         {"url", uri_text(soup_message_get_uri(msg))},
                         {"headers", std::move(headers)},
                         {"rid", body->id}};
        req->state = request_entry::phase::ready;
        // Registered before send collects the response, and fill starts reading ahead at once.
        bodies[body->id] = body;
        count();
        fill(body);
        // When send is already waiting it is answered now; otherwise the response waits in the
        // entry for send.
        if (req->waiter) {
            auto reply = std::move(*req->waiter);
            req->waiter.reset();
            finish_send(req, reply);
        }
    }

    // Settles the request as failed; the error reaches send now or when send arrives.
    void fail_request(const std::shared_ptr<request_entry>& req, std::string text) {
        req->state = request_entry::phase::failed;
        req->error = std::move(text);
        if (req->waiter) {
            auto reply = std::move(*req->waiter);
            req->waiter.reset();
            finish_send(req, reply);
        }
    }

    // The answer of send; the request id is used up either way.
    void finish_send(const std::shared_ptr<request_entry>& req, const invoke_responder& reply) {
        if (req->state == request_entry::phase::ready) reply.resolve(req->response);
        else reply.reject(req->error);
        // The request id is removed, but a ready response's body stays in bodies under its rid.
        req->gone = true;
        requests.erase(req->id);
        count();
    }

    // ---- bodies ----

    void fill(const std::shared_ptr<body_entry>& body) {
        // At most one read at a time, and none after the end, a failure, or a drop.
        if (body->reading || body->eof || body->failed || body->gone || !body->stream) return;
        // Back-pressure: reading stops at buffer_limit and resumes when answer takes bytes out and
        // calls fill.
        if (body->buffered >= settings.buffer_limit) return;
        body->reading = true;
        ++in_flight;
        g_input_stream_read_bytes_async(body->stream.get(), k_read_size, G_PRIORITY_DEFAULT, body->cancellable.get(),
                                        on_read, new std::pair<impl*, std::shared_ptr<body_entry>>(this, body));
    }

    // Reclaims the pair from fill. A zero-length GBytes marks end of stream; data is queued,
    // waiting reads are served, and the next read starts.
    static void on_read(GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::pair<impl*, std::shared_ptr<body_entry>>> call(
            static_cast<std::pair<impl*, std::shared_ptr<body_entry>>*>(data));
        impl* self = call->first;
        auto body = call->second;
        --self->in_flight;
        body->reading = false;
        GError* raw = nullptr;
        GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), res, &raw);
        g_error_ptr err(raw);
        try {
            // The body was dropped while reading; only the chunk reference is released.
            if (body->gone) {
                if (bytes) g_bytes_unref(bytes);
            } else if (!bytes) {
                // Bytes already buffered are still handed out before answer reports this error.
                body->failed = true;
                body->error = g_error_matches(err.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED) ? k_cancelled
                                                                                             : error_text(err.get());
                self->serve(body);
            } else if (g_bytes_get_size(bytes) == 0) {
                g_bytes_unref(bytes);
                body->eof = true;
                g_input_stream_close(body->stream.get(), nullptr, nullptr);
                self->serve(body);
            } else {
                body->buffered += g_bytes_get_size(bytes);
                body->chunks.push_back(bytes);
                self->serve(body);
                self->fill(body);
            }
        } catch (const std::exception& e) {
            // Only logged, since no single reply belongs to this read.
            std::fprintf(stderr, "http: %s\n", e.what());
        }
        self->maybe_finish_stop();
    }

    // Answers waiting reads, in order, while there is something to say.
    void serve(const std::shared_ptr<body_entry>& body) {
        while (!body->gone && !body->waiters.empty()) {
            // Nothing to hand out yet; the reply stays queued until on_read calls serve again.
            if (body->buffered == 0 && !body->eof && !body->failed) return;
            auto reply = std::move(body->waiters.front());
            body->waiters.pop_front();
            answer(body, reply);
        }
    }

    // Answers one read. Buffered data goes first, even after a failure; once drained, a failure
    // rejects this read and every queued one, and the body is dropped.
    void answer(const std::shared_ptr<body_entry>& body, const invoke_responder& reply) {
        if (body->buffered == 0 && body->failed) {
            reply.reject(body->error);
            for (auto& w : body->waiters) w.reject(body->error);
            body->waiters.clear();
            drop_body(body->id);
            return;
        }
        // For example, with 100000 bytes buffered and a chunk_limit of 65536, this reply takes
        // 65536 bytes with flag 0. The next takes 34464, with flag 1 if the stream had already
        // ended.
        const std::size_t take = std::min(body->buffered, settings.chunk_limit);
        std::vector<std::uint8_t> out;
        // One extra byte for the trailing end flag.
        out.reserve(take + 1);
        std::size_t need = take;
        while (need > 0) {
            GBytes* front = body->chunks.front();
            gsize size = 0;
            const auto* p = static_cast<const std::uint8_t*>(g_bytes_get_data(front, &size));
            // Takes no more than the rest of the front chunk; a fully used chunk is released and
            // the offset reset.
            const std::size_t n = std::min(need, size - body->front_offset);
            out.insert(out.end(), p + body->front_offset, p + body->front_offset + n);
            body->front_offset += n;
            need -= n;
            if (body->front_offset == size) {
                g_bytes_unref(front);
                body->chunks.pop_front();
                body->front_offset = 0;
            }
        }
        body->buffered -= take;
        // Flag 1 only when the stream ended and nothing is left.
        const bool last = body->eof && body->buffered == 0;
        out.push_back(last ? 1 : 0);
        reply.resolve_bytes(std::move(out));
        if (last) end_body(body);
        else fill(body);
    }

    // The whole body went out: reads still waiting, and reads that arrive
    // a little later, learn that it ended.
    void end_body(const std::shared_ptr<body_entry>& body) {
        for (auto& w : body->waiters) w.resolve_bytes({1});
        body->waiters.clear();
        // Only the newest k_remembered_ends ids are kept; after that, reading an older id is
        // rejected as unknown.
        ended.push_back(body->id);
        if (ended.size() > k_remembered_ends) ended.pop_front();
        drop_body(body->id);
    }

    // Removes a body. Its read is cancelled, and waiting replies are rejected with k_cancelled. A
    // pending on_read still holds the entry and sees gone.
    void drop_body(std::uint64_t id) {
        auto it = bodies.find(id);
        if (it == bodies.end()) return;
        auto body = it->second;
        body->gone = true;
        g_cancellable_cancel(body->cancellable.get());
        for (auto& w : body->waiters) w.reject(k_cancelled);
        body->waiters.clear();
        bodies.erase(it);
        count();
    }

    // Removes a request: cancels the send, rejects a waiting send, and drops an uncollected body
    // with it. An unknown id does nothing.
    void drop_request(std::uint64_t id) {
        auto it = requests.find(id);
        if (it == requests.end()) return;
        auto req = it->second;
        req->gone = true;
        if (req->cancellable) g_cancellable_cancel(req->cancellable.get());
        if (req->waiter) {
            req->waiter->reject(k_cancelled);
            req->waiter.reset();
        }
        // A response that arrived but was never collected takes its body along.
        if (req->state == request_entry::phase::ready && req->response.contains("rid")) {
            drop_body(req->response["rid"].get<std::uint64_t>());
        }
        requests.erase(it);
        count();
    }

    // Drops requests and bodies idle longer than idle_limit, unless a reply is waiting on them.
    // Ids are collected first because drop_* erase from the maps being walked.
    void sweep() {
        const auto now = clock_type::now();
        std::vector<std::uint64_t> stale;
        for (const auto& [id, r] : requests) {
            if (!r->waiter && now - r->last > settings.idle_limit) stale.push_back(id);
        }
        for (auto id : stale) drop_request(id);
        stale.clear();
        for (const auto& [id, b] : bodies) {
            if (b->waiters.empty() && now - b->last > settings.idle_limit) stale.push_back(id);
        }
        for (auto id : stale) drop_body(id);
    }

    // Drops every entry. stopping also makes later fetch closures return without registering.
    void stop() {
        stopping = true;
        std::vector<std::uint64_t> ids;
        for (const auto& [id, r] : requests) ids.push_back(id);
        for (auto id : ids) drop_request(id);
        ids.clear();
        for (const auto& [id, b] : bodies) ids.push_back(id);
        for (auto id : ids) drop_body(id);
        maybe_finish_stop();
    }

    void maybe_finish_stop() {
        // Called after each stop step and each callback, so the loop quits once the last cancelled
        // operation has reported.
        if (stopping && in_flight == 0) g_main_loop_quit(loop);
    }
};

http_client::http_client(std::unique_ptr<impl> state) : m_impl(std::move(state)) {}

// Creates the cookie file, then starts the HTTP thread, which builds the session, trust store,
// cookie jar and sweep timer on the private context. start returns only after that setup, so
// posted work finds a session.
result<std::unique_ptr<http_client>> http_client::start(http_client_settings settings) {
    if (auto created = create_cookie_file(settings.cookie_file); !created) return fail(created.message());
    auto state = std::make_unique<impl>();
    state->settings = std::move(settings);
    state->context = g_main_context_new();
    state->loop = g_main_loop_new(state->context, FALSE);
    impl* self = state.get();
    std::promise<void> ready;
    auto started = ready.get_future();
    // ready is captured by reference, which holds because start blocks on started until set_value
    // runs.
    state->thread = std::thread([self, &ready] {
        g_main_context_push_thread_default(self->context);
        // With SSL_CERT_FILE / SSL_CERT_DIR set, they replace the system
        // store; when nothing can be loaded from them, no server is trusted
        // (never the wider system store instead).
        g_object_ptr<GTlsDatabase> db;
        // Unset variables leave libsoup's default database in place.
        if (trust_variables_set()) {
            db.reset(database_from_environment(self->trust_fd));
            if (!db) {
                self->trust_error = "no trusted certificate could be loaded from SSL_CERT_FILE or SSL_CERT_DIR";
                std::fprintf(stderr, "http: %s\n", self->trust_error.c_str());
            }
        }
        self->session = soup_session_new_with_options("max-conns", 64, "max-conns-per-host", 8, "user-agent",
                                                      self->settings.user_agent.c_str(), nullptr);
        if (db) soup_session_set_tls_database(self->session, db.get());
        // FALSE lets the jar write cookies back to the file.
        SoupCookieJar* jar = soup_cookie_jar_text_new(self->settings.cookie_file.c_str(), FALSE);
        soup_session_add_feature(self->session, SOUP_SESSION_FEATURE(jar));
        g_object_unref(jar);

        // sweep_interval is taken in milliseconds.
        GSource* timer = g_timeout_source_new(static_cast<guint>(self->settings.sweep_interval.count()));
        g_source_set_callback(
            timer,
            [](gpointer data) -> gboolean {
                try {
                    static_cast<impl*>(data)->sweep();
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "http: %s\n", e.what());
                }
                return G_SOURCE_CONTINUE;
            },
            self, nullptr);
        g_source_attach(timer, self->context);
        ready.set_value();

        // Runs until maybe_finish_stop, or the destructor's guard, quits it.
        g_main_loop_run(self->loop);

        g_source_destroy(timer);
        g_source_unref(timer);
        g_object_unref(self->session);
        self->session = nullptr;
        // Dispatches what is still pending after the session is released, before the context is
        // popped.
        while (g_main_context_iteration(self->context, FALSE)) {
        }
        g_main_context_pop_thread_default(self->context);
    });
    started.wait();
    return std::unique_ptr<http_client>(new http_client(std::move(state)));
}

// Posts stop, then adds a 2000 ms timer that quits the loop even if some operation never reports,
// and joins the thread.
http_client::~http_client() {
    if (!m_impl) return;
    impl* self = m_impl.get();
    self->post([self] { self->stop(); });
    // Cancelled operations end quickly; never wait for ever.
    GSource* guard = g_timeout_source_new(2000);
    g_source_set_callback(
        guard,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        self->loop, nullptr);
    g_source_attach(guard, self->context);
    g_source_unref(guard);
    if (self->thread.joinable()) self->thread.join();
}

std::size_t http_client::open_count() const { return m_impl->open.load(); }

// Validates on the caller's thread and rejects bad input before anything is posted. Headers may be
// an array of [name, value] pairs or an object; data may be binary, which is moved in, or JSON for
// bytes_from_json.
void http_client::fetch(nlohmann::json config, url_check allowed, invoke_responder reply) {
    auto req = std::make_shared<request_entry>();
    auto method = string_arg(config, "method").value_or("GET");
    // Uppercased before checking, so "post" is sent as POST.
    for (auto& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!valid_header_name(method)) return reply.reject("invalid method: " + method);
    auto url = string_arg(config, "url");
    if (!url) return reply.reject("missing url");
    req->method = method;
    req->url = *url;
    req->allowed = std::move(allowed);

    const auto& headers = arg(config, "headers");
    auto add_header = [&](const nlohmann::json& name, const nlohmann::json& value) {
        if (!name.is_string() || !value.is_string()) return false;
        auto n = name.get<std::string>();
        auto v = value.get<std::string>();
        if (!valid_header_name(n) || !valid_header_value(v)) return false;
        req->headers.emplace_back(std::move(n), std::move(v));
        return true;
    };
    if (headers.is_array()) {
        for (const auto& h : headers) {
            if (!h.is_array() || h.size() != 2 || !add_header(h[0], h[1])) return reply.reject("invalid header");
        }
    } else if (headers.is_object()) {
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            if (!add_header(it.key(), it.value())) return reply.reject("invalid header");
        }
    } else if (!headers.is_null()) {
        return reply.reject("invalid headers");
    }
    if (auto data = config.find("data"); data != config.end() && !data->is_null()) {
        if (data->is_binary()) {
            // Bytes from the bridge's binary road: taken, not copied.
            req->body = std::make_shared<const std::vector<std::uint8_t>>(
                std::move(static_cast<std::vector<std::uint8_t>&>(data->get_binary())));
        } else {
            auto bytes = bytes_from_json(*data);
            if (!bytes) return reply.reject(bytes.message());
            req->body = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
        }
    }
    // Only an unsigned number counts; 50 is capped to 20, and 0 returns the first redirect
    // response as it is.
    if (const auto& max = arg(config, "maxRedirections"); max.is_number_unsigned()) {
        req->redirects_left = static_cast<int>(std::min<std::uint64_t>(max.get<std::uint64_t>(), k_default_redirects));
    }
    if (m_impl->open.load() >= m_impl->settings.max_open) return reply.reject("too many open requests");

    req->id = m_impl->next_id.fetch_add(1);
    req->cancellable.reset(g_cancellable_new());
    const auto id = req->id;
    impl* self = m_impl.get();
    // The entry goes to the HTTP thread whole: its message and streams are
    // made, used and let go there only.
    self->post([self, req = std::move(req)] {
        if (self->stopping) return;
        self->requests[req->id] = req;
        self->count();
        self->begin(req);
    });
    // The id is answered before the HTTP thread registers the entry.
    reply.resolve(id);
}

// Answers with the response JSON or the error, at once if settled, or later through the waiter.
// Only one send may wait, and the id is used up after it.
void http_client::send(std::uint64_t rid, invoke_responder reply) {
    impl* self = m_impl.get();
    self->post([self, rid, reply] {
        auto it = self->requests.find(rid);
        if (it == self->requests.end()) return reply.reject("unknown request id " + std::to_string(rid));
        auto req = it->second;
        req->last = clock_type::now();
        if (req->waiter) return reply.reject("the request is already being sent");
        if (req->state == request_entry::phase::sending) {
            req->waiter = reply;
            return;
        }
        self->finish_send(req, reply);
    });
}

// Queues a read and serves it as soon as data, end or failure is known. A body that ended recently
// still answers {1}.
void http_client::read_body(std::uint64_t rid, invoke_responder reply) {
    impl* self = m_impl.get();
    self->post([self, rid, reply] {
        auto it = self->bodies.find(rid);
        if (it == self->bodies.end()) {
            if (std::find(self->ended.begin(), self->ended.end(), rid) != self->ended.end()) {
                return reply.resolve_bytes({1});
            }
            return reply.reject("unknown body id " + std::to_string(rid));
        }
        auto body = it->second;
        body->last = clock_type::now();
        if (body->waiters.size() >= k_max_waiting_reads) return reply.reject("too many reads of one body at once");
        body->waiters.push_back(reply);
        self->serve(body);
        // Serving may have freed room under buffer_limit, so reading resumes.
        if (!body->gone) self->fill(body);
    });
}

// Resolves with null whether or not the id was known.
void http_client::cancel(std::uint64_t rid, invoke_responder reply) {
    impl* self = m_impl.get();
    self->post([self, rid, reply] {
        self->drop_request(rid);
        reply.resolve(nullptr);
    });
}

// Like cancel, for a body id; unknown ids resolve too.
void http_client::cancel_body(std::uint64_t rid, invoke_responder reply) {
    impl* self = m_impl.get();
    self->post([self, rid, reply] {
        self->drop_body(rid);
        reply.resolve(nullptr);
    });
}

} // namespace vexlorin::plugins
