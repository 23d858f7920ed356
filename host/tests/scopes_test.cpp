/*
 * Tests how paths and URLs are admitted per capability. fs_scope decides on each call whether a
 * path lies in an allowed directory tree and outside the app's denied stores and own files, or was
 * picked in a dialog. usable_user_dir, path_pattern_matches and expand_path_pattern cover how
 * directory patterns are formed and matched, and url_allowed and mailto_refused judge URLs. The
 * FsScope fixture builds a fresh temporary tree for each test, with links that lead out of the
 * trees and into denied storage. Each fs_scope shares its picked_paths object with the test, so
 * picks added after the scope is built still count.
 */
#include "framework/fs_scope.hpp"
#include "framework/url_scope.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <unistd.h>

using namespace vexlorin;
namespace fs = std::filesystem;

namespace {

// Takes the access that the built capability set grants for the command key, checked with the
// fixed arguments every test here uses; if the call is refused, the test is marked failed and a
// default plugin_access comes back so the test can go on.
manifest::plugin_access access_for(const manifest::capability_set& set, const char* key) {
    auto a = manifest::check_plugin_call(set, key, "main", "main", true);
    EXPECT_TRUE(a) << key;
    return a ? *a : manifest::plugin_access{};
}

// Creates the parent directories first, since ofstream does not, then writes one byte so that the
// file exists.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

// A home with user directories, the app directories and a place outside them.
class FsScope : public ::testing::Test {
protected:
    // Every directory the scope consults lies under one mkdtemp root, so each test starts on a
    // fresh tree that TearDown removes whole; app_data and app_local_data are the same directory,
    // and the log directory lies inside it.
    void SetUp() override {
        char tmpl[] = "/tmp/vexlorin-scope-XXXXXX";
        root = mkdtemp(tmpl);
        vars.download = root / "home/Downloads";
        vars.document = root / "home/Documents";
        vars.desktop = root / "home/Desktop";
        vars.app_local_data = root / "data/com.vexlorin.desktop";
        vars.app_data = vars.app_local_data;
        vars.app_config = root / "config/com.vexlorin.desktop";
        vars.app_cache = root / "cache/com.vexlorin.desktop";
        vars.app_log = vars.app_local_data / "logs";
        // Only these directories are created; the cache, logs and webview directories stay absent,
        // so checks also run on paths that do not exist yet.
        for (const auto* d :
             {"home/Downloads", "home/Documents", "home/Desktop", "config/com.vexlorin.desktop",
              "data/com.vexlorin.desktop/localstorage", "data/com.vexlorin.desktop/storage", "outside"}) {
            fs::create_directories(root / d);
        }
        touch(vars.app_local_data / "vault.hold");
        touch(vars.app_local_data / "cookies");
        touch(root / "outside/secret.txt");
        // escape leads from inside the data tree to the outside directory, and ls leads from
        // Downloads into the denied localstorage; the cases below expect both to be judged by
        // their targets.
        fs::create_directory_symlink(root / "outside", vars.app_local_data / "escape");
        fs::create_directory_symlink(vars.app_local_data / "localstorage", vars.download / "ls");
    }
    void TearDown() override { fs::remove_all(root); }

    // The mkdtemp result; every other path in the fixture lies below it.
    fs::path root;
    path_variables vars;
    picked_paths picked;
    // Built for each test from the manifest; access_for draws each command's access from it.
    manifest::capability_set set = manifest::build_capabilities();
};

} // namespace

