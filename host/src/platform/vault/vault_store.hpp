#pragma once
// The encrypted vault store: snapshot files holding named clients, each a
// key/value record store. A snapshot is opened with a password (turned into
// the vault key with Argon2id and the salt file), changed in memory and
// written back by `save`. The vault key and the record values live in
// guarded memory.
//
// Thread-safe: every operation may run on any thread. Saves and openings of
// one path run one at a time, in the order they take the path's lock; record
// operations on one vault are serialised too.

#include "platform/result.hpp"
#include "platform/vault/key_derivation.hpp"
#include "platform/vault/record_store.hpp"
#include "platform/vault/secure_bytes.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vexlorin::vault {

struct vault_settings {
    // Snapshot files must lie directly in this directory.
    std::filesystem::path data_dir;
    std::filesystem::path salt_path;
    kdf_params kdf;
};

class vault_store {
public:
    explicit vault_store(vault_settings settings);
    ~vault_store();
    vault_store(const vault_store&) = delete;
    vault_store& operator=(const vault_store&) = delete;

    // Opens the snapshot at `path` with the password; a missing file becomes
    // a new empty vault, written at once. A path already open is read and
    // checked again, and its unsaved changes are dropped. On failure the file
    // is left as it was and the path is no longer open.
    result<void> initialize(std::string_view path, const secure_bytes& password);

    // Fails unless the vault at `path` has the client.
    result<void> load_client(std::string_view path, std::string_view client);
    // Adds an empty client; fails when it exists already.
    result<void> create_client(std::string_view path, std::string_view client);

    // nullopt for an absent record.
    result<std::optional<secure_bytes>> get_record(std::string_view path, std::string_view client,
                                                   std::string_view key);
    result<void> save_record(std::string_view path, std::string_view client, std::string_view key, secure_bytes value);
    // Removing an absent record succeeds.
    result<void> remove_record(std::string_view path, std::string_view client, std::string_view key);

    // Writes the snapshot atomically.
    result<void> save(std::string_view path);
    // Closes the vault at `path` without saving; closing a path that is not
    // open succeeds.
    result<void> destroy(std::string_view path);

    bool is_open(std::string_view path) const;

private:
    struct open_vault;
    result<std::filesystem::path> check_path(std::string_view path) const;
    result<std::shared_ptr<open_vault>> find_open(const std::filesystem::path& path) const;
    // Runs fn on the open vault at `path`, under its lock.
    template <typename Fn>
    auto with_open(std::string_view path, Fn&& fn) -> decltype(fn(std::declval<open_vault&>()));
    // Runs fn on the named client's records of the open vault at `path`, under its lock.
    template <typename Fn>
    auto with_client(std::string_view path, std::string_view client, Fn&& fn)
        -> decltype(fn(std::declval<record_store&>()));
    std::shared_ptr<std::mutex> path_lock(const std::filesystem::path& path);

    vault_settings m_settings;
    mutable std::mutex m_mutex; // guards the two maps
    std::map<std::string, std::shared_ptr<open_vault>, std::less<>> m_open;
    std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> m_path_locks;
};

} // namespace vexlorin::vault
