/*
 * Keeps a map of open vaults keyed by their normalised path, each holding its derived key and
 * client records behind its own mutex. initialize checks the path, derives the key, reads or
 * creates the snapshot and publishes the vault. Record operations then reach it through with_open
 * and with_client, and save seals it back to disk. Three locks are used: m_mutex for the two maps,
 * one mutex per path that orders initialize and save, and each vault's mutex for its contents.
 * Record operations and save fail until initialize has succeeded for the path.
 */
#include "platform/vault/vault_store.hpp"

#include "platform/vault/atomic_file.hpp"
#include "platform/vault/snapshot_format.hpp"

namespace vexlorin::vault {
namespace {

// "a/b/" and "a/b" name the same directory.
std::filesystem::path without_trailing_separator(std::filesystem::path p) {
    // Example: "/data/app/" normalises to "/data/app/" with an empty filename, so its parent
    // "/data/app" is taken; "/" is its own root path and stays as it is.
    p = p.lexically_normal();
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p;
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

} // namespace

// Shared through shared_ptr so an operation that has found the vault keeps it alive even if
// destroy or a new initialize removes it from m_open meanwhile.
struct vault_store::open_vault {
    std::mutex mutex; // guards key and clients, and their guarded pages
    secure_bytes key;
    client_map clients;
};

vault_store::vault_store(vault_settings settings) : m_settings(std::move(settings)) {
    m_settings.data_dir = without_trailing_separator(m_settings.data_dir);
}

vault_store::~vault_store() = default;

result<std::filesystem::path> vault_store::check_path(std::string_view text) const {
    const std::filesystem::path raw(text);
    if (text.empty() || !raw.is_absolute()) return fail("the vault path must be an absolute file path");
    const std::filesystem::path p = raw.lexically_normal();
    // p.filename() is empty for a path ending in a separator; the has_filename test runs first in
    // the condition below, so name.front() is only read on a non-empty name.
    const std::string name = p.filename().string();
    // The page may keep vault files in the app-local data directory only; the
    // salt and the hidden temporary files of saves are not vault files.
    if (!p.has_filename() || p.parent_path() != m_settings.data_dir ||
        name == m_settings.salt_path.filename().string() || name.front() == '.') {
        return fail("the vault path must name a file directly inside the app-local data directory: " +
                    std::string(text));
    }
    return p;
}

std::shared_ptr<std::mutex> vault_store::path_lock(const std::filesystem::path& path) {
    std::lock_guard lock(m_mutex);
    // operator[] makes the slot on first use and the slot is never erased, so every caller for one
    // path gets the same mutex, which it locks after m_mutex is released.
    auto& slot = m_path_locks[path.string()];
    if (!slot) slot = std::make_shared<std::mutex>();
    return slot;
}

result<std::shared_ptr<vault_store::open_vault>> vault_store::find_open(const std::filesystem::path& path) const {
    std::lock_guard lock(m_mutex);
    auto it = m_open.find(path.string());
    if (it == m_open.end()) return fail("no vault is open at " + path.string() + "; initialize it first");
    return it->second;
}

bool vault_store::is_open(std::string_view text) const {
    auto p = check_path(text);
    if (!p) return false;
    std::lock_guard lock(m_mutex);
    return m_open.contains(p->string());
}

result<void> vault_store::initialize(std::string_view text, const secure_bytes& password) {
    auto path = check_path(text);
    if (!path) return fail(path.message());
    // The path lock orders this call against saves and other openings of the path, while m_mutex
    // stays free during the slow key derivation and file work.
    auto serial = path_lock(*path);
    std::lock_guard serial_lock(*serial);

    // Built in a lambda so each failure returns early, and the vault is published or the old entry
    // dropped in one place below.
    auto opened = [&]() -> result<std::shared_ptr<open_vault>> {
        auto salt_bytes = load_or_create_salt(m_settings.salt_path);
        if (!salt_bytes) return fail(salt_bytes.message());
        auto key = derive_key(password, *salt_bytes, m_settings.kdf);
        if (!key) return fail(key.message());
        auto vault = std::make_shared<open_vault>();
        vault->key = std::move(*key);

        auto file = read_whole_file(*path, k_max_snapshot_size);
        if (!file) return fail(file.message());
        // An empty optional means no file is there: the empty vault is sealed and written at once,
        // so the file exists from now on.
        if (file->has_value()) {
            auto clients = open_snapshot(**file, vault->key);
            if (!clients) return fail(clients.message());
            vault->clients = std::move(*clients);
        } else {
            auto sealed = seal_snapshot(vault->clients, vault->key);
            if (!sealed) return fail(sealed.message());
            if (auto written = replace_file_atomically(*path, *sealed); !written) return fail(written.message());
        }
        return vault;
    }();

    std::lock_guard lock(m_mutex);
    // Erasing also closes a vault that was open before, so a failed re-open leaves the path
    // closed; holders of the old shared_ptr keep their copy.
    if (!opened) {
        m_open.erase(path->string());
        return fail(opened.message());
    }
    m_open[path->string()] = std::move(*opened);
    return {};
}

template <typename Fn>
auto vault_store::with_open(std::string_view text, Fn&& fn) -> decltype(fn(std::declval<open_vault&>())) {
    // find_open releases m_mutex before the vault mutex is taken, so a slow operation on one vault
    // never blocks lookups of other paths.
    auto path = check_path(text);
    if (!path) return fail(path.message());
    auto vault = find_open(*path);
    if (!vault) return fail(vault.message());
    std::lock_guard lock((*vault)->mutex);
    return fn(**vault);
}

template <typename Fn>
auto vault_store::with_client(std::string_view text, std::string_view client, Fn&& fn)
    -> decltype(fn(std::declval<record_store&>())) {
    // The explicit return type gives the fail branch and fn's result one type; two return
    // statements of differing types would not compile otherwise.
    return with_open(text, [&](open_vault& vault) -> decltype(fn(std::declval<record_store&>())) {
        auto c = vault.clients.find(client);
        if (c == vault.clients.end()) return fail("the vault has no client named " + quoted(client));
        return fn(c->second);
    });
}

result<void> vault_store::load_client(std::string_view text, std::string_view client) {
    // The no-op callback leaves only with_client's existence check, so success just means the
    // client is there.
    return with_client(text, client, [](record_store&) -> result<void> { return {}; });
}

result<void> vault_store::create_client(std::string_view text, std::string_view client) {
    return with_open(text, [&](open_vault& vault) -> result<void> {
        // The test and the insert run under the vault lock, so two racing calls cannot both add
        // the name.
        if (vault.clients.contains(client)) return fail("the vault already has a client named " + quoted(client));
        vault.clients.emplace(std::string(client), record_store{});
        return {};
    });
}

result<std::optional<secure_bytes>> vault_store::get_record(std::string_view text, std::string_view client,
                                                            std::string_view key) {
    return with_client(text, client,
                       [&](record_store& records) -> result<std::optional<secure_bytes>> { return records.get(key); });
}

result<void> vault_store::save_record(std::string_view text, std::string_view client, std::string_view key,
                                      secure_bytes value) {
    return with_client(text, client, [&](record_store& records) -> result<void> { return records.set(key, value); });
}

result<void> vault_store::remove_record(std::string_view text, std::string_view client, std::string_view key) {
    return with_client(text, client, [&](record_store& records) -> result<void> {
        records.remove(key);
        return {};
    });
}

result<void> vault_store::save(std::string_view text) {
    auto path = check_path(text);
    if (!path) return fail(path.message());
    // Saves of one path run one at a time, each sealing the state as it is
    // when its turn comes, so the file always ends with the newest state.
    auto serial = path_lock(*path);
    std::lock_guard serial_lock(*serial);
    auto vault = find_open(*path);
    if (!vault) return fail(vault.message());
    // Declared outside the block so the vault lock covers only the sealing; the file write below
    // runs without it, and record operations can continue meanwhile.
    result<std::vector<std::uint8_t>> sealed = fail("");
    {
        std::lock_guard lock((*vault)->mutex);
        sealed = seal_snapshot((*vault)->clients, (*vault)->key);
    }
    if (!sealed) return fail(sealed.message());
    return replace_file_atomically(*path, *sealed);
}

result<void> vault_store::destroy(std::string_view text) {
    auto path = check_path(text);
    if (!path) return fail(path.message());
    // The entry is moved out under m_mutex, and the shared_ptr is released only when this function
    // returns, after m_mutex is free; destroy does not take the path lock.
    std::shared_ptr<open_vault> closing;
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_open.find(path->string()); it != m_open.end()) {
            closing = std::move(it->second);
            m_open.erase(it);
        }
    }
    // The key and records are wiped when the last user lets go.
    return {};
}

} // namespace vexlorin::vault
