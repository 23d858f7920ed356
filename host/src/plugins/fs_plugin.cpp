/*
 * Serves the page's file-system commands. Each command extracts the path on the calling thread,
 * then spawns a task that checks the path against the scope built at initialize before touching
 * the disk. Paths resolve relative to an optional named base directory and are checked for the
 * kind of use the command declares. Reads and writes go through open_regular, so only regular
 * files are read or written, and never through a final symlink. m_scope must exist before any
 * command runs.
 */
#include "platform/unique_fd.hpp"
#include "plugins/builtin_plugins.hpp"

#include "framework/application.hpp"
#include "framework/binary.hpp"
#include "framework/call_args.hpp"
#include "platform/glib_ptr.hpp"
#include "plugins/directories.hpp"
#include "plugins/fs_modes.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlorin::plugins {
namespace {

namespace fs = std::filesystem;

// Example: ("notes.txt", ENOENT) gives "notes.txt: No such file or directory" in the C locale.
std::string errno_text(const std::string& path, int code) { return path + ": " + std::strerror(code); }

// Opens without waiting (a FIFO or a device would hold the calling worker
// until another process came along) and keeps only regular files, which are
// then read and written as usual.
// The descriptor is the caller's to close.
result<int> open_regular(const fs::path& path, const std::string& shown, int flags, mode_t mode = 0) {
    // O_NOFOLLOW makes the open fail when the last component is a symlink, and O_CLOEXEC keeps the
    // descriptor out of spawned processes.
    unique_fd fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW, mode));
    // ENXIO: a FIFO without a reader, a socket, a device that is not there.
    if (fd.get() < 0 && errno == ENXIO) return fail(shown + ": not a regular file");
    if (fd.get() < 0) return fail(errno_text(shown, errno));
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return fail(errno_text(shown, errno));
    if (S_ISDIR(st.st_mode)) return fail(errno_text(shown, EISDIR));
    if (!S_ISREG(st.st_mode)) return fail(shown + ": not a regular file");
    const int status = fcntl(fd.get(), F_GETFL);
    // Only O_NONBLOCK is cleared; the other status flags, such as O_APPEND, are kept.
    if (status < 0 || fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return fail(errno_text(shown, errno));
    // release hands ownership out so the descriptor outlives this unique_fd.
    return fd.release();
}

