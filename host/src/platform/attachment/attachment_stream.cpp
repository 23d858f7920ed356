/*
 * Streams an opened file into a request body through a socket pair, with optional AES-256-CTR
 * encryption and a SHA-256 digest of the bytes sent. send_file checks that the file has not
 * changed since it was opened, then starts a thread that runs feed: feed reads the file by
 * position, turns each piece in place with ctr_sha256 and writes it to the socket's writing end.
 * The reading end is wrapped in a pollable stream that counts bytes and turns an early end into an
 * error carrying the thread's reason. The thread and the stream share a send_progress, which holds
 * the digest, the first error and the stop flag, with an eventfd that wakes a blocked writer.
 */
#include "platform/attachment/attachment_stream.hpp"

#include "platform/unique_fd.hpp"

#include <gio/gunixinputstream.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace vexlorin::attachment {
namespace {

// Pieces are 1 MiB; socket buffers are asked for 4 MiB.
constexpr std::size_t k_piece = 1u << 20;
constexpr int k_socket_buffer = 4 << 20;

} // namespace

// Holds the OpenSSL contexts, freed in the destructor. `ok` records whether set-up succeeded, and
// `finished` blocks any use after finish.
struct ctr_sha256::state {
    EVP_CIPHER_CTX* cipher = nullptr;
    EVP_MD_CTX* hash = nullptr;
    bool encrypt = false;
    bool ok = false;
    bool finished = false;
    ~state() {
        EVP_CIPHER_CTX_free(cipher);
        EVP_MD_CTX_free(hash);
    }
};

ctr_sha256::ctr_sha256(const std::array<std::uint8_t, 32>& key, const std::array<std::uint8_t, 16>& iv, bool encrypt)
    : m_state(std::make_unique<state>()) {
    auto& s = *m_state;
    s.encrypt = encrypt;
    s.hash = EVP_MD_CTX_new();
    // The hash is always set up; the cipher only when encrypting, so without a key ctr_sha256 only
    // hashes.
    s.ok = s.hash && EVP_DigestInit_ex(s.hash, EVP_sha256(), nullptr) == 1;
    if (encrypt) {
        s.cipher = EVP_CIPHER_CTX_new();
        s.ok = s.ok && s.cipher && EVP_EncryptInit_ex(s.cipher, EVP_aes_256_ctr(), nullptr, key.data(), iv.data()) == 1;
    }
}

ctr_sha256::~ctr_sha256() = default;

// Works in place. When encrypting, the digest covers the encrypted bytes, which are the bytes
// actually sent.
result<void> ctr_sha256::update(std::uint8_t* data, std::size_t n) {
    auto& s = *m_state;
    if (!s.ok || s.finished) return fail("the cipher is not ready");
    std::size_t done = 0;
    while (done < n) {
        // EVP takes int lengths, so large inputs go in parts of at most 2^30 bytes.
        const int part = static_cast<int>(std::min<std::size_t>(n - done, 1u << 30));
        if (s.encrypt) {
            int out = 0;
            // CTR mode writes as many bytes as it reads; any other count is treated as a failure.
            if (EVP_EncryptUpdate(s.cipher, data + done, &out, data + done, part) != 1 || out != part)
                return fail("encryption failed");
        }
        if (EVP_DigestUpdate(s.hash, data + done, static_cast<std::size_t>(part)) != 1) return fail("hashing failed");
        done += static_cast<std::size_t>(part);
    }
    return {};
}

result<std::array<std::uint8_t, 32>> ctr_sha256::finish() {
    auto& s = *m_state;
    if (!s.ok || s.finished) return fail("the hash is not ready");
    // Marked finished before finalizing, so that a failed finalization also blocks later calls to
    // update or finish.
    s.finished = true;
    std::array<std::uint8_t, 32> out{};
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(s.hash, out.data(), &len) != 1 || len != out.size()) return fail("hashing failed");
    return out;
}