TEST_F(FsScope, AdmitsTheTreesAndRefusesTheRest) {
    fs_scope scope(vars, picked);
    const auto read = access_for(set, "plugin:fs|read_file");
    const auto remove = access_for(set, "plugin:fs|remove");
    const auto data = vars.app_local_data.string();
    const auto dl = vars.download.string();
    // Picks are added after the scope is built, as resolved absolute paths; the outside one is
    // admitted by the pick alone, while the cookies one stays refused because a denial outranks a
    // pick.
    picked.add(*resolve_path((root / "outside/picked.png").string()));
    picked.add(*resolve_path(data + "/cookies"));

    struct Case {
        const manifest::plugin_access* access;
        std::string path;
        bool admitted;
    };
    // Paths are normalised before they are matched: the doubled slashes and the dot in the fourth
    // case still reach Downloads/a.txt, while cases with '..' or a link are judged by where they
    // land.
    const Case cases[] = {
        {&read, dl + "/a.txt", true},
        {&read, vars.document.string() + "/sub/deep/x.pdf", true},
        {&read, dl, true},
        {&read, root.string() + "//home///Downloads/./a.txt", true},
        {&remove, data + "/vault.hold", true},
        {&remove, data, true},
        {&remove, data + "/logs/today.log", true},
        {&remove, vars.app_cache.string() + "/x", true},
        {&read, data + "/localstorage/file__0.localstorage", false},
        {&read, data + "/storage", false},
        {&read, data + "/storage/a/b/c", false},
        {&remove, data + "/cookies", false}, // picked, but denied
        {&read, data + "/hsts-storage.sqlite", false},
        {&read, dl + "/../../outside/secret.txt", false},     // ".." out of the tree
        {&read, data + "/escape/secret.txt", false},          // a link out of the tree
        {&read, dl + "/ls/file__0.localstorage", false},      // a link into denied storage
        {&read, root.string() + "/outside/picked.png", true}, // picked in a dialog
        {&read, root.string() + "/outside/other.png", false},
        {&read, "relative.txt", false},
        {&read, "", false},
    };
    for (const auto& c : cases) {
        // Removal cases are checked as fs_use::removal and all others as content; the empty base
        // means a relative path has nothing to resolve against and is refused.
        auto r = scope.check(*c.access, c.path, {}, c.access == &remove ? fs_use::removal : fs_use::content);
        EXPECT_EQ(r.ok(), c.admitted) << c.path;
        if (!r) {
            // Each refusal in the table quotes the path as given, not the resolved one, under
            // not_allowed.
            EXPECT_EQ(r.message(), "forbidden path: " + c.path);
            EXPECT_EQ(r.code(), error_code::not_allowed);
        }
    }
    // Relative paths are taken below a base directory.
    EXPECT_TRUE(scope.check(read, "notes/a.txt", vars.download));
    // On success check yields the normalised path; ls/.. is taken back to Downloads before the
    // link is followed, so the result is Downloads/a.txt and not a path inside the data tree.
    EXPECT_EQ(*scope.check(read, dl + "/ls/../a.txt"), fs::path(dl) / "a.txt");
}

TEST_F(FsScope, TheWebViewsStorageIsDeniedAsAWhole) {
    fs_scope scope(vars, picked);
    const auto data = vars.app_local_data.string();
    // A nested database path and one stored file are made inside the web view's directory, so
    // entries that exist and entries that do not are both checked.
    const auto storage = data + "/webview";
    fs::create_directories(storage + "/databases/indexeddb");
    touch(storage + "/cookies");
    // Picked in a dialog or not, nothing in the web view's directory is the page's.
    picked.add(*resolve_path(storage + "/cookies-journal"));
    const std::string paths[] = {
        storage,
        storage + "/cookies",
        storage + "/cookies-journal",
        storage + "/cookies-wal",
        storage + "/hsts-storage.sqlite-journal",
        storage + "/databases/indexeddb/v1/x.sqlite3",
        storage + "/any-name-the-engine-picks",
        // Where earlier versions kept the stores loose, with the engine's side files.
        data + "/cookies-journal",
        data + "/cookies-wal",
        data + "/hsts-storage.sqlite-journal",
    };
    // Every combination of these four commands, each path and both uses must be refused.
    for (const char* key : {"plugin:fs|read_file", "plugin:fs|write_file", "plugin:fs|remove", "plugin:fs|mkdir"}) {
        const auto access = access_for(set, key);
        for (const auto& path : paths) {
            for (const auto use : {fs_use::content, fs_use::removal}) {
                auto r = scope.check(access, path, {}, use);
                EXPECT_FALSE(r.ok()) << key << " " << path;
            }
        }
    }
    // A sibling whose name only begins with webview lies outside the denied directory and stays
    // writable, so the denial goes by path component and not by string prefix.
    EXPECT_TRUE(scope.check(access_for(set, "plugin:fs|write_file"), data + "/webview-notes.txt"));
}

