/*
 * Runs the page's HTTP requests through a libsoup session on a thread of its own, with its own
 * GLib main context. fetch checks a request and answers its id at once. send waits for the
 * response head and answers status, headers and a body id. read_body hands the body out in pieces,
 * each ending in a byte that tells whether it was the last. Maps and messages are touched on the
 * HTTP thread only: the public methods post closures there, and entries that no call waits for are
 * swept after their idle limits.
 */
#include "platform/http/http_client.hpp"
#include "platform/task_pool.hpp"

#include "platform/dirs.hpp"
#include "platform/glib_ptr.hpp"
#include "platform/http/tls_trust.hpp"
#include "platform/unique_fd.hpp"

#include <libsoup/soup.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <future>
#include <map>
#include <optional>

namespace vexlorin::http {
namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr const char* k_cancelled = "Request cancelled";
constexpr int k_default_redirects = 20;
// Each asynchronous body read asks for up to this many bytes.
constexpr gsize k_read_size = 64 * 1024;
// How many reads of one body may wait at once; a further one is refused.
constexpr std::size_t k_max_waiting_reads = 8;
// Ended body ids are kept so that a read arriving after the end still hears the end instead of
// not_found. The oldest is forgotten first.
constexpr std::size_t k_remembered_ends = 64;

// Statuses whose responses carry no body under HTTP, so none is read for them.
bool has_no_body(guint status) {
    return status == 101 || status == 103 || status == 204 || status == 205 || status == 304;
}
// The redirect statuses followed by hand, since every message is sent with
// SOUP_MESSAGE_NO_REDIRECT.
bool is_redirect(guint status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string uri_text(GUri* uri) {
    if (!uri) return {};
    g_char_ptr text(g_uri_to_string(uri));
    return text ? text.get() : std::string();
}

// Scheme, host and port as one string, for comparing origins; empty when the URL does not parse.
std::string origin_of(const std::string& url) {
    uri_ptr uri(g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr));
    if (!uri) return {};
    const char* scheme = g_uri_get_scheme(uri.get());
    const char* host = g_uri_get_host(uri.get());
    return std::string(scheme ? scheme : "") + "://" + (host ? host : "") + ":" +
           std::to_string(g_uri_get_port(uri.get()));
}

// ASCII case-insensitive equality, used for header names.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

struct request_entry {
    std::uint64_t id = 0;
    std::string method;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::shared_ptr<const std::vector<std::uint8_t>> body; // kept for redirects that resend it
    // Makes the streamed body once. begin clears it, so a resend finds no opener and fails.
    std::function<void*()> open_stream;
    std::uint64_t stream_length = 0;
    // Lowered by each redirect that is followed; at zero the redirect response itself is answered.
    int redirects_left = k_default_redirects;
    url_check allowed;
    g_object_ptr<GCancellable> cancellable;
    g_object_ptr<SoupMessage> message;
    // A request is in sending until its response head arrives or fails. It is then ready or failed
    // until send collects it.
    enum class phase { sending, ready, failed } state = phase::sending;
    nlohmann::json response;
    std::string error;
    error_code code = error_code::failed;
    http_reply<nlohmann::json> waiter; // a send waiting for the response
    // Refreshed by each send; the sweep measures idleness from here.
    clock_type::time_point last = clock_type::now();
    // Set when the entry leaves its map, so callbacks still under way ignore it.
    bool gone = false;
};

struct body_entry {
    std::uint64_t id = 0;
    g_object_ptr<GInputStream> stream;
    g_object_ptr<GCancellable> cancellable;
    std::deque<bytes_ptr> chunks;
    // Bytes of the front chunk already handed out.
    std::size_t front_offset = 0;
    // Bytes in `chunks` not yet handed out, with front_offset already taken off.
    std::size_t buffered = 0;
    bool eof = false;
    // At most one read of the stream is under way at a time.
    bool reading = false;
    bool failed = false;
    std::string error;
    error_code code = error_code::failed;
    std::deque<http_reply<std::vector<std::uint8_t>>> waiters; // answered in order: a page may keep a few in flight
    clock_type::time_point last = clock_type::now();
    bool gone = false;
};

result<void> create_cookie_file(const fs::path& file) {
    if (file.empty()) return fail("no cache directory for the cookie jar");
    if (const auto ec = dirs::make_private_directory(file.parent_path()))
        return fail(file.parent_path().string() + ": " + ec.message());
    // O_NOFOLLOW refuses a symbolic link in the file's place. Without O_TRUNC an existing jar
    // keeps its cookies, and the 0600 mode applies only when the file is new.
    const unique_fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return fail(file.string() + ": " + std::strerror(errno));
    return {};
}

} // namespace