result<attachment_key> new_attachment_key() {
    attachment_key k;
    // Only the first 8 IV bytes are random. The other 8 are left as attachment_key initialises
    // them; in CTR mode the counter increments from the low end of the block.
    if (RAND_bytes(k.key.data(), static_cast<int>(k.key.size())) != 1 || RAND_bytes(k.iv.data(), 8) != 1)
        return fail("no random bytes for a key");
    return k;
}

// Without an eventfd (a descriptor below 0), wait_writable polls the stop flag on a timer instead.
send_progress::send_progress() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

send_progress::~send_progress() = default;

std::optional<std::array<std::uint8_t, 32>> send_progress::digest() const {
    std::lock_guard lock(m_mutex);
    return m_digest;
}
std::optional<error> send_progress::failure() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}
std::optional<std::string> send_progress::error() const {
    std::lock_guard lock(m_mutex);
    if (!m_error) return std::nullopt;
    return m_error->message;
}
void send_progress::set_digest(const std::array<std::uint8_t, 32>& d) {
    std::lock_guard lock(m_mutex);
    m_digest = d;
}
void send_progress::set_error(std::string text, error_code code) {
    std::lock_guard lock(m_mutex);
    // Only the first error is kept. Later ones, for example the write failure that follows a
    // cancellation, do not overwrite the reason.
    if (!m_error) m_error = vexlorin::error{code, std::move(text)};
}

void send_progress::stop() {
    // The flag is set before the wake, so that a woken poll in wait_writable sees it as set.
    m_stop = true;
    if (m_wake.get() >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wake.get(), &one, sizeof one);
    }
}

// Returns true only when `fd` is writable and no stop was asked; false on a stop, a socket error
// or hang-up, or a failing poll.
bool send_progress::wait_writable(int fd) const {
    while (!stopped()) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {m_wake.get(), POLLIN, 0}};
        // Without a wake descriptor, the stop is looked at now and then.
        const bool wakes = m_wake.get() >= 0;
        const int n = ::poll(fds, wakes ? 2 : 1, wakes ? -1 : 100);
        // A timeout or an interrupt loops back to check the stop flag. The eventfd is never
        // drained, but once it is readable, stopped() is already true and the loop ends.
        if (n < 0 && errno != EINTR) return false;
        if (n <= 0) continue;
        if (fds[0].revents & POLLOUT) return !stopped();
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    }
    return false;
}

send_thread::send_thread(std::thread thread, std::shared_ptr<send_progress> progress)
    : m_thread(std::move(thread)), m_progress(std::move(progress)) {}

// Stops and joins the thread, so that feed never runs past this object.
send_thread::~send_thread() {
    if (!m_thread.joinable()) return;
    m_progress->stop();
    m_thread.join();
}

