#pragma once
// A file sent as it is read: a thread reads it in pieces, encrypts each with
// AES-256-CTR (when asked), hashes what goes out with SHA-256 and writes it to
// a socket whose other end is the stream an HTTP request body is read from.
// Reading, encrypting and sending overlap, and at most a few pieces are held
// at any time, whatever the file's size.

#include "platform/glib_ptr.hpp"
#include "platform/opened_file.hpp"
#include "platform/result.hpp"
#include "platform/unique_fd.hpp"

#include <gio/gio.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vexlorin::attachment {

// AES-256-CTR over a running counter, and SHA-256 over the bytes it puts out.
// The counter block is the IV; it counts on across pieces of any size.
class ctr_sha256 {
public:
    ctr_sha256(const std::array<std::uint8_t, 32>& key, const std::array<std::uint8_t, 16>& iv, bool encrypt);
    ~ctr_sha256();
    ctr_sha256(const ctr_sha256&) = delete;
    ctr_sha256& operator=(const ctr_sha256&) = delete;
    // Turns `n` bytes in place (encrypts them, or leaves them when not
    // encrypting) and adds the result to the hash.
    result<void> update(std::uint8_t* data, std::size_t n);
    // The hash of everything put out; once.
    result<std::array<std::uint8_t, 32>> finish();

private:
    struct state;
    std::unique_ptr<state> m_state;
};

// A fresh key and IV as encrypted attachments take them: 256 random bits, and
// 64 random bits followed by a zero block counter.
struct attachment_key {
    std::array<std::uint8_t, 32> key{};
    std::array<std::uint8_t, 16> iv{};
};
result<attachment_key> new_attachment_key();

// How a sending stream went: set by its thread, read by anyone.
class send_progress {
public:
    send_progress();
    ~send_progress();
    send_progress(const send_progress&) = delete;
    send_progress& operator=(const send_progress&) = delete;

    // The hash of everything sent, known before the last piece goes out (so
    // before any server can have answered for the whole body).
    std::optional<std::array<std::uint8_t, 32>> digest() const;
    // Why the sending ended early: the file could not be read whole as it
    // was (error_code::unavailable), it was stopped (cancelled), or the
    // reader went away (failed).
    std::optional<vexlorin::error> failure() const;
    std::optional<std::string> error() const;
    // Ends the sending soon, also while its thread waits for the reader.
    void stop();

    // For the sending thread.
    bool stopped() const { return m_stop; }
    // Waits until `fd` takes more bytes, or until stop(); false on stop or
    // an error of the socket.
    bool wait_writable(int fd) const;
    void set_digest(const std::array<std::uint8_t, 32>& d);
    void set_error(std::string text, error_code code = error_code::failed);

private:
    mutable std::mutex m_mutex;
    std::optional<std::array<std::uint8_t, 32>> m_digest;
    std::optional<vexlorin::error> m_error;
    std::atomic<bool> m_stop{false};
    unique_fd m_wake; // readable once stopped
};

// The thread that feeds a sending stream. Destroying it stops the sending and
// waits for the thread to end, which is prompt: the thread never waits for the
// reader without also waiting for the stop.
class send_thread {
public:
    send_thread(std::thread thread, std::shared_ptr<send_progress> progress);
    ~send_thread();
    send_thread(const send_thread&) = delete;
    send_thread& operator=(const send_thread&) = delete;

private:
    std::thread m_thread;
    std::shared_ptr<send_progress> m_progress;
};

struct sending_file {
    // What the request body is read from. When the sending ends early it
    // fails with the reason, where a plain end would pass for the whole file.
    g_object_ptr<GInputStream> stream;
    std::uint64_t size = 0; // its length in bytes
    std::shared_ptr<send_progress> progress;
    std::unique_ptr<send_thread> thread; // its owner keeps it until the sending is over or given up
};

// Starts the thread that feeds the stream from `file` (read through a
// descriptor of its own, from the start, as long as it was when it was
// opened); `key` null sends the bytes as they are (still hashed). A file
// whose length is no longer that is not sent: error_code::unavailable. The thread ends at the
// file's end, on an error (the stream then ends early, so the request fails),
// when the stream is dropped, or after progress->stop().
result<sending_file> send_file(const opened_file& file, const attachment_key* key);

// Base64 as encrypted attachments write it: unpadded; `url_safe` for JWK.
std::string base64_unpadded(const std::uint8_t* data, std::size_t n, bool url_safe);

} // namespace vexlorin::attachment
