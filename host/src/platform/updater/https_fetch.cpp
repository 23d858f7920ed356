/*
 * Performs one blocking HTTPS GET with libsoup and refuses non-HTTPS addresses both up front and
 * after any redirect. A redirect_guard on the message's restarted signal and a deadline_watch
 * thread share one GCancellable. Either one cancels it, which makes the blocking send or read
 * return, and the flags they set tell which reason applied. The body is read in 64 KiB chunks,
 * checked against max_body and Content-Length, and either kept in the response or handed to the
 * sink.
 */
#include "platform/updater/https_fetch.hpp"

#include "platform/glib_ptr.hpp"
#include "platform/http/tls_trust.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace vexlorin::updater {
namespace {

bool is_https(GUri* uri) { return uri && g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0; }

std::string status_text(unsigned status) {
    std::string text = std::to_string(status);
    const char* phrase = soup_status_get_phrase(status);
    // A 404 gives "404 Not Found"; a code libsoup has no phrase for gives just its digits.
    if (phrase && std::string_view(phrase) != "Unknown Error") text += std::string(" ") + phrase;
    return text;
}

// Stops a redirect that would leave HTTPS before it is followed.
struct redirect_guard {
    GCancellable* cancellable;
    bool left_https = false;
};

// Cancels a request that is still running when its deadline passes, or that
// received nothing for its stall limit (zero: no stall limit); the blocking
// calls then return at once.
class deadline_watch {
public:
    using clock = std::chrono::steady_clock;
    deadline_watch(GCancellable* cancellable, std::chrono::seconds limit, std::chrono::seconds stall)
        : m_last_progress(clock::now()), m_thread([this, cancellable, limit, stall] {
              // The deadline counts from the watch's construction, which comes before the send, so
              // it covers connecting as well as reading.
              const auto end = clock::now() + limit;
              std::unique_lock lock(m_mutex);
              while (!m_finished) {
                  auto wake = end;
                  // Wakes at whichever point comes first. For example, with a limit of 120 s, a
                  // stall of 10 s and the last byte at t=50 s, it wakes at t=60 s rather than
                  // t=120 s.
                  if (stall.count() > 0) wake = std::min(wake, m_last_progress + stall);
                  if (m_done.wait_until(lock, wake, [this] { return m_finished; })) return;
                  const auto now = clock::now();
                  // The deadline wins over a stall when both have passed. If neither has, progress
                  // moved the stall point forward, and the loop waits again with a new wake time.
                  if (now >= end) m_expired = true;
                  else if (stall.count() > 0 && now >= m_last_progress + stall) m_stalled = true;
                  else continue;
                  // Cancels once and exits. The flag set above stays readable through expired()
                  // and stalled() after the blocking call returns, and at most one of the two is
                  // ever set.
                  g_cancellable_cancel(cancellable);
                  return;
              }
          }) {}
    ~deadline_watch() {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    deadline_watch(const deadline_watch&) = delete;
    deadline_watch& operator=(const deadline_watch&) = delete;

    // Bytes arrived.
    void progress() {
        std::lock_guard lock(m_mutex);
        m_last_progress = clock::now();
    }
    bool expired() {
        std::lock_guard lock(m_mutex);
        return m_expired;
    }
    bool stalled() {
        std::lock_guard lock(m_mutex);
        return m_stalled;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_expired = false;
    bool m_stalled = false;
    clock::time_point m_last_progress;
    std::thread m_thread; // last: it starts once the state above exists
};

void on_restarted(SoupMessage* msg, gpointer data) {
    auto* guard = static_cast<redirect_guard*>(data);
    // The flag lets https_get tell this cancellation apart from the deadline's, since both end the
    // send the same way.
    if (!is_https(soup_message_get_uri(msg))) {
        guard->left_https = true;
        g_cancellable_cancel(guard->cancellable);
    }
}

} // namespace

result<fetch_response> https_get(const fetch_request& request) {
    GError* raw_error = nullptr;
    uri_ptr parsed(g_uri_parse(request.url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &raw_error));
    g_error_ptr parse_error(raw_error);
    if (!parsed) return fail("invalid address " + request.url + ": " + error_text(parse_error.get()));
    if (!is_https(parsed.get()))
        return fail("refusing to download over a connection that is not HTTPS: " + request.url);

    g_object_ptr<SoupSession> session(soup_session_new_with_options("user-agent", request.user_agent.c_str(), "timeout",
                                                                    request.timeout_seconds, "idle-timeout",
                                                                    request.timeout_seconds, nullptr));
    // Bodies arrive as sent, so Content-Length is the length that is received.
    soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);
    // A trust setting that fails to load ends the request. When the result holds no database, the
    // session keeps its default one.
    auto trust = trust_database_from_environment();
    if (!trust) return trust.failure();
    if (*trust) soup_session_set_tls_database(session.get(), trust->get());

