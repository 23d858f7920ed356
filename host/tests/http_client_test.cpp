/*
 * Tests an asynchronous HTTP client against a libsoup server that runs on the loopback address in
 * a thread of its own. Each client call takes a callback, and box_reply turns the typed result
 * into a shared reply_box, which the test thread polls with iterate_until and wait. A request goes
 * through fetch, which answers a request id. Then send answers a JSON head whose "rid" names the
 * body. Then read_body answers chunks whose last byte is an end flag. The tests cover
 * cancellation, idle limits that free requests and bodies, header and redirect handling, refused
 * requests and when the trust store is read.
 */
#include "platform/attachment/attachment_stream.hpp"
#include "platform/http/http_client.hpp"
#include "plugins/http_fetch_request.hpp"

#include <libsoup/soup.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

using namespace vexlorin;
using namespace vexlorin::http;

namespace {

// The one answer of a call, written on the client's thread.
struct reply_box {
    // Guards every field: finish runs on the client's thread while the test thread polls
    // finished().
    std::mutex mutex;
    bool done = false;
    bool ok = false;
    std::string text;                // JSON text, or the error
    std::vector<std::uint8_t> bytes; // for byte results
    // Successful calls leave this at its default, so read it only when ok is false.
    error_code code = error_code::failed;

    // All fields are written under one lock, and finished() takes the same lock. A reader that has
    // seen done therefore also sees text, bytes and code.
    void finish(bool success, std::string t, std::vector<std::uint8_t> b = {}, error_code c = error_code::failed) {
        std::lock_guard lock(mutex);
        done = true;
        ok = success;
        text = std::move(t);
        bytes = std::move(b);
        code = c;
    }
    bool finished() {
        std::lock_guard lock(mutex);
        return done;
    }
};

// What a call answers, in the shape the box keeps.
struct box_reply {
    std::shared_ptr<reply_box> box;
    // The id is kept as decimal text, which id_of parses back as a JSON number.
    void operator()(result<std::uint64_t> r) const {
        if (r) box->finish(true, std::to_string(*r));
        else box->finish(false, r.message(), {}, r.code());
    }
    void operator()(result<nlohmann::json> r) const {
        if (r) box->finish(true, r->dump());
        else box->finish(false, r.message(), {}, r.code());
    }
    // Bytes are kept twice: as text for messages, and raw, where a body chunk's last byte is the
    // end flag that the tests inspect.
    void operator()(result<std::vector<std::uint8_t>> r) const {
        if (r) box->finish(true, std::string(r->begin(), r->end()), std::move(*r));
        else box->finish(false, r.message(), {}, r.code());
    }
    // A void success is recorded as the JSON text "null".
    void operator()(result<void> r) const {
        if (r) box->finish(true, "null");
        else box->finish(false, r.message(), {}, r.code());
    }
};

// Polls the condition every millisecond (g_usleep takes microseconds) and returns false once the
// limit has passed without it holding; it runs no main loop itself.
bool iterate_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        g_usleep(1000);
    }
    return true;
}

// Ignores the timeout: a box still unfinished after 10 s keeps done and ok false, which the
// callers' checks then report.
std::shared_ptr<reply_box> wait(std::shared_ptr<reply_box> box) {
    iterate_until([&] { return box->finished(); });
    return box;
}

// fetch as the page asks for it: the request read from its JSON description.
void fetch_json(http_client& client, const nlohmann::json& config, const box_reply& reply) {
    // A description that does not parse is answered through the same callback, as a failed id
    // result, so the test sees it the way it sees a refused fetch. No request reaches the client.
    auto request = plugins::fetch_request_from_json(config);
    if (!request) return reply(result<std::uint64_t>(request.failure()));
    client.fetch(std::move(*request), nullptr, reply);
}

