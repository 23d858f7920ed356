#pragma once
// The XDG directories the host uses, resolved the same way everywhere.

#include <filesystem>
#include <string_view>
#include <system_error>

namespace vexlorin::dirs {

// $XDG_*_HOME when it is an absolute path, else the conventional place under
// $HOME; nothing when neither is usable.
std::filesystem::path data_home();
std::filesystem::path config_home();
std::filesystem::path cache_home();

// The app-local directories: the XDG base joined with the identifier.
std::filesystem::path app_local_data(std::string_view identifier);
std::filesystem::path app_config(std::string_view identifier);
std::filesystem::path app_cache(std::string_view identifier);

// Where the web view keeps its storage (local storage, IndexedDB, caches,
// cookies, HSTS list): a directory of its own inside the app-local data
// directory, so that it can be kept from the page as a whole.
inline constexpr std::string_view k_web_view_storage = "webview";
std::filesystem::path web_view_storage(std::string_view identifier);

// Moves the web view's storage of earlier versions, kept loose in the
// app-local data directory, into its own directory; nothing when that
// directory exists already. Best effort: what cannot be moved stays.
void move_loose_web_view_storage(const std::filesystem::path& data_dir, const std::filesystem::path& storage);

// Makes `dir` one of the program's own directories, for this user alone
// whatever the process umask (which stays the user's, for the files saved
// for them and the programs started for them): missing parents are created
// 0700, as the XDG base directories ask, and `dir` itself gets 0700 and,
// where the file system keeps ACLs, a default ACL that grants nothing to
// group and others, so that what anyone creates inside it later (the web
// engine's databases and caches among it) is the user's alone too: files
// 0600, directories 0700. Existing parents keep their permissions.
std::error_code make_private_directory(const std::filesystem::path& dir);

// Takes group and other access from `dir` and everything below it (symbolic
// links are neither followed nor changed): files and directories written by
// earlier versions under a looser umask.
void restrict_to_owner(const std::filesystem::path& dir);

} // namespace vexlorin::dirs