// Reads each byte as a Latin-1 code point and writes it as UTF-8, so any header byte survives in a
// JSON string. For example, byte 0xE9 becomes 0xC3 0xA9, while ASCII passes as it is.
std::string byte_string(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

bool valid_header_name(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        // Only visible ASCII that is not a separator passes, as in an HTTP token. Zero fails the
        // first test before strchr is reached, which would otherwise match the string's
        // terminator.
        if (c <= 0x20 || c >= 0x7f || std::strchr("()<>@,;:\\\"/[]?={}", c)) return false;
    }
    return true;
}

bool valid_header_value(const std::string& value) {
    for (unsigned char c : value) {
        // CR or LF would start a new header line, and NUL would cut the value short in the C
        // strings libsoup takes.
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

struct http_client::impl {
    http_client_settings settings;
    main_context_ptr context;
    main_loop_ptr loop;
    std::thread thread;
    g_object_ptr<SoupSession> session; // http thread only
    std::atomic<std::uint64_t> next_id{1};
    // The number of requests and bodies, stored by count() on the HTTP thread so that fetch can
    // check max_open from any thread.
    std::atomic<std::size_t> open{0};
    std::map<std::uint64_t, std::shared_ptr<request_entry>> requests; // http thread only
    std::map<std::uint64_t, std::shared_ptr<body_entry>> bodies;      // http thread only
    std::deque<std::uint64_t> ended;                                  // bodies read to the end, latest last
    // Asynchronous sends and reads under way. Their callbacks use `this`, so a stop quits the loop
    // only once this is back to zero.
    int in_flight = 0;
    bool stopping = false;
    bool trust_read = false; // http thread only
    std::string trust_error; // set once, when the trust store is read: every HTTPS request fails with it
    source_ptr sweep_timer;  // armed for the earliest moment an entry may be freed; none while none can be
    // The deadline the timer is armed for, so that an unchanged deadline is not re-armed.
    std::optional<clock_type::time_point> sweep_at;

    // Work for the HTTP thread. Whatever it changed may change when the next
    // entry can go stale, so the sweep's timer follows.
    void post(std::function<void()> fn) {
        run_on_context(context.get(), [this, fn = std::move(fn)] {
            fn();
            schedule_sweep();
        });
    }

    void count() { open.store(requests.size() + bodies.size()); }

    // ---- requests ----

    // The one trust rule of the host's HTTPS clients (tls_trust.hpp), read
    // once: by the first request (any request: a redirect may lead to HTTPS)
    // or when asked (prepare_trust), whichever comes first. When it fails,
    // every HTTPS request fails with its text.
    void read_trust() {
        if (trust_read) return;
        trust_read = true;
        auto trust = trust_database_from_environment();
        if (!trust) {
            trust_error = trust.message();
            std::fprintf(stderr, "http: %s\n", trust_error.c_str());
            return;
        }
        // A null database leaves the session's own in place.
        if (*trust) soup_session_set_tls_database(session.get(), trust->get());
    }

    void begin(const std::shared_ptr<request_entry>& req) {
        read_trust();
        // Only HTTPS fails on a broken trust store; plain HTTP goes on.
        if (!trust_error.empty() && g_str_has_prefix(req->url.c_str(), "https:"))
            return fail_request(req, trust_error, error_code::unavailable);
        req->message.reset(soup_message_new(req->method.c_str(), req->url.c_str()));
        if (!req->message) return fail_request(req, "invalid url: " + req->url, error_code::invalid_argument);
        // Redirects come back to got_response, which checks each target against the scope and
        // strips headers as needed.
        soup_message_add_flags(req->message.get(), SOUP_MESSAGE_NO_REDIRECT);
        SoupMessageHeaders* headers = soup_message_get_request_headers(req->message.get());
        for (const auto& [name, value] : req->headers)
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        if (req->body) {
            // The message reads the request's own buffer; it holds a reference.
            auto* held = new std::shared_ptr<const std::vector<std::uint8_t>>(req->body);
            bytes_ptr bytes(g_bytes_new_with_free_func(
                (*held)->data(), (*held)->size(),
                [](gpointer p) { delete static_cast<std::shared_ptr<const std::vector<std::uint8_t>>*>(p); }, held));
            soup_message_set_request_body_from_bytes(req->message.get(), nullptr, bytes.get());
        } else if (req->open_stream) {
            // The opener is taken out before it runs, so it runs at most once per request.
            g_object_ptr<GInputStream> stream(static_cast<GInputStream*>(std::exchange(req->open_stream, nullptr)()));
            if (!stream) return fail_request(req, "the request body cannot be sent again");
            // Such a body cannot be rewound: never on a kept-alive connection
            // that may turn out closed, where the message would be sent again.
            soup_message_add_flags(req->message.get(), SOUP_MESSAGE_NEW_CONNECTION);
            soup_message_set_request_body(req->message.get(), nullptr, stream.get(),
                                          static_cast<gssize>(req->stream_length));
        } else if (req->stream_length > 0) {
            // A streamed body that was already used, so a redirect that keeps the method cannot
            // resend it.
            return fail_request(req, "the request body cannot be sent again");
        }
        // Counted before the call and given back in on_sent. The heap pair keeps the entry alive
        // until then.
        ++in_flight;
        soup_session_send_async(session.get(), req->message.get(), G_PRIORITY_DEFAULT, req->cancellable.get(), on_sent,
                                new std::pair<impl*, std::shared_ptr<request_entry>>(this, req));
    }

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
            // The request was dropped meanwhile, so its stream, if any, goes with `stream`.
            if (req->gone) return;
            if (!stream) {
                const bool cancelled = g_error_matches(err.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
                return self->fail_request(req, cancelled ? k_cancelled : error_text(err.get()),
                                          cancelled ? error_code::cancelled : error_code::failed);
            }
            self->got_response(req, std::move(stream));
        } catch (const std::exception& e) {
            self->fail_request(req, e.what());
        }
        // Callbacks do not come through post, so they re-arm the sweep and check for a pending
        // stop themselves.
        self->schedule_sweep();
        self->maybe_finish_stop();
    }

    void got_response(const std::shared_ptr<request_entry>& req, g_object_ptr<GInputStream> stream) {
        SoupMessage* msg = req->message.get();
        const guint status = soup_message_get_status(msg);
        const char* location = soup_message_headers_get_one(soup_message_get_response_headers(msg), "Location");
        // Without a Location, or with no redirects left, the redirect response is answered as it
        // is.
        if (is_redirect(status) && location && req->redirects_left > 0) {
            GError* raw = nullptr;
            // The Location is resolved against the URI just requested, so a relative one works.
            uri_ptr next(
                g_uri_parse_relative(soup_message_get_uri(msg), location, GUriFlags(SOUP_HTTP_URI_FLAGS), &raw));
            g_error_ptr err(raw);
            // The redirect's own body is never read.
            g_input_stream_close(stream.get(), nullptr, nullptr);
            if (!next) return fail_request(req, "invalid redirect location: " + std::string(location));
            const std::string target = uri_text(next.get());
            // Every hop is checked against the scope, and a request without a check follows no
            // redirect.
            if (!req->allowed || !req->allowed(target)) {
                return fail_request(req, "url not allowed on the configured scope: " + target, error_code::not_allowed);
            }
            --req->redirects_left;
            // 301 and 302 turn POST into GET, and 303 turns anything but GET and HEAD into GET.
            // For example, a PUT answered 307 stays a PUT with its body, while a PUT answered 303
            // becomes a bodiless GET.
            const bool to_get = ((status == 301 || status == 302) && req->method == "POST") ||
                                (status == 303 && req->method != "GET" && req->method != "HEAD");
            if (to_get) {
                req->method = "GET";
                req->body.reset();
                req->open_stream = nullptr;
                req->stream_length = 0;
                // Headers that described the dropped body go with it.
                std::erase_if(req->headers, [](const auto& h) {
                    return iequals(h.first, "content-type") || iequals(h.first, "content-encoding") ||
                           iequals(h.first, "content-language") || iequals(h.first, "content-location") ||
                           iequals(h.first, "content-length");
                });
            }
            // Credentials stay with the origin they were meant for; the
            // cookie jar adds the new origin's own cookies.
            if (origin_of(target) != origin_of(req->url)) {
                std::erase_if(req->headers, [](const auto& h) {
                    return iequals(h.first, "authorization") || iequals(h.first, "proxy-authorization") ||
                           iequals(h.first, "cookie");
                });
            }
            req->url = target;
            // A new message is built for the new URL, and the trust check and the in-flight count
            // run again.
            return begin(req);
        }
        // Past the redirect limit, the last answer is given as it is.

        auto body = std::make_shared<body_entry>();
        // Body ids come from the request counter too, so no body id equals any request id.
        body->id = next_id.fetch_add(1);
        body->cancellable.reset(g_cancellable_new());
        // With nothing to read, the body starts at its end, so its first read is answered with the
        // lone end byte.
        if (has_no_body(status) || req->method == "HEAD") {
            g_input_stream_close(stream.get(), nullptr, nullptr);
            body->eof = true;
        } else {
            body->stream = std::move(stream);
        }
        nlohmann::json headers = nlohmann::json::array();
        soup_message_headers_foreach(
            soup_message_get_response_headers(msg),
            [](const char* name, const char* value, gpointer data) {
                // The cookie jar keeps these; page script never sees them.
                if (g_ascii_strcasecmp(name, "set-cookie") == 0 || g_ascii_strcasecmp(name, "set-cookie2") == 0) return;
                static_cast<nlohmann::json*>(data)->push_back({byte_string(name), byte_string(value)});
            },
            &headers);
        const char* reason = soup_message_get_reason_phrase(msg);
        req->response = {{"status", status},
                         {"statusText", byte_string(reason ? reason : "")},
                         {"url", uri_text(soup_message_get_uri(msg))},
                         {"headers", std::move(headers)},
                         {"rid", body->id}};
        req->state = request_entry::phase::ready;
        // The body is registered and read ahead now, up to buffer_limit, before send has collected
        // the head.
        bodies[body->id] = body;
        count();
        fill(body);
        // Otherwise the head waits in the entry for a later send.
        if (req->waiter) finish_send(req, std::exchange(req->waiter, nullptr));
    }

    void fail_request(const std::shared_ptr<request_entry>& req, std::string text,
                      error_code code = error_code::failed) {
        // The entry stays in its map, so a later send still learns of the failure.
        req->state = request_entry::phase::failed;
        req->error = std::move(text);
        req->code = code;
        if (req->waiter) finish_send(req, std::exchange(req->waiter, nullptr));
    }

    // The answer of send; the request id is used up either way.
    void finish_send(const std::shared_ptr<request_entry>& req, const http_reply<nlohmann::json>& reply) {
        if (req->state == request_entry::phase::ready) reply(req->response);
        else reply(fail(req->code, req->error));
        // The request leaves its map for good, while its body, if any, lives on under its own id.
        req->gone = true;
        requests.erase(req->id);
        count();
    }

    // ---- bodies ----

    void fill(const std::shared_ptr<body_entry>& body) {
        if (body->reading || body->eof || body->failed || body->gone || !body->stream) return;
        // Reading pauses at the limit and resumes from answer once bytes are handed out. One read
        // may overshoot the limit by up to k_read_size.
        if (body->buffered >= settings.buffer_limit) return;
        body->reading = true;
        ++in_flight;
        g_input_stream_read_bytes_async(body->stream.get(), k_read_size, G_PRIORITY_DEFAULT, body->cancellable.get(),
                                        on_read, new std::pair<impl*, std::shared_ptr<body_entry>>(this, body));
    }

    static void on_read(GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::pair<impl*, std::shared_ptr<body_entry>>> call(
            static_cast<std::pair<impl*, std::shared_ptr<body_entry>>*>(data));
        impl* self = call->first;
        auto body = call->second;
        --self->in_flight;
        body->reading = false;
        GError* raw = nullptr;
        bytes_ptr bytes(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), res, &raw));
        g_error_ptr err(raw);
        try {
            if (body->gone) {
                // A dropped body's read: its bytes go with `bytes`.
            } else if (!bytes) {
                // Buffered bytes are still handed out first, and answer reports the failure once
                // they are gone.
                body->failed = true;
                const bool cancelled = g_error_matches(err.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
                body->error = cancelled ? k_cancelled : error_text(err.get());
                body->code = cancelled ? error_code::cancelled : error_code::failed;
                self->serve(body);
            } else if (g_bytes_get_size(bytes.get()) == 0) {
                // A read of zero bytes is the stream's end.
                body->eof = true;
                g_input_stream_close(body->stream.get(), nullptr, nullptr);
                self->serve(body);
            } else {
                body->buffered += g_bytes_get_size(bytes.get());
                body->chunks.push_back(std::move(bytes));
                self->serve(body);
                // Keeps reading ahead until the buffer limit is reached.
                self->fill(body);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "http: %s\n", e.what());
        }
        self->schedule_sweep();
        self->maybe_finish_stop();
    }

    // Answers waiting reads, in order, while there is something to say.
    void serve(const std::shared_ptr<body_entry>& body) {
        while (!body->gone && !body->waiters.empty()) {
            // With nothing to give yet, the waiters stay until a read brings bytes, the end or a
            // failure.
            if (body->buffered == 0 && !body->eof && !body->failed) return;
            auto reply = std::move(body->waiters.front());
            body->waiters.pop_front();
            // answer may drop the body, and `gone` then ends the loop.
            answer(body, reply);
        }
    }

    void answer(const std::shared_ptr<body_entry>& body, const http_reply<std::vector<std::uint8_t>>& reply) {
        // A failure is reported only after every buffered byte went out. It answers every waiter
        // and frees the body.
        if (body->buffered == 0 && body->failed) {
            reply(fail(body->code, body->error));
            for (auto& w : body->waiters) w(fail(body->code, body->error));
            body->waiters.clear();
            drop_body(body->id);
            return;
        }
        // Example: with 100 bytes buffered and a chunk_limit of 64, this read answers 64 bytes and
        // a 0. Once the end was seen, the next answers 36 bytes and a 1. At the end with nothing
        // left, the answer is {1} alone.
        const std::size_t take = std::min(body->buffered, settings.chunk_limit);
        std::vector<std::uint8_t> out;
        // One more byte is reserved for the end flag.
        out.reserve(take + 1);
        std::size_t need = take;
        // Copies across chunk boundaries and drops each chunk once it is used up.
        while (need > 0) {
            GBytes* front = body->chunks.front().get();
            gsize size = 0;
            const auto* p = static_cast<const std::uint8_t*>(g_bytes_get_data(front, &size));
            const std::size_t n = std::min(need, size - body->front_offset);
            out.insert(out.end(), p + body->front_offset, p + body->front_offset + n);
            body->front_offset += n;
            need -= n;
            if (body->front_offset == size) {
                body->chunks.pop_front();
                body->front_offset = 0;
            }
        }
        body->buffered -= take;
        const bool last = body->eof && body->buffered == 0;
        out.push_back(last ? 1 : 0);
        reply(std::move(out));
        // Not the last piece: room may have opened under buffer_limit, so reading resumes.
        if (last) end_body(body);
        else fill(body);
    }

    // The whole body went out: reads still waiting, and reads that arrive
    // a little later, learn that it ended.
    void end_body(const std::shared_ptr<body_entry>& body) {
        for (auto& w : body->waiters) w(std::vector<std::uint8_t>{1});
        body->waiters.clear();
        ended.push_back(body->id);
        // Only the latest k_remembered_ends ids are kept.
        if (ended.size() > k_remembered_ends) ended.pop_front();
        drop_body(body->id);
    }

    void drop_body(std::uint64_t id) {
        auto it = bodies.find(id);
        if (it == bodies.end()) return;
        auto body = it->second;
        body->gone = true;
        // A read under way ends as cancelled, and on_read then ignores it.
        g_cancellable_cancel(body->cancellable.get());
        for (auto& w : body->waiters) w(fail(error_code::cancelled, k_cancelled));
        body->waiters.clear();
        bodies.erase(it);
        count();
    }

    void drop_request(std::uint64_t id) {
        auto it = requests.find(id);
        if (it == requests.end()) return;
        auto req = it->second;
        req->gone = true;
        if (req->cancellable) g_cancellable_cancel(req->cancellable.get());
        if (req->waiter) std::exchange(req->waiter, nullptr)(fail(error_code::cancelled, k_cancelled));
        // A response that arrived but was never collected takes its body along.
        if (req->state == request_entry::phase::ready && req->response.contains("rid")) {
            drop_body(req->response["rid"].get<std::uint64_t>());
        }
        requests.erase(it);
        count();
    }

    void sweep() {
        const auto now = clock_type::now();
        // Ids are gathered first, because dropping erases from the map being walked.
        std::vector<std::uint64_t> stale;
        for (const auto& [id, r] : requests) {
            // An entry that is waited for is never stale, however long a poll lasts.
            if (!r->waiter && now - r->last > settings.idle_limit) stale.push_back(id);
        }
        for (auto id : stale) drop_request(id);
        stale.clear();
        for (const auto& [id, b] : bodies) {
            if (b->waiters.empty() && now - b->last > settings.body_idle_limit) stale.push_back(id);
        }
        for (auto id : stale) drop_body(id);
    }

    // The sweep runs when the first entry may have gone stale: a request
    // whose response no send waits for, or a body no read waits on. While
    // every open entry is waited for (a long poll) or none is open, no timer
    // is armed and the thread sleeps until work arrives.
    void schedule_sweep() {
        std::optional<clock_type::time_point> due;
        const auto earliest = [&due](clock_type::time_point t) {
            if (!due || t < *due) due = t;
        };
        // While stopping no deadline is set, so no timer stays armed.
        if (!stopping) {
            for (const auto& [id, r] : requests)
                if (!r->waiter) earliest(r->last + settings.idle_limit);
            for (const auto& [id, b] : bodies)
                if (b->waiters.empty()) earliest(b->last + settings.body_idle_limit);
        }
        // Nothing changed: either the armed timer already fires at `due`, or no timer is needed.
        if (due == sweep_at && (sweep_timer || !due)) return;
        if (sweep_timer) g_source_destroy(sweep_timer.get());
        sweep_timer.reset();
        sweep_at = due;
        if (!due) return;
        // One millisecond past the deadline: an entry is stale once its idle
        // time exceeds the limit.
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(*due - clock_type::now()) + std::chrono::milliseconds(1);
        // A deadline already past fires at once. For example, an idle_limit of 30 s and a last use
        // at t fire the sweep at t + 30 s + 1 ms, rounded up to whole milliseconds.
        sweep_timer.reset(g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(wait.count(), 0))));
        g_source_set_callback(
            sweep_timer.get(),
            [](gpointer data) -> gboolean {
                auto* self = static_cast<impl*>(data);
                // Cleared first, so that schedule_sweep below arms a new timer instead of keeping
                // this one.
                self->sweep_timer.reset();
                self->sweep_at.reset();
                try {
                    self->sweep();
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "http: %s\n", e.what());
                }
                self->schedule_sweep();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(sweep_timer.get(), context.get());
    }

    void stop() {
        stopping = true;
        std::vector<std::uint64_t> ids;
        // Ids are gathered first, as in sweep. Requests go before bodies, so an uncollected body
        // is dropped along with its request.
        for (const auto& [id, r] : requests) ids.push_back(id);
        for (auto id : ids) drop_request(id);
        ids.clear();
        for (const auto& [id, b] : bodies) ids.push_back(id);
        for (auto id : ids) drop_body(id);
        // While operations are under way, the last callback quits the loop instead.
        maybe_finish_stop();
    }

    void maybe_finish_stop() {
        if (stopping && in_flight == 0) g_main_loop_quit(loop.get());
    }
};