// A plain HTTP server on the loopback address, on a thread of its own:
// "/hang" never answers, "/echo" answers the request's headers as a JSON
// object, "/headers" sets cookies and sends non-ASCII header bytes, "/away" redirects to "/echo" on another origin (the
// same port under the name "localhost"), "/near" to "/echo" on its own, "/data" answers 1 MiB.
class loopback_server {
public:
    // Blocks until the server thread has started listening and reported its port.
    loopback_server() {
        std::promise<int> port;
        auto ready = port.get_future();
        // The promise lives on this constructor's stack; capturing it by reference works only
        // because ready.get() below waits for set_value.
        m_thread = std::thread([this, &port] {
            m_context = g_main_context_new();
            // The server attaches its sockets to the thread-default context, so this context must
            // be pushed before the server is created and listens.
            g_main_context_push_thread_default(m_context);
            m_loop = g_main_loop_new(m_context, FALSE);
            SoupServer* server = soup_server_new(nullptr, nullptr);
            soup_server_add_handler(server, nullptr, handle, nullptr, nullptr);
            GError* err = nullptr;
            soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &err);
            GSList* uris = soup_server_get_uris(server);
            // Reads the chosen port back from the first listening URI, or -1 when there is none.
            port.set_value(uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1);
            g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
            // Runs until the destructor queues the quit; the cleanup after it still runs on this
            // thread.
            g_main_loop_run(m_loop);
            soup_server_disconnect(server);
            g_object_unref(server);
            g_main_context_pop_thread_default(m_context);
        });
        m_port = ready.get();
    }
    ~loopback_server() {
        // The context is owned by the server thread, so the quit is queued onto it and runs there,
        // not here.
        g_main_context_invoke(
            m_context,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop);
        // Waits for the thread's own cleanup before the loop and context are released.
        m_thread.join();
        // The loop and its context belong to this object, not to the thread:
        // a thread that ended early must not leave them freed under the quit.
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }
    std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    // One handler serves every path: any path not matched below, "/data" included, falls through
    // to the 1 MiB body.
    static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer) {
        const std::string_view p = path;
        if (p == "/hang") {
            // The paused message is never resumed, so the request stays unanswered until the
            // client cancels or drops it.
            soup_server_message_pause(msg);
            return;
        }
        if (p == "/echo") {
            nlohmann::json seen = nlohmann::json::object();
            // Copies each request header into the object; a repeated name keeps its last value.
            soup_message_headers_foreach(
                soup_server_message_get_request_headers(msg),
                [](const char* name, const char* value, gpointer data) {
                    (*static_cast<nlohmann::json*>(data))[name] = value;
                },
                &seen);
            const std::string text = seen.dump();
            soup_server_message_set_status(msg, 200, nullptr);
            // The text is a local, so libsoup must copy it.
            soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, text.data(), text.size());
            return;
        }
        if (p == "/headers") {
            // Cookies, and texts in UTF-8.
            SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
            // Three cookie header names in different spellings, none of which may reach the
            // caller.
            soup_message_headers_append(out, "Set-Cookie", "session=secret; HttpOnly");
            soup_message_headers_append(out, "set-cookie", "second=1");
            soup_message_headers_append(out, "Set-Cookie2", "old=1");
            soup_message_headers_append(out, "Content-Disposition",
                                        "attachment; filename=\"Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC.txt\"");
            soup_server_message_set_status(msg, 200, "Gut \xE2\x9C\x93");
            soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "ok", 2);
            return;
        }
        if (p == "/away" || p == "/near") {
            // "/away" names the same port under "localhost", a different host and so a different
            // origin. "/near" uses a relative path that stays on this origin.
            const int port = g_uri_get_port(soup_server_message_get_uri(msg));
            const std::string target =
                p == "/away" ? "http://localhost:" + std::to_string(port) + "/echo" : std::string("/echo");
            soup_server_message_set_redirect(msg, 302, target.c_str());
            return;
        }
        // Static, so the memory handed over as SOUP_MEMORY_STATIC lives as long as the program; it
        // holds 1 << 20 = 1048576 bytes of 'x'.
        static const std::string data(1 << 20, 'x');
        soup_server_message_set_status(msg, 200, nullptr);
        soup_server_message_set_response(msg, "application/octet-stream", SOUP_MEMORY_STATIC, data.data(), data.size());
    }

    std::thread m_thread;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    // Stays -1 when the server reported no URI.
    int m_port = -1;
};

