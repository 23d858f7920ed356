/*
 * Derives the vault key with Argon2id and keeps the salt it needs in a file that is created once
 * and afterwards only read. load_or_create_salt chooses between reading and creating under a
 * process-wide mutex. Creation fills a temporary file with random bytes, flushes it and hard-links
 * it into place, so a salt made meanwhile by another process wins; the salt is then read back from
 * disk either way. derive_key reads the password from one guarded buffer and writes the key
 * straight into another.
 */
#include "platform/vault/key_derivation.hpp"
#include "platform/unique_fd.hpp"

#include <argon2.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace vexlorin::vault {
namespace {

std::string errno_text(int code) { return std::strerror(code); }

// One salt creation at a time within the process.
std::mutex g_salt_mutex;

result<salt> read_salt(const std::filesystem::path& path) {
    // O_NONBLOCK: a FIFO put in the salt's place must not hang the vault.
    unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return fail("cannot read salt.txt: " + errno_text(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail("cannot read salt.txt: " + errno_text(errno));
    if (!S_ISREG(st.st_mode)) return fail("salt.txt is not a regular file");
    salt out{};
    std::uint8_t extra = 0;
    std::size_t got = 0;
    // Reads up to 32 bytes; a short file ends the loop at end of file with got below 32.
    while (got < out.size()) {
        const ssize_t n = ::read(fd.get(), out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("cannot read salt.txt: " + errno_text(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // One more byte is read to tell a file of exactly 32 bytes from a longer one; more is 0 only
    // at end of file.
    ssize_t more = 0;
    do {
        more = ::read(fd.get(), &extra, 1);
    } while (more < 0 && errno == EINTR);
    if (more < 0) return fail("cannot read salt.txt: " + errno_text(errno));
    // A 31-byte file gives "holds 31"; a 40-byte file fills the salt, the extra read then returns
    // a byte, and the message says "holds more".
    if (got != out.size() || more > 0) {
        return fail("salt.txt must hold exactly 32 bytes, but holds " +
                    (more > 0 ? std::string("more") : std::to_string(got)));
    }
    return out;
}

result<void> write_all(int fd, const std::uint8_t* data, std::size_t size) {
    // Loops because write may accept fewer bytes than asked; EINTR simply retries the same call.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno_text(errno));
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

// Writes a fresh salt next to the final name, makes it durable, then links it
// into place; linking fails when a salt is already there, so an existing salt
// is never replaced.
result<void> create_salt(const std::filesystem::path& path) {
    salt fresh{};
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked, so it is called until all 32 are filled.
    while (got < fresh.size()) {
        const ssize_t n = ::getrandom(fresh.data() + got, fresh.size() - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("cannot draw random bytes for salt.txt: " + errno_text(errno));
        got += static_cast<std::size_t>(n);
    }
    const std::filesystem::path dir = path.parent_path();
    std::string temp = (dir / ".salt.txt.tmp-XXXXXX").string();
    unique_fd fd(::mkstemp(temp.data()));
    if (fd.get() < 0) return fail("cannot write salt.txt: " + errno_text(errno));
    auto written = write_all(fd.get(), fresh.data(), fresh.size());
    if (written && ::fsync(fd.get()) != 0) written = fail(errno_text(errno));
    ::close(fd.release());
    // link fails with EEXIST when the name is already taken; that counts as success, because the
    // caller reads back whichever salt is in place.
    if (written && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) written = fail(errno_text(errno));
    ::unlink(temp.c_str());
    if (!written) return fail("cannot write salt.txt: " + written.message());
    unique_fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Best effort: a failed directory flush is not reported, since the salt is already in place.
    if (dir_fd.get() >= 0) ::fsync(dir_fd.get());
    return {};
}

} // namespace

result<secure_bytes> derive_key(const secure_bytes& password, std::span<const std::uint8_t> salt_bytes,
                                const kdf_params& params) {
    auto key = secure_bytes::allocate(params.output_size);
    if (!key) return key;
    int rc = ARGON2_OK;
    {
        // Both buffers are readable or writable only inside this block, so their scopes close
        // before the error path or the return.
        secure_bytes::read_scope in(password);
        secure_bytes::write_scope out(*key);
        argon2_context ctx{};
        ctx.out = out.bytes().data();
        ctx.outlen = static_cast<std::uint32_t>(out.bytes().size());
        // Argon2 takes a non-const pointer; with ARGON2_DEFAULT_FLAGS it does
        // not write to the password.
        ctx.pwd = const_cast<std::uint8_t*>(in.bytes().data());
        ctx.pwdlen = static_cast<std::uint32_t>(in.bytes().size());
        ctx.salt = const_cast<std::uint8_t*>(salt_bytes.data());
        ctx.saltlen = static_cast<std::uint32_t>(salt_bytes.size());
        ctx.t_cost = params.iterations;
        ctx.m_cost = params.memory_kib;
        ctx.lanes = params.lanes;
        // One thread per lane; with the default single lane Argon2 runs single-threaded over 19456
        // KiB for 2 passes, producing 32 bytes.
        ctx.threads = params.lanes;
        ctx.version = ARGON2_VERSION_13;
        ctx.flags = ARGON2_DEFAULT_FLAGS;
        rc = argon2id_ctx(&ctx);
    }
    // On this path key is destroyed on return, so its guarded buffer is wiped and freed rather
    // than handed out.
    if (rc != ARGON2_OK) return fail(std::string("key derivation failed: ") + argon2_error_message(rc));
    return key;
}

result<salt> load_or_create_salt(const std::filesystem::path& salt_path) {
    std::lock_guard lock(g_salt_mutex);
    struct stat st {};
    // stat follows links, so a link to a regular file is read through it; a directory or any other
    // kind of file is refused.
    if (::stat(salt_path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return fail("salt.txt is not a regular file");
        return read_salt(salt_path);
    }
    // Only a missing file leads to creation; any other stat error is reported as is.
    if (errno != ENOENT) return fail("cannot read salt.txt: " + errno_text(errno));
    struct stat link_st {};
    // stat reported ENOENT yet lstat finds the name: a dangling symbolic link, refused rather than
    // created through.
    if (::lstat(salt_path.c_str(), &link_st) == 0) return fail("salt.txt is not a regular file");
    if (auto created = create_salt(salt_path); !created) return fail(created.message());
    // Reading back returns the salt actually on disk, which is another process's if its link
    // landed first.
    return read_salt(salt_path);
}

} // namespace vexlorin::vault
