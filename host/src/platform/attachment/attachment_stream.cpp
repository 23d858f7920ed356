#include "platform/attachment/attachment_stream.hpp"

#include <gio/gunixinputstream.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace vexlorin::attachment {
namespace {

constexpr std::size_t k_piece = 1u << 20;
constexpr int k_socket_buffer = 4 << 20;

struct fd_guard {
    int fd = -1;
    ~fd_guard() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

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
    s.ok = s.hash && EVP_DigestInit_ex(s.hash, EVP_sha256(), nullptr) == 1;
    if (encrypt) {
        s.cipher = EVP_CIPHER_CTX_new();
        s.ok = s.ok && s.cipher && EVP_EncryptInit_ex(s.cipher, EVP_aes_256_ctr(), nullptr, key.data(), iv.data()) == 1;
    }
}

ctr_sha256::~ctr_sha256() = default;

result<void> ctr_sha256::update(std::uint8_t* data, std::size_t n) {
    auto& s = *m_state;
    if (!s.ok || s.finished) return fail("the cipher is not ready");
    std::size_t done = 0;
    while (done < n) {
        const int part = static_cast<int>(std::min<std::size_t>(n - done, 1u << 30));
        if (s.encrypt) {
            int out = 0;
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
    s.finished = true;
    std::array<std::uint8_t, 32> out{};
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(s.hash, out.data(), &len) != 1 || len != out.size()) return fail("hashing failed");
    return out;
}

result<attachment_key> new_attachment_key() {
    attachment_key k;
    if (RAND_bytes(k.key.data(), static_cast<int>(k.key.size())) != 1 || RAND_bytes(k.iv.data(), 8) != 1)
        return fail("no random bytes for a key");
    return k;
}

std::optional<std::array<std::uint8_t, 32>> send_progress::digest() const {
    std::lock_guard lock(m_mutex);
    return m_digest;
}
std::optional<std::string> send_progress::error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}
void send_progress::set_digest(const std::array<std::uint8_t, 32>& d) {
    std::lock_guard lock(m_mutex);
    m_digest = d;
}
void send_progress::set_error(std::string text) {
    std::lock_guard lock(m_mutex);
    if (!m_error) m_error = std::move(text);
}

namespace {

bool write_all(int fd, const std::uint8_t* p, std::size_t n, const send_progress& progress) {
    while (n > 0) {
        if (progress.stopped()) return false;
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// The sending thread: reads, turns, hashes and writes piece by piece. The
// digest is set before the last piece is written.
void feed(int file_fd, int out_fd, std::uint64_t size, std::unique_ptr<ctr_sha256> cipher,
          std::shared_ptr<send_progress> progress) {
    fd_guard in{file_fd};
    fd_guard out{out_fd};
    std::vector<std::uint8_t> piece(k_piece);
    std::uint64_t left = size;
    while (left > 0 || size == 0) {
        if (progress->stopped()) return progress->set_error("Request cancelled");
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
        std::size_t got = 0;
        while (got < want) {
            const ssize_t r = ::read(in.fd, piece.data() + got, want - got);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return progress->set_error(std::string("reading the file failed: ") + std::strerror(errno));
            if (r == 0) return progress->set_error("the file became shorter while it was sent");
            got += static_cast<std::size_t>(r);
        }
        if (auto turned = cipher->update(piece.data(), got); !turned) return progress->set_error(turned.message());
        left -= got;
        if (left == 0) {
            auto digest = cipher->finish();
            if (!digest) return progress->set_error(digest.message());
            progress->set_digest(*digest);
        }
        if (!write_all(out.fd, piece.data(), got, *progress)) return progress->set_error("the upload was stopped");
        if (size == 0) break;
    }
}

} // namespace

result<sending_file> send_file(const std::filesystem::path& path, const attachment_key* key) {
    fd_guard file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return fail(error_code::not_found, std::string("cannot open the file: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail("not a regular file");
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return fail(std::string("socketpair: ") + std::strerror(errno));
    fd_guard reader{pair[0]};
    fd_guard writer{pair[1]};
    ::setsockopt(writer.fd, SOL_SOCKET, SO_SNDBUF, &k_socket_buffer, sizeof k_socket_buffer);
    ::setsockopt(reader.fd, SOL_SOCKET, SO_RCVBUF, &k_socket_buffer, sizeof k_socket_buffer);
    ::shutdown(reader.fd, SHUT_WR);
    ::shutdown(writer.fd, SHUT_RD);
    std::array<std::uint8_t, 32> no_key{};
    std::array<std::uint8_t, 16> no_iv{};
    auto cipher = std::make_unique<ctr_sha256>(key ? key->key : no_key, key ? key->iv : no_iv, key != nullptr);
    sending_file out;
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.progress = std::make_shared<send_progress>();
    out.stream.reset(g_unix_input_stream_new(reader.fd, TRUE));
    reader.fd = -1;
    std::thread(feed, std::exchange(file.fd, -1), std::exchange(writer.fd, -1), out.size, std::move(cipher),
                out.progress)
        .detach();
    return out;
}

std::string base64_unpadded(const std::uint8_t* data, std::size_t n, bool url_safe) {
    g_char_ptr text(g_base64_encode(data, n));
    std::string out = text ? text.get() : "";
    while (!out.empty() && out.back() == '=') out.pop_back();
    if (url_safe) {
        for (char& c : out) {
            if (c == '+') c = '-';
            else if (c == '/') c = '_';
        }
    }
    return out;
}

} // namespace vexlorin::attachment