http_client::http_client(std::unique_ptr<impl> state) : m_impl(std::move(state)) {}

result<std::unique_ptr<http_client>> http_client::start(http_client_settings settings) {
    // The jar's file is made private before the session opens it.
    if (auto created = create_cookie_file(settings.cookie_file); !created) return fail(created.message());
    auto state = std::make_unique<impl>();
    state->settings = std::move(settings);
    state->context.reset(g_main_context_new());
    state->loop.reset(g_main_loop_new(state->context.get(), FALSE));
    impl* self = state.get();
    std::promise<void> ready;
    auto started = ready.get_future();
    // `ready` lives on this function's stack, so start waits below for the thread to signal before
    // it returns.
    state->thread = std::thread([self, &ready] {
        // The callbacks of the session's asynchronous calls are dispatched on this context.
        g_main_context_push_thread_default(self->context.get());
        // Requests posted from here on wait in the context until the loop
        // runs, after the session below exists. The trust store is read
        // later (read_trust): it takes a while (hundreds of files), and the
        // window's start must not compete with it.
        ready.set_value();
        self->session.reset(soup_session_new_with_options("max-conns", 64, "max-conns-per-host", 8, "user-agent",
                                                          self->settings.user_agent.c_str(), nullptr));
        // FALSE makes the jar writable, so it writes cookies back to the file.
        g_object_ptr<SoupCookieJar> jar(soup_cookie_jar_text_new(self->settings.cookie_file.c_str(), FALSE));
        soup_session_add_feature(self->session.get(), SOUP_SESSION_FEATURE(jar.get()));

        g_main_loop_run(self->loop.get());

        // After the loop, the timer goes and the session is freed. Pending sources and the
        // callbacks of cancelled operations then run while impl still exists.
        if (self->sweep_timer) g_source_destroy(self->sweep_timer.get());
        self->sweep_timer.reset();
        self->session.reset();
        while (g_main_context_iteration(self->context.get(), FALSE)) {
        }
        g_main_context_pop_thread_default(self->context.get());
    });
    started.wait();
    return std::unique_ptr<http_client>(new http_client(std::move(state)));
}