namespace {

// Writes all of `p` to the non-blocking socket `fd`, waiting while it is full.
bool write_all(int fd, const std::uint8_t* p, std::size_t n, const send_progress& progress) {
    while (n > 0) {
        if (progress.stopped()) return false;
        // MSG_NOSIGNAL makes writing to a closed reading end give an error instead of SIGPIPE; a
        // partial write advances and loops.
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && progress.wait_writable(fd)) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// The sending thread: reads, turns, hashes and writes piece by piece. The
// digest is set before the last piece is written.
void feed(unique_fd in, unique_fd out, std::uint64_t size, std::unique_ptr<ctr_sha256> cipher,
          std::shared_ptr<send_progress> progress) {
    std::vector<std::uint8_t> piece(k_piece);
    std::uint64_t at = 0;
    // The `size == 0` clause lets an empty file make one pass that sets the digest of no bytes;
    // the break below ends it.
    while (at < size || size == 0) {
        // Every early return closes `out`, so the reader sees an end of stream, which passed_on
        // turns into the error recorded here.
        if (progress->stopped()) return progress->set_error("Request cancelled", error_code::cancelled);
        // Example: a size of 2.5 MiB gives pieces of 1 MiB, 1 MiB and 0.5 MiB.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - at, piece.size()));
        std::size_t got = 0;
        while (got < want) {
            // pread uses the file position given here, not a shared offset; a read of 0 before
            // `want` means the file shrank.
            const ssize_t r = ::pread(in.get(), piece.data() + got, want - got, static_cast<off_t>(at + got));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0)
                return progress->set_error(std::string("reading the file failed: ") + std::strerror(errno),
                                           error_code::unavailable);
            if (r == 0)
                return progress->set_error("the file became shorter while it was sent", error_code::unavailable);
            got += static_cast<std::size_t>(r);
        }
        if (auto turned = cipher->update(piece.data(), got); !turned) return progress->set_error(turned.message());
        at += got;
        // The digest is set before the last write, so it is available by the time the reader sees
        // the final byte.
        if (at == size) {
            auto digest = cipher->finish();
            if (!digest) return progress->set_error(digest.message());
            progress->set_digest(*digest);
        }
        if (!write_all(out.get(), piece.data(), got, *progress)) return progress->set_error("the upload was stopped");
        if (size == 0) break;
    }
}

// ---- the stream a request body is read from ----

// The socket's reading end, counted: when the sending thread ended early
// (the file became shorter or could not be read), the stream fails with the
// thread's reason where the socket would only end, which would look like the
// whole body to the request and leave it waiting for an answer to bytes that
// never come.
struct VxSendingStream {
    // A plain GObject struct that C++ never constructs. The shared_ptr therefore lives on the heap
    // behind a raw pointer, set by new_sending_stream and deleted in finalize.
    GFilterInputStream parent_instance;
    std::shared_ptr<send_progress>* progress;
    guint64 size;
    guint64 passed;
};
struct VxSendingStreamClass {
    GFilterInputStreamClass parent_class;
};

void vx_sending_stream_pollable_init(GPollableInputStreamInterface* iface);

G_DEFINE_TYPE_WITH_CODE(VxSendingStream, vx_sending_stream, G_TYPE_FILTER_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, vx_sending_stream_pollable_init))

GInputStream* base_of(gpointer stream) { return g_filter_input_stream_get_base_stream(G_FILTER_INPUT_STREAM(stream)); }

// What a read of the socket gave, as the stream passes it on.
gssize passed_on(VxSendingStream* self, gssize n, GError** error) {
    // Only reads of 0 bytes are checked. Errors (-1) pass through unchanged, and an end after at
    // least `size` bytes is a normal end.
    if (n > 0) self->passed += static_cast<guint64>(n);
    // Example: with a size of 10, an end after 6 bytes fails with the thread's recorded reason, or
    // with the fallback text when none was recorded yet.
    if (n != 0 || self->passed >= self->size) return n;
    const auto failure = (*self->progress)->failure();
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED,
                        failure ? failure->message.c_str() : "the file was not sent whole");
    return -1;
}

gssize vx_sending_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                              GError** error) {
    auto* self = reinterpret_cast<VxSendingStream*>(stream);
    return passed_on(self, g_input_stream_read(base_of(stream), buffer, count, cancellable, error), error);
}

gboolean vx_sending_stream_can_poll(GPollableInputStream*) { return TRUE; }

gboolean vx_sending_stream_is_readable(GPollableInputStream* stream) {
    return g_pollable_input_stream_is_readable(G_POLLABLE_INPUT_STREAM(base_of(stream)));
}

GSource* vx_sending_stream_create_source(GPollableInputStream* stream, GCancellable* cancellable) {
    // The stream's readiness follows the socket's; the local reference to the base source is
    // dropped once the pollable source holds its own.
    source_ptr base(g_pollable_input_stream_create_source(G_POLLABLE_INPUT_STREAM(base_of(stream)), nullptr));
    return g_pollable_source_new_full(stream, base.get(), cancellable);
}

gssize vx_sending_stream_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
    auto* self = reinterpret_cast<VxSendingStream*>(stream);
    return passed_on(self,
                     g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(base_of(stream)), buffer, count,
                                                              nullptr, error),
                     error);
}

void vx_sending_stream_pollable_init(GPollableInputStreamInterface* iface) {
    iface->can_poll = vx_sending_stream_can_poll;
    iface->is_readable = vx_sending_stream_is_readable;
    iface->create_source = vx_sending_stream_create_source;
    iface->read_nonblocking = vx_sending_stream_read_nonblocking;
}