// Each test gets a new temporary directory and a new server. The server is a member, so it is
// listening before SetUp runs.
class HttpClient : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the X's of this buffer in place; m_dir copies the result before the
        // buffer goes out of scope.
        char tmpl[] = "/tmp/vexlorin-http-XXXXXX";
        m_dir = mkdtemp(tmpl);
    }
    // Removes the cookie jar and anything else a test wrote.
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // The body idle limit falls back to the request idle limit when none is given. A failed start
    // is reported with EXPECT, not ASSERT, because the helper returns a value, and it yields
    // nullptr.
    std::unique_ptr<http_client> start(std::chrono::milliseconds idle_limit = std::chrono::minutes(2),
                                       std::optional<std::chrono::milliseconds> body_idle_limit = std::nullopt) {
        http_client_settings s;
        // The "cache" subdirectory is not made here; CreatesItsCookieJarAtStart expects start to
        // create it.
        s.cookie_file = m_dir / "cache/.cookies";
        s.user_agent = "test";
        s.idle_limit = idle_limit;
        s.body_idle_limit = body_idle_limit.value_or(idle_limit);
        s.buffer_limit = 256 * 1024;
        auto c = http_client::start(std::move(s));
        EXPECT_TRUE(c) << (c ? "" : c.message());
        return c ? std::move(*c) : nullptr;
    }

    // The box is returned without waiting; the box_reply shares it, so a late answer still has a
    // box to write into.
    std::shared_ptr<reply_box> call(const std::function<void(box_reply)>& fn) {
        auto box = std::make_shared<reply_box>();
        fn(box_reply{box});
        return box;
    }

    std::filesystem::path m_dir;
    loopback_server m_server;
};

// Works because a successful id result is stored as decimal text.
std::uint64_t id_of(const reply_box& b) { return nlohmann::json::parse(b.text).get<std::uint64_t>(); }

// The whole body of a sent request, read chunk by chunk.
std::string read_whole_body(http_client& client, std::uint64_t body) {
    // Each chunk ends with a flag byte, 1 at the body's end and 0 otherwise, which is dropped
    // before appending. For example {'o','k',1} adds "ok" and stops. A failure or an empty chunk
    // returns "error: " with the text, and reads stop after 1000 chunks.
    std::string out;
    for (int i = 0; i < 1000; ++i) {
        auto box = std::make_shared<reply_box>();
        client.read_body(body, box_reply{box});
        wait(box);
        if (!box->ok || box->bytes.empty()) return "error: " + box->text;
        out.append(box->bytes.begin(), box->bytes.end() - 1);
        if (box->bytes.back() == 1) break;
    }
    return out;
}

} // namespace