http_client::~http_client() {
    if (!m_impl) return;
    impl* self = m_impl.get();
    // The stop runs on the HTTP thread, which owns the maps.
    self->post([self] { self->stop(); });
    // Cancelled operations end quickly; never wait for ever.
    source_ptr guard(g_timeout_source_new(2000));
    g_source_set_callback(
        guard.get(),
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        self->loop.get(), nullptr);
    g_source_attach(guard.get(), self->context.get());
    // impl is destroyed only after the thread has ended, because the thread's closures use it.
    if (self->thread.joinable()) self->thread.join();
}

std::size_t http_client::open_count() const { return m_impl->open.load(); }

void http_client::prepare_trust() {
    impl* self = m_impl.get();
    self->post([self] { self->read_trust(); });
}

void http_client::fetch(http_request request, url_check allowed, http_reply<std::uint64_t> reply) {
    auto req = std::make_shared<request_entry>();
    // The method is uppercased, then checked as a token like a header name, so "get" is sent as
    // GET.
    for (auto& c : request.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!valid_header_name(request.method)) {
        return reply(fail(error_code::invalid_argument, "invalid method: " + request.method));
    }
    for (const auto& [name, value] : request.headers) {
        if (!valid_header_name(name) || !valid_header_value(value)) {
            return reply(fail(error_code::invalid_argument, "invalid header"));
        }
    }
    req->method = std::move(request.method);
    req->url = std::move(request.url);
    req->headers = std::move(request.headers);
    req->body = std::move(request.body);
    req->open_stream = std::move(request.open_stream);
    req->stream_length = request.stream_length;
    req->allowed = std::move(allowed);
    if (request.max_redirections) {
        // Capped at k_default_redirects; 0 answers the first redirect as it is.
        req->redirects_left = static_cast<int>(std::min<std::uint64_t>(*request.max_redirections, k_default_redirects));
    }
    // Reads the count last stored on the HTTP thread, which leaves out requests that were posted
    // but not yet registered.
    if (m_impl->open.load() >= m_impl->settings.max_open) {
        return reply(fail(error_code::limit_reached, "too many open requests"));
    }

    req->id = m_impl->next_id.fetch_add(1);
    req->cancellable.reset(g_cancellable_new());
    const auto id = req->id;
    impl* self = m_impl.get();
    // The entry goes to the HTTP thread whole: its message and streams are
    // made, used and let go there only.
    self->post([self, req = std::move(req)] {
        // After a stop the request is discarded. Its id was already answered, so a send for it
        // gets not_found.
        if (self->stopping) return;
        self->requests[req->id] = req;
        self->count();
        self->begin(req);
    });
    // The id is answered before the request is registered or sent.
    reply(id);
}