    g_object_ptr<SoupMessage> msg(soup_message_new_from_uri(SOUP_METHOD_GET, parsed.get()));
    soup_message_headers_replace(soup_message_get_request_headers(msg.get()), "Accept", request.accept.c_str());
    g_object_ptr<GCancellable> cancellable(g_cancellable_new());
    redirect_guard guard{cancellable.get()};
    signal_connection restarted(msg.get(), g_signal_connect(msg.get(), "restarted", G_CALLBACK(on_restarted), &guard));
    // Declared after the cancellable and so destroyed before it: the watch's thread is joined
    // before the cancellable it may cancel is released.
    deadline_watch deadline(cancellable.get(), std::chrono::seconds(request.deadline_seconds),
                            std::chrono::seconds(request.stall_seconds));
    const auto too_slow = [&]() -> error {
        if (deadline.stalled())
            return fail("request to " + request.url + " received nothing for " + std::to_string(request.stall_seconds) +
                        " seconds");
        return fail("request to " + request.url + " did not finish within " + std::to_string(request.deadline_seconds) +
                    " seconds");
    };

    GError* send_error = nullptr;
    g_object_ptr<GInputStream> stream(soup_session_send(session.get(), msg.get(), cancellable.get(), &send_error));
    g_error_ptr send_failure(send_error);
    // Checked before the other failures, because a redirect cancellation also leaves the stream
    // null and this message names the real cause.
    if (guard.left_https) return fail("refusing to follow a redirect away from HTTPS for " + request.url);
    if (!stream && (deadline.expired() || deadline.stalled())) return too_slow();
    if (!stream) return fail("request to " + request.url + " failed: " + error_text(send_error));

    fetch_response response;
    response.status = soup_message_get_status(msg.get());
    response.status_text = status_text(response.status);
    // Non-2xx answers return without reading the body; the caller gets only the status and its
    // text.
    if (response.status < 200 || response.status > 299) return response;

    std::optional<std::uint64_t> total;
    SoupMessageHeaders* headers = soup_message_get_response_headers(msg.get());
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
        // The announced length is compared with max_body before any byte is read. For example, 10
        // MB announced with a max_body of 5 MB fails here.
        total = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
        if (*total > request.max_body) {
            return fail("the answer from " + request.url + " is too large (" + std::to_string(*total) + " bytes)");
        }
        // Nothing is stored when there is a sink, so nothing is reserved.
        if (!request.sink) response.body.reserve(static_cast<std::size_t>(*total));
    }
    std::array<std::uint8_t, 64 * 1024> buffer;
    for (;;) {
        GError* read_error = nullptr;
        const gssize n =
            g_input_stream_read(stream.get(), buffer.data(), buffer.size(), cancellable.get(), &read_error);
        g_error_ptr read_failure(read_error);
        // While either flag is set, any read error counts as the timeout, because the watch's
        // cancellation is what made the read fail.
        if (n < 0 && (deadline.expired() || deadline.stalled())) return too_slow();
        if (n < 0) return fail("reading the answer from " + request.url + " failed: " + error_text(read_error));
        if (n == 0) break;
        // Only a nonzero read moves the stall point. A body that keeps trickling at least one byte
        // per stall period is therefore ended only by the deadline.
        deadline.progress();
        // Checked before the chunk is stored or passed on, so the sink never sees bytes past
        // max_body. For example, with 4 MB already received and a max_body of 4 MB, the next 64
        // KiB chunk fails.
        if (response.body_size + static_cast<std::size_t>(n) > request.max_body) {
            return fail("the answer from " + request.url + " is too large");
        }
        if (request.sink) {
            if (auto taken = request.sink(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
                !taken)
                return taken.failure();
        } else {
            response.body.insert(response.body.end(), buffer.begin(), buffer.begin() + n);
        }
        response.body_size += static_cast<std::uint64_t>(n);
        if (request.on_chunk) request.on_chunk(static_cast<std::size_t>(n), total);
    }
    g_input_stream_close(stream.get(), nullptr, nullptr);
    // A body cut short, for example 700 of 1000 announced bytes, fails even though a sink has
    // already taken the 700.
    if (total && response.body_size != *total) {
        return fail("the answer from " + request.url + " ended after " + std::to_string(response.body_size) + " of " +
                    std::to_string(*total) + " bytes");
    }
    return response;
}

} // namespace vexlorin::updater