result<std::vector<std::uint8_t>> read_all(const fs::path& path, const std::string& shown) {
    auto opened = open_regular(path, shown, O_RDONLY);
    if (!opened) return fail(opened.message());
    unique_fd fd(*opened);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return fail(errno_text(shown, errno));
    std::vector<std::uint8_t> out;
    // The size only sets the reservation; the loop reads until end of file, so a file that grows
    // or shrinks meanwhile is still read fully.
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        // A read interrupted by a signal is retried; only a zero return ends the loop.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno_text(shown, errno));
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

// The defaults match write_file without options: truncate, create if missing, and mode 0644 for a
// new file.
struct write_options {
    bool append = false;
    bool create = true;
    bool create_new = false;
    mode_t mode = 0644;
};

write_options read_write_options(const nlohmann::json& o) {
    write_options w;
    w.append = bool_arg(o, "append", false);
    w.create = bool_arg(o, "create", true);
    w.create_new = bool_arg(o, "createNew", false);
    w.mode = permission_bits(arg(o, "mode"), w.mode);
    return w;
}

result<void> write_all(const fs::path& path, const std::string& shown, std::span<const std::uint8_t> data,
                       const write_options& o) {
    int flags = O_WRONLY | (o.append ? O_APPEND : 0);
    if (o.create || o.create_new) flags |= O_CREAT;
    // With O_EXCL, an existing file (even a symlink) fails with EEXIST; the mode applies only when
    // the file is created.
    if (o.create_new) flags |= O_EXCL;
    auto opened = open_regular(path, shown, flags, o.mode);
    if (!opened) return fail(opened.message());
    unique_fd fd(*opened);
    // Truncated only once it is known to be a regular file.
    if (!o.append && ::ftruncate(fd.get(), 0) != 0) return fail(errno_text(shown, errno));
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop continues from done until all are
    // written; empty data writes nothing.
    while (done < data.size()) {
        const ssize_t n = ::write(fd.get(), data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno_text(shown, errno));
        done += static_cast<std::size_t>(n);
    }
    // close is checked because a write error can surface only there; release keeps unique_fd from
    // closing the descriptor again.
    if (::close(fd.release()) != 0) return fail(errno_text(shown, errno));
    return {};
}

// Scoped file access for the page. Every path is checked against the call's
// scopes and the application's dialog picks; the work runs on the runtime, off the main thread.
class fs_plugin final : public plugin {
public:
    fs_plugin() {
        add("exists", fs_use::presence,
            [](const fs::path& p, const std::string&, invoke_request&) -> result<nlohmann::json> {
                std::error_code ec;
                // symlink_status does not follow links, so a dangling symlink counts as existing;
                // any error reports false.
                const bool there = fs::exists(fs::symlink_status(p, ec));
                return nlohmann::json(there && !ec);
            });
        add("remove", fs_use::removal,
            [this](const fs::path& p, const std::string& shown, invoke_request& r) -> result<nlohmann::json> {
                const bool recursive = bool_arg(arg(r, "options"), "recursive");
                std::error_code ec;
                // A symlink to a directory is not a directory to symlink_status, so it takes the
                // ::remove branch, which removes only the link.
                if (recursive && fs::is_directory(fs::symlink_status(p, ec))) {
                    // The web view's own storage must not go with its parent.
                    if (m_scope->holds_denied(r.scopes, p))
                        return fail(error_code::not_allowed, "forbidden path: " + shown);
                    fs::remove_all(p, ec);
                    if (ec) return fail(shown + ": " + ec.message());
                    return nlohmann::json(nullptr);
                }
                // ::remove deletes a file, a link or an empty directory; a non-empty directory
                // fails with its errno.
                if (::remove(p.c_str()) != 0) return fail(errno_text(shown, errno));
                return nlohmann::json(nullptr);
            });
        add("mkdir", fs_use::content,
            [](const fs::path& p, const std::string& shown, invoke_request& r) -> result<nlohmann::json> {
                const auto& o = arg(r, "options");
                // Without a mode option, new directories ask for 0755, still reduced by the umask.
                const mode_t mode = permission_bits(arg(o, "mode"), 0755);
                if (bool_arg(o, "recursive")) {
                    if (auto made = make_directories(p, mode); !made) return fail(shown + ": " + made.message());
                } else if (::mkdir(p.c_str(), mode) != 0) {
                    return fail(errno_text(shown, errno));
                }
                return nlohmann::json(nullptr);
            });
        add("read_dir", fs_use::content,
            [](const fs::path& p, const std::string& shown, invoke_request&) -> result<nlohmann::json> {
                std::error_code ec;
                fs::directory_iterator it(p, ec);
                if (ec) return fail(shown + ": " + ec.message());
                nlohmann::json out = nlohmann::json::array();
                // increment reports errors through ec, which is checked at the top of the next
                // pass and after the loop ends.
                for (; it != fs::directory_iterator(); it.increment(ec)) {
                    if (ec) return fail(shown + ": " + ec.message());
                    std::error_code se;
                    const auto link = it->symlink_status(se);
                    // Both lookups share se and ignore its error, so an entry whose target cannot
                    // be read, such as a dangling link, reports isDirectory and isFile as false.
                    const auto target = it->status(se);
                    out.push_back({{"name", it->path().filename().string()},
                                   {"isDirectory", fs::is_directory(target)},
                                   {"isFile", fs::is_regular_file(target)},
                                   {"isSymlink", fs::is_symlink(link)}});
                }
                if (ec) return fail(shown + ": " + ec.message());
                return out;
            });
        add("read_text_file", fs_use::content,
            [](const fs::path& p, const std::string& shown, invoke_request&) -> result<nlohmann::json> {
                auto bytes = read_all(p, shown);
                if (!bytes) return fail(bytes.message());
                // The bytes become the string unchanged.
                return nlohmann::json(std::string(bytes->begin(), bytes->end()));
            });
        add_bytes_command("read_file");
        add_write_command();
    }

    std::string_view name() const override { return "fs"; }
    result<void> initialize(application& app) override {
        // Built here rather than in the constructor because it needs the application's identifier
        // and picks; every command reads m_scope.
        m_scope = std::make_unique<fs_scope>(path_variables_for(app.context().config.identifier), app.picked());
        return {};
    }

private:
    using fs_fn = std::function<result<nlohmann::json>(const fs::path&, const std::string&, invoke_request&)>;

    // The checked path of a call: "path" (relative ones below options.baseDir).
    result<fs::path> checked_path(const invoke_request& r, const std::string& path,
                                  fs_use use = fs_use::content) const {
        fs::path base;
        // Without baseDir the base stays empty, and fs_scope::check alone decides how a relative
        // path is treated.
        if (auto name = string_arg(arg(r, "options"), "baseDir")) {
            auto dir = named_directory(*name, m_scope->variables());
            if (!dir) return fail("unknown base directory: " + *name);
            base = *dir;
        }
        return m_scope->check(r.scopes, path, base, use);
    }

    void add(std::string name, fs_use use, fs_fn fn) {
        add_command(std::move(name), [this, use, fn = std::move(fn)](invoke_request&& r, invoke_responder reply) {
            // The path is read before spawning, so a call without one is refused at once.
            auto path = string_arg(r.args, "path");
            if (!path) return reply.reject("missing path");
            application& app = *r.app;
            // The request is moved into the task, where the checks and the disk work run; settle
            // answers with either the JSON value or the failure.
            app.spawn([this, use, fn, r = std::move(r), reply, shown = *path]() mutable {
                auto checked = checked_path(r, shown, use);
                if (!checked) return reply.reject(checked.failure());
                reply.settle(fn(*checked, shown, r));
            });
        });
    }

    void add_bytes_command(std::string name) {
        add_command(std::move(name), [this](invoke_request&& r, invoke_responder reply) {
            auto path = string_arg(r.args, "path");
            if (!path) return reply.reject("missing path");
            application& app = *r.app;
            app.spawn([this, r = std::move(r), reply, shown = *path]() mutable {
                // Uses the default content check; the bytes are sent back raw through
                // resolve_bytes rather than as JSON.
                auto checked = checked_path(r, shown);
                if (!checked) return reply.reject(checked.failure());
                auto bytes = read_all(*checked, shown);
                if (!bytes) return reply.reject(bytes.failure());
                reply.resolve_bytes(std::move(*bytes));
            });
        });
    }

    // write_file: the bytes as the call's body with the path URL-encoded in
    // the header "path" (and options as JSON in "options"), or JSON
    // {path, data, options}.
    void add_write_command() {
        add_command("write_file", [this](invoke_request&& r, invoke_responder reply) {
            std::string path;
            nlohmann::json options = arg(r, "options");
            std::vector<std::uint8_t> data;
            if (auto h = r.headers.find("path"); h != r.headers.end()) {
                // g_uri_unescape_string returns null for a malformed escape, which is refused
                // here.
                g_char_ptr decoded(g_uri_unescape_string(h->second.c_str(), nullptr));
                if (!decoded) return reply.reject("invalid path header");
                path = decoded.get();
                if (auto o = r.headers.find("options"); o != r.headers.end()) {
                    // Parsing with exceptions off yields a discarded value on bad JSON instead of
                    // throwing.
                    options = nlohmann::json::parse(o->second, nullptr, false);
                    if (options.is_discarded()) return reply.reject("invalid options header");
                }
                data = std::move(r.body);
            } else {
                auto p = string_arg(r.args, "path");
                if (!p) return reply.reject("missing path");
                path = *p;
                auto bytes = bytes_from_json(arg(r, "data"));
                if (!bytes) return reply.reject(bytes.failure());
                data = std::move(*bytes);
            }
            // The options, from the header or from the JSON, are stored back into args so the
            // spawned task reads them from one place; a non-object args is replaced first so the
            // assignment works.
            if (!r.args.is_object()) r.args = nlohmann::json::object();
            r.args["options"] = options;
            application& app = *r.app;
            app.spawn([this, r = std::move(r), reply, path, data = std::move(data)]() mutable {
                auto checked = checked_path(r, path);
                if (!checked) return reply.reject(checked.failure());
                // The path string as the page sent it is used in error messages, while the disk
                // work uses the checked path.
                auto written = write_all(*checked, path, data, read_write_options(arg(r, "options")));
                if (!written) return reply.reject(written.failure());
                reply.resolve(nullptr);
            });
        });
    }

    std::unique_ptr<fs_scope> m_scope;
};

} // namespace

std::unique_ptr<plugin> make_fs() { return std::make_unique<fs_plugin>(); }

} // namespace vexlorin::plugins