void http_client::send(std::uint64_t rid, http_reply<nlohmann::json> reply) {
    impl* self = m_impl.get();
    self->post([self, rid, reply] {
        auto it = self->requests.find(rid);
        if (it == self->requests.end()) {
            // This is also the answer for a request that was already collected, dropped or swept.
            return reply(fail(error_code::not_found, "unknown request id " + std::to_string(rid)));
        }
        auto req = it->second;
        req->last = clock_type::now();
        // Only one send may wait per request.
        if (req->waiter) return reply(fail(error_code::limit_reached, "the request is already being sent"));
        if (req->state == request_entry::phase::sending) {
            // Answered later by got_response or fail_request.
            req->waiter = reply;
            return;
        }
        self->finish_send(req, reply);
    });
}

void http_client::read_body(std::uint64_t rid, http_reply<std::vector<std::uint8_t>> reply) {
    impl* self = m_impl.get();
    self->post([self, rid, reply] {
        auto it = self->bodies.find(rid);
        if (it == self->bodies.end()) {
            // A body read to its end and still remembered is answered with the end again, and no
            // bytes.
            if (std::find(self->ended.begin(), self->ended.end(), rid) != self->ended.end()) {
                return reply(std::vector<std::uint8_t>{1});
            }
            return reply(fail(error_code::not_found, "unknown body id " + std::to_string(rid)));
        }
        auto body = it->second;
        body->last = clock_type::now();
        if (body->waiters.size() >= k_max_waiting_reads) {
            return reply(fail(error_code::limit_reached, "too many reads of one body at once"));
        }
        body->waiters.push_back(reply);
        self->serve(body);
        // Starts a read when none is running and the buffer has room.
        if (!body->gone) self->fill(body);
    });
}

void http_client::cancel(std::uint64_t rid, http_reply<void> reply) {
    impl* self = m_impl.get();
    self->post([self, rid, reply] {
        // Unknown ids are ignored, and the answer is success either way.
        self->drop_request(rid);
        reply(result<void>());
    });
}

void http_client::cancel_body(std::uint64_t rid, http_reply<void> reply) {
    impl* self = m_impl.get();
    self->post([self, rid, reply] {
        self->drop_body(rid);
        reply(result<void>());
    });
}

} // namespace vexlorin::http