// The jar must exist right after start and be readable and writable by its owner alone; the mask
// keeps only the permission bits.
TEST_F(HttpClient, CreatesItsCookieJarAtStart) {
    auto client = start();
    EXPECT_TRUE(std::filesystem::exists(m_dir / "cache/.cookies"));
    EXPECT_EQ(std::filesystem::status(m_dir / "cache/.cookies").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(HttpClient, CancelEndsAWaitingSend) {
    auto client = start();
    // "/hang" never answers, so the send can only end through cancel.
    auto rid = wait(call([&](auto r) { fetch_json(*client, {{"url", m_server.url("/hang")}}, r); }));
    ASSERT_TRUE(rid->ok);
    auto sent = call([&](auto r) { client->send(id_of(*rid), r); });
    // 100 ms lets the send be under way before the cancel arrives.
    g_usleep(100000);
    auto cancelled = wait(call([&](auto r) { client->cancel(id_of(*rid), r); }));
    EXPECT_TRUE(cancelled->ok);
    wait(sent);
    EXPECT_FALSE(sent->ok);
    EXPECT_EQ(sent->text, "Request cancelled");
    EXPECT_EQ(sent->code, error_code::cancelled);
    // The cancelled request must leave nothing open.
    EXPECT_TRUE(iterate_until([&] { return client->open_count() == 0; }));
}

// A file that becomes shorter while the host sends it: the server would wait
// for the bytes promised and the request for its answer until the socket's
// time runs out. The send ends at once, with the reason.
TEST_F(HttpClient, AFileCutShortWhileItIsSentEndsItsRequestAtOnce) {
    const auto path = m_dir / "dropped.bin";
    // 24u << 20 writes 24 MiB, far more than a socket buffer holds.
    std::ofstream(path, std::ios::binary) << std::string(24u << 20, 'x');
    auto file = opened_file::open_regular(path);
    ASSERT_TRUE(file);
    auto sending = attachment::send_file(**file, nullptr);
    ASSERT_TRUE(sending);
    // The sending thread fills the socket and waits for the request to read on.
    std::filesystem::resize_file(path, 1u << 20);
    // The released stream is owned by this shared_ptr; open_stream hands out a new reference on
    // each call.
    std::shared_ptr<GInputStream> stream(sending->stream.release(), g_object_unref);
    http_request request;
    request.method = "POST";
    request.url = m_server.url("/echo");
    request.open_stream = [stream]() -> void* { return g_object_ref(stream.get()); };
    // The promised length is the size before the cut, so the server would still wait for the
    // missing bytes.
    request.stream_length = sending->size;
    auto client = start();
    auto rid = wait(call([&](box_reply r) { client->fetch(std::move(request), nullptr, r); }));
    ASSERT_TRUE(rid->ok) << rid->text;
    const auto started = std::chrono::steady_clock::now();
    auto sent = wait(call([&](box_reply r) { client->send(id_of(*rid), r); }));
    // wait gives up after 10 s, so an unfinished box means the send was still waiting.
    ASSERT_TRUE(sent->finished()) << "the send still waits";
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_FALSE(sent->ok);
    EXPECT_EQ(sent->text, "the file became shorter while it was sent");
    // The sending side records its own failure, with code unavailable.
    EXPECT_EQ(sending->progress->failure()->code, error_code::unavailable);
}

TEST_F(HttpClient, AbandonedRequestsAndBodiesAreFreed) {
    // Long enough for a loaded machine or a sanitizer build to collect both answers before the sweep.
    auto client = start(std::chrono::milliseconds(3000));
    // A request whose answer is never collected, and one whose body is never read.
    auto unsent = wait(call([&](auto r) { fetch_json(*client, {{"url", m_server.url("/data")}}, r); }));
    // unsent is fetched but never sent, and rid is sent but its body is never read.
    auto rid = wait(call([&](auto r) { fetch_json(*client, {{"url", m_server.url("/data")}}, r); }));
    auto sent = wait(call([&](auto r) { client->send(id_of(*rid), r); }));
    ASSERT_TRUE(unsent->ok && sent->ok);
    const auto body = nlohmann::json::parse(sent->text)["rid"].get<std::uint64_t>();
    // Both still count as open before the idle limit passes.
    EXPECT_GE(client->open_count(), 2u);
    // 15 s leaves room for sweeps after the 3000 ms limit.
    EXPECT_TRUE(iterate_until([&] { return client->open_count() == 0; }, std::chrono::seconds(15)));
    // A freed body's id is no longer known: not_found, with the id in the message.
    auto late = wait(call([&](auto r) { client->read_body(body, r); }));
    EXPECT_FALSE(late->ok);
    EXPECT_EQ(late->text, "unknown body id " + std::to_string(body));
    EXPECT_EQ(late->code, error_code::not_found);
}

TEST_F(HttpClient, UnreadBodiesAreCancelledAndFreeTheirConnections) {
    // Responses are collected at once; their bodies (larger than the
    // read-ahead) are never read and hold every connection to the server.
    auto client = start(std::chrono::minutes(2), std::chrono::milliseconds(1500));
    std::vector<std::uint64_t> bodies;
    for (int i = 0; i < 8; ++i) {
        // Eight 1 MiB bodies, each larger than the 256 KiB buffer limit, are left unread.
        auto rid = wait(call([&](auto r) { fetch_json(*client, {{"url", m_server.url("/data")}}, r); }));
        auto sent = wait(call([&](auto r) { client->send(id_of(*rid), r); }));
        ASSERT_TRUE(sent->ok) << sent->text;
        bodies.push_back(nlohmann::json::parse(sent->text)["rid"].get<std::uint64_t>());
    }
    const auto start_next = std::chrono::steady_clock::now();
    auto rid = wait(call([&](auto r) { fetch_json(*client, {{"url", m_server.url("/echo")}}, r); }));
    // This send can only finish once cancelled bodies have freed connections; the 10 s check below
    // requires that to happen well before the 20 s wait ends.
    auto next = call([&](auto r) { client->send(id_of(*rid), r); });
    ASSERT_TRUE(iterate_until([&] { return next->finished(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(next->ok) << next->text;
    EXPECT_LT(std::chrono::steady_clock::now() - start_next, std::chrono::seconds(10));
    // The first unread body has been cancelled and its id forgotten.
    auto late = wait(call([&](auto r) { client->read_body(bodies.front(), r); }));
    EXPECT_FALSE(late->ok);
    EXPECT_EQ(late->code, error_code::not_found);
}

TEST_F(HttpClient, ASendStillWaitedForIsNotFreed) {
    // A long poll: the send waits for the response far past the idle limit.
    auto client = start(std::chrono::milliseconds(200));
    auto rid = wait(call([&](auto r) { fetch_json(*client, {{"url", m_server.url("/hang")}}, r); }));
    ASSERT_TRUE(rid->ok);
    auto sent = call([&](auto r) { client->send(id_of(*rid), r); });
    g_usleep(1000000);
    EXPECT_FALSE(sent->finished()) << sent->text;
    // The pending send keeps its request counted as open instead of freed.
    EXPECT_EQ(client->open_count(), 1u);
    wait(call([&](auto r) { client->cancel(id_of(*rid), r); }));
    wait(sent);
    EXPECT_EQ(sent->code, error_code::cancelled);
}

TEST_F(HttpClient, ABodyReadStepByStepStaysAndOneLeftAfterAReadIsFreed) {
    // A 400 ms body limit, with reads spaced 150 ms apart.
    auto client = start(std::chrono::minutes(2), std::chrono::milliseconds(400));
    auto open_body = [&] {
        auto rid = wait(call([&](auto r) { fetch_json(*client, {{"url", m_server.url("/data")}}, r); }));
        auto sent = wait(call([&](auto r) { client->send(id_of(*rid), r); }));
        EXPECT_TRUE(sent->ok) << sent->text;
        // Returns 0 when the send failed, after the EXPECT has reported it.
        return sent->ok ? nlohmann::json::parse(sent->text)["rid"].get<std::uint64_t>() : 0;
    };
    // Reads spaced under the limit, over several times the limit: every read
    // moves the body's deadline on, and the body is read whole.
    const auto steady = open_body();
    std::string data;
    for (int i = 0; i < 1000; ++i) {
        g_usleep(150000);
        auto chunk = wait(call([&](auto r) { client->read_body(steady, r); }));
        ASSERT_TRUE(chunk->ok) << chunk->text;
        data.append(chunk->bytes.begin(), chunk->bytes.end() - 1);
        if (chunk->bytes.back() == 1) break;
    }
    EXPECT_TRUE(data == std::string(1 << 20, 'x')) << "body of " << data.size() << " bytes differs";
    // One read, then none: the body is cancelled once the limit has passed
    // after that read.
    const auto left = open_body();
    auto first = wait(call([&](auto r) { client->read_body(left, r); }));
    ASSERT_TRUE(first->ok) << first->text;
    // Flag 0: the body has not ended, so only the idle limit can free it.
    ASSERT_EQ(first->bytes.back(), 0);
    EXPECT_TRUE(iterate_until([&] { return client->open_count() == 0; }));
    auto late = wait(call([&](auto r) { client->read_body(left, r); }));
    EXPECT_EQ(late->code, error_code::not_found);
}

TEST_F(HttpClient, BodiesArriveWholeInBoundedChunks) {
    auto client = start();
    // The method is given in lower case and still yields status 200.
    auto rid = wait(call([&](auto r) { fetch_json(*client, {{"url", m_server.url("/data")}, {"method", "get"}}, r); }));
    auto sent = wait(call([&](auto r) { client->send(id_of(*rid), r); }));
    ASSERT_TRUE(sent->ok) << sent->text;
    const auto head = nlohmann::json::parse(sent->text);
    EXPECT_EQ(head["status"], 200);
    const auto body = head["rid"].get<std::uint64_t>();
    std::size_t total = 0;
    for (int i = 0; i < 1000; ++i) {
        auto chunk = wait(call([&](auto r) { client->read_body(body, r); }));
        ASSERT_TRUE(chunk->ok) << chunk->text;
        ASSERT_FALSE(chunk->bytes.empty());
        // A chunk holds at most 1 MiB of data plus the flag byte.
        EXPECT_LE(chunk->bytes.size(), (1u << 20) + 1);
        total += chunk->bytes.size() - 1;
        if (chunk->bytes.back() == 1) break;
    }
    EXPECT_EQ(total, 1u << 20);
    // A body read to its end is freed without waiting for a limit.
    EXPECT_TRUE(iterate_until([&] { return client->open_count() == 0; }));
}

TEST_F(HttpClient, ResponseHeadersReachThePageAsByteStringsWithoutCookies) {
    auto client = start();
    auto rid = wait(call([&](auto r) { fetch_json(*client, {{"url", m_server.url("/headers")}}, r); }));
    auto sent = wait(call([&](auto r) { client->send(id_of(*rid), r); }));
    ASSERT_TRUE(sent->ok) << sent->text;
    const auto head = nlohmann::json::parse(sent->text);
    std::map<std::string, std::vector<std::string>> seen;
    // Headers arrive as [name, value] pairs, grouped here by name so that repeated names stay
    // visible.
    for (const auto& h : head["headers"]) seen[h[0].get<std::string>()].push_back(h[1].get<std::string>());
    for (const char* name : {"Set-Cookie", "set-cookie", "Set-Cookie2"}) EXPECT_EQ(seen.count(name), 0u) << name;
    // Every byte is one character of the text: what a browser's fetch hands to script.
    EXPECT_EQ(seen["Content-Disposition"],
              std::vector<std::string>{"attachment; filename=\"Gr\u00C3\u00BC\u00C3\u009F\u00E2\u0082\u00AC.txt\""});
    // The reason phrase is mapped byte by byte in the same way.
    EXPECT_EQ(head["statusText"], "Gut \u00E2\u009C\u0093");
    EXPECT_EQ(read_whole_body(*client, head["rid"].get<std::uint64_t>()), "ok");
}

// Each input byte becomes the character with the same code point: bytes below 0x80 stay as they
// are, NUL included, and higher bytes become two UTF-8 bytes. The string_view is given an explicit
// length of 4 so that the NUL counts.
TEST(HttpByteString, EachByteIsOneCharacter) {
    EXPECT_EQ(byte_string(""), "");
    EXPECT_EQ(byte_string("plain ASCII"), "plain ASCII");
    EXPECT_EQ(byte_string("\xC3\xA4"), "\u00C3\u00A4");
    EXPECT_EQ(byte_string(std::string_view("\x00\x7F\x80\xFF", 4)), std::string("\0\x7F", 2) + "\u0080\u00FF");
}

TEST_F(HttpClient, CredentialsDoNotFollowARedirectToAnotherOrigin) {
    auto client = start();
    // Two credential headers, the caller's own Cookie, and one plain header as a control.
    const nlohmann::json headers = {{"Authorization", "Bearer secret"},
                                    {"Proxy-Authorization", "Basic cHJveHk6c2VjcmV0"},
                                    {"Cookie", "session=abc"},
                                    {"X-Kept", "yes"}};
    struct Case {
        const char* path;
        std::vector<std::string> arrive;
        std::vector<std::string> dropped;
    };
    // The redirect to another origin may keep only X-Kept. The same-origin redirect keeps the
    // credential headers.
    const Case cases[] = {
        {"/away", {"X-Kept"}, {"Authorization", "Proxy-Authorization", "Cookie"}},
        {"/near", {"X-Kept", "Authorization", "Proxy-Authorization"}, {}},
    };
    // A "Cookie" header of the caller's own never goes out at all: the
    // cookie jar sends the target's cookies instead.
    for (const auto& c : cases) {
        const nlohmann::json config = {{"url", m_server.url(c.path)}, {"headers", headers}};
        auto request = plugins::fetch_request_from_json(config);
        ASSERT_TRUE(request) << request.message();
        // The second argument is a callback answering true for any string.
        auto rid = wait(call([&](auto r) {
            client->fetch(
                *request, [](const std::string&) { return true; }, r);
        }));
        ASSERT_TRUE(rid->ok) << rid->text;
        auto sent = wait(call([&](auto r) { client->send(id_of(*rid), r); }));
        ASSERT_TRUE(sent->ok) << sent->text;
        const auto head = nlohmann::json::parse(sent->text);
        ASSERT_EQ(head["status"], 200) << c.path;
        // "/echo" answers the headers it received as a JSON object, so presence here means the
        // header went out.
        const auto seen = nlohmann::json::parse(read_whole_body(*client, head["rid"].get<std::uint64_t>()));
        for (const auto& name : c.arrive) EXPECT_TRUE(seen.contains(name)) << c.path << " lost " << name;
        for (const auto& name : c.dropped) EXPECT_FALSE(seen.contains(name)) << c.path << " sent " << name;
    }
}

TEST_F(HttpClient, RefusesMalformedRequests) {
    auto client = start();
    struct Case {
        nlohmann::json config;
        const char* error;
    };
    const Case cases[] = {
        {{{"method", "GET"}}, "missing url"},
        {{{"url", "http://x"}, {"method", "GE T"}}, "invalid method: GE T"},
        {{{"url", "http://x"}, {"headers", {{"X-A", "a\r\nInjected: 1"}}}}, "invalid header"},
        {{{"url", "http://x"}, {"headers", {{"Bad Name", "v"}}}}, "invalid header"},
        {{{"url", "http://x"}, {"data", "not bytes"}}, "expected a binary value"},
    };
    for (const auto& c : cases) {
        auto r = wait(call([&](auto reply) { fetch_json(*client, c.config, reply); }));
        EXPECT_FALSE(r->ok) << c.config.dump();
        EXPECT_EQ(r->text, c.error) << c.config.dump();
    }
    // A refused request leaves nothing open.
    EXPECT_EQ(client->open_count(), 0u);
}

TEST_F(HttpClient, ReadsInFlightAreAnsweredInOrder) {
    auto client = start();
    auto rid = wait(call([&](auto r) { fetch_json(*client, {{"url", m_server.url("/data")}}, r); }));
    auto sent = wait(call([&](auto r) { client->send(id_of(*rid), r); }));
    ASSERT_TRUE(sent->ok) << sent->text;
    const auto body = nlohmann::json::parse(sent->text)["rid"].get<std::uint64_t>();
    // Batches of reads in flight until the end: answers come in order, and
    // reads queued behind the last chunk only get the end mark.
    std::string data;
    bool ended = false;
    int after_end = 0;
    for (int batch = 0; batch < 200 && !ended; ++batch) {
        std::vector<std::shared_ptr<reply_box>> reads;
        // Four reads are queued before any is awaited, so they are in flight together.
        for (int i = 0; i < 4; ++i) reads.push_back(call([&](auto r) { client->read_body(body, r); }));
        for (auto& r : reads) {
            wait(r);
            ASSERT_TRUE(r->ok) << r->text.substr(0, 80);
            ASSERT_FALSE(r->bytes.empty());
            // Once the end flag has been seen, every later read in the batch answers only the
            // single byte 1.
            if (ended) {
                EXPECT_EQ(r->bytes, std::vector<std::uint8_t>{1});
                ++after_end;
                continue;
            }
            data.append(r->bytes.begin(), r->bytes.end() - 1);
            ended = r->bytes.back() == 1;
        }
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(data == std::string(1 << 20, 'x')) << "body of " << data.size() << " bytes differs";
}

namespace {

// Sets or clears an environment variable for one scope.
class scoped_env {
public:
    // Saves the current value, if any, then sets the variable or, for a null value, removes it.
    scoped_env(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~scoped_env() {
        // Restores the saved value, or removes a variable that had none.
        if (m_old) setenv(m_name, m_old->c_str(), 1);
        else unsetenv(m_name);
    }

private:
    // Keeps the caller's pointer, not a copy; the tests pass string literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace

TEST_F(HttpClient, UnloadableTrustFailsClosed) {
    // The file named does not exist and the directory variable is removed, so no trust store can
    // be loaded.
    scoped_env f("SSL_CERT_FILE", "/nonexistent.pem"), d("SSL_CERT_DIR", nullptr);
    auto client = start();
    auto rid = wait(call([&](auto r) { fetch_json(*client, {{"url", "https://127.0.0.1:1/"}}, r); }));
    auto sent = wait(call([&](auto r) { client->send(id_of(*rid), r); }));
    EXPECT_FALSE(sent->ok);
    // The exact refusal, not a connection error to port 1, shows the request stops before
    // connecting.
    EXPECT_EQ(sent->text, "no trusted certificate could be loaded from SSL_CERT_FILE or SSL_CERT_DIR");
}

// The trust store is read by the first request or by prepare_trust, not when
// the client starts, and then only once.
TEST_F(HttpClient, TrustIsReadByTheFirstRequestNotAtStart) {
    const std::string refused = "no trusted certificate could be loaded from SSL_CERT_FILE or SSL_CERT_DIR";
    // Optionals let the variables change mid-test. emplace first destroys the old scoped_env,
    // restoring the outer value, then saves and sets the new one.
    std::optional<scoped_env> f, d;
    f.emplace("SSL_CERT_FILE", "/nonexistent.pem");
    d.emplace("SSL_CERT_DIR", nullptr);
    auto client = start();
    // No store named by the time of the first request: the system's defaults apply.
    f.emplace("SSL_CERT_FILE", nullptr);
    auto rid = wait(call([&](auto r) { fetch_json(*client, {{"url", "https://127.0.0.1:1/"}}, r); }));
    auto sent = wait(call([&](auto r) { client->send(id_of(*rid), r); }));
    EXPECT_FALSE(sent->ok);
    // Port 1 still fails, but not with the refusal: the store named at start was never read.
    EXPECT_NE(sent->text, refused);
}

TEST_F(HttpClient, PreparedTrustIsTheOneRequestsUse) {
    const std::string refused = "no trusted certificate could be loaded from SSL_CERT_FILE or SSL_CERT_DIR";
    std::optional<scoped_env> f, d;
    f.emplace("SSL_CERT_FILE", nullptr);
    d.emplace("SSL_CERT_DIR", nullptr);
    auto client = start();
    // Both variables are removed here, so the store read now comes from the system defaults.
    client->prepare_trust();
    // A call queued behind it on the client's thread: once it is answered,
    // the store has been read.
    wait(call([&](auto r) { client->send(999999, r); }));
    // Read already: an unloadable store named afterwards is not read again.
    f.emplace("SSL_CERT_FILE", "/nonexistent.pem");
    auto rid = wait(call([&](auto r) { fetch_json(*client, {{"url", "https://127.0.0.1:1/"}}, r); }));
    auto sent = wait(call([&](auto r) { client->send(id_of(*rid), r); }));
    EXPECT_FALSE(sent->ok);
    // The bad file named after the read has no effect.
    EXPECT_NE(sent->text, refused);
}