void vx_sending_stream_finalize(GObject* object) {
    delete reinterpret_cast<VxSendingStream*>(object)->progress;
    G_OBJECT_CLASS(vx_sending_stream_parent_class)->finalize(object);
}

void vx_sending_stream_class_init(VxSendingStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = vx_sending_stream_finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = vx_sending_stream_read;
}

void vx_sending_stream_init(VxSendingStream* self) {
    self->progress = nullptr;
    self->size = 0;
    self->passed = 0;
}

// Takes over `socket`.
GInputStream* new_sending_stream(GInputStream* socket, std::uint64_t size, std::shared_ptr<send_progress> progress) {
    auto* stream = static_cast<VxSendingStream*>(
        g_object_new(vx_sending_stream_get_type(), "base-stream", socket, "close-base-stream", TRUE, nullptr));
    // The base-stream property holds its own reference, so the caller's reference is released
    // here; this is how the function takes over `socket`.
    g_object_unref(socket);
    stream->progress = new std::shared_ptr<send_progress>(std::move(progress));
    stream->size = size;
    return G_INPUT_STREAM(stream);
}

} // namespace

result<sending_file> send_file(const opened_file& source, const attachment_key* key) {
    // Sent as long as it was when it was opened (the length the page was
    // told and checked against the upload limit), or not at all: a file
    // changed since would be posted as something it is not.
    auto size = source.size();
    // Any difference from the size at opening refuses the send before a descriptor or thread is
    // created.
    if (!size) return fail(size.message());
    if (*size != source.size_when_opened())
        return fail(error_code::unavailable, "the file changed since it was chosen");
    // A descriptor of its own, read by position: the file's other readers
    // (the page's one-time read, other sendings) are not disturbed.
    unique_fd file(::fcntl(source.fd(), F_DUPFD_CLOEXEC, 0));
    if (file.get() < 0) return fail(std::string("cannot open the file: ") + std::strerror(errno));
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return fail(std::string("socketpair: ") + std::strerror(errno));
    unique_fd reader(pair[0]);
    unique_fd writer(pair[1]);
    ::setsockopt(writer.get(), SOL_SOCKET, SO_SNDBUF, &k_socket_buffer, sizeof k_socket_buffer);
    ::setsockopt(reader.get(), SOL_SOCKET, SO_RCVBUF, &k_socket_buffer, sizeof k_socket_buffer);
    ::shutdown(reader.get(), SHUT_WR);
    ::shutdown(writer.get(), SHUT_RD);
    std::array<std::uint8_t, 32> no_key{};
    std::array<std::uint8_t, 16> no_iv{};
    // Without a key, the zero arrays only fill the parameters; with encrypt set to false they are
    // never handed to a cipher.
    auto cipher = std::make_unique<ctr_sha256>(key ? key->key : no_key, key ? key->iv : no_iv, key != nullptr);
    sending_file out;
    out.size = *size;
    out.progress = std::make_shared<send_progress>();
    // The unix stream takes the reading descriptor and closes it.
    out.stream.reset(new_sending_stream(g_unix_input_stream_new(reader.release(), TRUE), out.size, out.progress));
    // The stream exists before the thread starts, so the thread's first write has a reader. The
    // file, the writing end and the cipher move into the thread.
    std::thread thread(feed, std::move(file), std::move(writer), out.size, std::move(cipher), out.progress);
    // When `out.thread` is destroyed, the thread is stopped and joined.
    out.thread = std::make_unique<send_thread>(std::move(thread), out.progress);
    return out;
}

std::string base64_unpadded(const std::uint8_t* data, std::size_t n, bool url_safe) {
    g_char_ptr text(g_base64_encode(data, n));
    std::string out = text ? text.get() : "";
    while (!out.empty() && out.back() == '=') out.pop_back();
    if (url_safe) {
        for (char& c : out) {
            // The URL-safe alphabet replaces "+" with "-" and "/" with "_"; all other characters
            // are the same in both alphabets.
            if (c == '+') c = '-';
            else if (c == '/') c = '_';
        }
    }
    return out;
}

} // namespace vexlorin::attachment