TEST_F(FsScope, PicksAreSharedAcrossThreads) {
    fs_scope scope(vars, picked);
    const auto write = access_for(set, "plugin:fs|write_file");
    std::vector<std::thread> threads;
    // Eight threads each add fifty picks while checking a path that was never picked, so
    // picked_paths is read and written at once; afterwards the last pick of the last thread,
    // f7-49, must be admitted and the never-used index f8-0 refused.
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            for (int k = 0; k < 50; ++k) {
                picked.add(root / "outside" / ("f" + std::to_string(i) + "-" + std::to_string(k)));
                (void)scope.check(write, (root / "outside/x").string());
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_TRUE(scope.check(write, (root / "outside/f7-49").string()));
    EXPECT_FALSE(scope.check(write, (root / "outside/f8-0").string()));
}

TEST_F(FsScope, RecursiveRemovalMayNotReachDeniedStorage) {
    fs_scope scope(vars, picked);
    const auto remove = access_for(set, "plugin:fs|remove");
    // holds_denied tells whether a recursive removal of the directory would reach denied storage:
    // the data directory and its parent hold the stores, while logs holds none, and neither does
    // Downloads, even though its ls link points into localstorage.
    EXPECT_TRUE(scope.holds_denied(remove, vars.app_local_data));
    EXPECT_TRUE(scope.holds_denied(remove, root / "data"));
    EXPECT_FALSE(scope.holds_denied(remove, vars.app_local_data / "logs"));
    EXPECT_FALSE(scope.holds_denied(remove, vars.download));
}

TEST_F(FsScope, TheHostsOwnFilesAreRefused) {
    fs_scope scope(vars, picked);
    const auto data = vars.app_local_data.string();
    const auto cache = vars.app_cache.string();
    // Picked in a dialog does not help either.
    picked.add(*resolve_path(data + "/salt.txt"));
    struct Case {
        fs_use use;
        std::string path;
        bool admitted;
    };
    const Case cases[] = {
        // The vault snapshot: the page may ask whether it is there and remove
        // it (re-keying), never read or write it.
        {fs_use::presence, data + "/vault.hold", true},
        {fs_use::removal, data + "/vault.hold", true},
        {fs_use::removal, data + "/vault.hold.rekey", true},
        {fs_use::content, data + "/vault.hold", false},
        {fs_use::content, data + "/vault.hold.rekey", false},
        {fs_use::content, data + "//./vault.hold", false},
        {fs_use::content, data + "/logs/../vault.hold", false},
        // Their temporary files, the salt and the cookie jar: nothing at all.
        {fs_use::content, data + "/.vault.hold.tmp-a1b2c3", false},
        {fs_use::removal, data + "/.vault.hold.rekey.tmp-a1b2c3", false},
        {fs_use::content, data + "/salt.txt", false},
        {fs_use::removal, data + "/salt.txt", false},
        {fs_use::presence, data + "/salt.txt", false},
        {fs_use::content, data + "/.salt.txt.tmp-a1b2c3", false},
        {fs_use::content, cache + "/.cookies", false},
        {fs_use::removal, cache + "/.cookies", false},
        {fs_use::content, cache + "/.cookies~", false},
        // Other files beside them stay the page's.
        {fs_use::content, data + "/vault.hold.txt", true},
        {fs_use::content, data + "/logs/salt.txt", true},
        {fs_use::content, cache + "/cookies.txt", true},
        {fs_use::content, vars.download.string() + "/salt.txt", true},
    };
    const auto read = access_for(set, "plugin:fs|read_file");
    const auto write = access_for(set, "plugin:fs|write_file");
    const auto exists = access_for(set, "plugin:fs|exists");
    const auto remove = access_for(set, "plugin:fs|remove");
    for (const auto& c : cases) {
        // Each use is checked through the command that makes it: presence through exists, removal
        // through remove, and content through both read_file and write_file, so a content case
        // must give the same answer for reading and writing.
        const auto& accesses = c.use == fs_use::presence  ? std::vector{&exists}
                               : c.use == fs_use::removal ? std::vector{&remove}
                                                          : std::vector{&read, &write};
        for (const auto* access : accesses) {
            auto r = scope.check(*access, c.path, {}, c.use);
            EXPECT_EQ(r.ok(), c.admitted) << c.path;
        }
    }
    // A link to an own file is its target.
    touch(vars.app_local_data / "salt.txt");
    // The salt file is created just before this, so the link has a real target to resolve to.
    fs::create_symlink(vars.app_local_data / "salt.txt", vars.download / "salt-link");
    EXPECT_FALSE(scope.check(read, (vars.download / "salt-link").string()));
    // Removing the cache directory as a whole would take the cookie jar along.
    EXPECT_TRUE(scope.holds_denied(remove, vars.app_cache));
}

TEST(UserDirs, TheHomeDirectoryOrAParentOfItGrantsNothing) {
    char tmpl[] = "/tmp/vexlorin-userdirs-XXXXXX";
    const fs::path root = mkdtemp(tmpl);
    // home stands in for the user's home directory; the two links name it and its Desktop by other
    // paths.
    const fs::path home = root / "home/alice";
    fs::create_directories(home / "Desktop");
    fs::create_directory_symlink(home, root / "home-link");
    fs::create_directory_symlink(home / "Desktop", root / "desktop-link");
    struct Case {
        fs::path dir;
        bool usable;
    };
    const Case cases[] = {
        {home / "Desktop", true},
        {home / "Not-There-Yet", true},
        {root / "elsewhere", true},
        {root / "desktop-link", true},
        {home, false},                // XDG_DESKTOP_DIR="$HOME"
        {home.string() + "/", false}, // XDG_DESKTOP_DIR="$HOME/"
        {home / ".", false},
        {home / "Desktop/..", false},
        {root / "home-link", false}, // a link to the home directory
        {root / "home", false},      // a parent of it
        {"/", false},
        {"Desktop", false}, // relative
        {"", false},
    };
    // usable_user_dir returns the directory as given when it can be used and an empty path
    // otherwise; a directory that resolves, through links, '.' or '..', to the home directory or
    // one of its parents is refused, as are relative and empty ones.
    for (const auto& c : cases) {
        const auto got = usable_user_dir(c.dir, home);
        EXPECT_EQ(!got.empty(), c.usable) << c.dir;
        if (c.usable) {
            EXPECT_EQ(got, c.dir);
        }
    }
    // With the home directory named through a link, the same holds.
    EXPECT_TRUE(usable_user_dir(home, root / "home-link").empty());
    fs::remove_all(root);
}

TEST(PathPatterns, MatchComponentWise) {
    struct Case {
        const char* pattern;
        const char* path;
        bool match;
    };
    const Case cases[] = {
        {"/a/b/**", "/a/b", true},     {"/a/b/**", "/a/b/c/d", true},
        {"/a/b/**", "/a/bc", false},   {"/a/b", "/a/b", true},
        {"/a/b", "/a/b/c", false},     {"/a/*/c", "/a/x/c", true},
        {"/a/*/c", "/a/x/y/c", false}, {"/a/**/c", "/a/x/y/c", true},
        {"/a/b?", "/a/bc", true},      {"relative/**", "/relative/x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_pattern_matches(c.pattern, c.path), c.match) << c.pattern << " ~ " << c.path;
}

TEST(UrlScopes, HttpAdmitsExactlyHttps) {
    const auto set = manifest::build_capabilities();
    const auto fetch = access_for(set, "plugin:http|fetch");
    struct Case {
        const char* url;
        bool allowed;
    };
    // Only https with a host and no raw space passes; the scheme is compared without regard to
    // case, and an IP address with a port counts as a host.
    const Case cases[] = {
        {"https://matrix.example.org/_matrix/client/v3/sync?timeout=30000", true},
        {"HTTPS://Example.org/", true},
        {"https://127.0.0.1:8448/x", true},
        {"http://matrix.example.org/", false},
        {"data:text/plain,hello", false},
        {"file:///etc/passwd", false},
        {"ftp://example.org/", false},
        {"https://", false},
        {"https:no-host", false},
        {"https://example.org/a b", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(url_allowed(fetch, c.url), c.allowed) << c.url;
}

TEST(UrlScopes, OpenerAdmitsWebMailAndPhoneLinks) {
    const auto set = manifest::build_capabilities();
    const auto open = access_for(set, "plugin:opener|open_url");
    struct Case {
        const char* url;
        bool allowed;
    };
    // The opener admits http, https, mailto and tel, and refuses the other schemes here, the app's
    // own vexlorin scheme among them.
    const Case cases[] = {
        {"mailto:someone@example.org", true}, {"tel:+4912345", true},           {"http://example.org/", true},
        {"https://example.org/a?b#c", true},  {"file:///etc/passwd", false},    {"javascript:alert(1)", false},
        {"smb://host/share", false},          {"vexlorin://localhost/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(url_allowed(open, c.url), c.allowed) << c.url;
}

TEST_F(FsScope, PatternsAndCommandsNameTheSameDirectories) {
    using manifest::path_variable;
    // home and temp are set only here, so that every variable in the loop has a directory.
    vars.home = root / "home";
    vars.temp = root / "tmp";
    // Each variable's name with a leading $ must map back to it, and a pattern built from it must
    // expand to that variable's directory joined with the rest.
    for (auto v : {path_variable::download, path_variable::document, path_variable::desktop, path_variable::app_data,
                   path_variable::app_local_data, path_variable::app_config, path_variable::app_cache,
                   path_variable::app_log, path_variable::home, path_variable::temp}) {
        const auto name = std::string(manifest::path_variable_name(v));
        EXPECT_EQ(manifest::find_path_variable("$" + name), v) << name;
        EXPECT_EQ(expand_path_pattern(manifest::path_pattern(v, "a/b"), vars), vars.directory(v) / "a/b") << name;
    }
    // Patterns write the variable in upper case after a $, yet lookup also takes the bare
    // lower-case name; an unknown name finds nothing, and a pattern built on it expands to an
    // empty path.
    EXPECT_EQ(manifest::path_pattern(path_variable::app_local_data, "**"), "$APPLOCALDATA/**");
    EXPECT_EQ(manifest::find_path_variable("applocaldata"), path_variable::app_local_data);
    EXPECT_FALSE(manifest::find_path_variable("Nowhere"));
    EXPECT_TRUE(expand_path_pattern("$NOWHERE/**", vars).empty());
}

// The page checks mail links by the same table (testing/fixtures).
TEST(UrlScopes, MailLinksCarryOnlyMessageFields) {
    // The table holds groups, each with a note and cases of [url, refused] pairs; SCOPED_TRACE
    // tags each failure with its group's note.
    std::ifstream in(VEXLORIN_FIXTURES_DIR "/mail-links.json");
    ASSERT_TRUE(in) << "the table of mail links is missing";
    const auto table = nlohmann::json::parse(in);
    // An empty table would pass without checking anything, so at least one group is required.
    ASSERT_FALSE(table.at("groups").empty());
    for (const auto& group : table.at("groups")) {
        SCOPED_TRACE(group.at("note").get<std::string>());
        for (const auto& c : group.at("cases")) {
            const auto url = c.at(0).get<std::string>();
            EXPECT_EQ(mailto_refused(url), c.at(1).get<bool>()) << url;
        }
    }
}
