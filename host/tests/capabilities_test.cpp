/*
 * Tests the capability set that build_capabilities returns and the check_plugin_call decision
 * built on it. In these cases a call is allowed only when its key has a grant whose window glob
 * matches, the page was served locally, and no denial matches. The returned access points at the
 * command scopes of the applying grants and at the plugin's global scope, if it has one.
 * label_matches is the glob matching that grants and denials apply to window labels.
 */
#include "capabilities.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace vexlorin::manifest;

TEST(Capabilities, GrantsTheTableToTheMainWindowOnly) {
    const auto set = build_capabilities();
    // 143 is the number of granted plugin command keys; adding or removing a permission changes
    // it.
    EXPECT_EQ(set.grants.size(), 143u);
    EXPECT_TRUE(set.denied.empty());
    // Each grant names only the main window, no webviews, and the local context, so no other
    // window or remote page is granted anything.
    for (const auto& [key, grants] : set.grants) {
        ASSERT_FALSE(grants.empty()) << key;
        for (const auto& g : grants) {
            EXPECT_EQ(g.windows, std::vector<std::string>{"main"}) << key;
            EXPECT_TRUE(g.webviews.empty()) << key;
            EXPECT_EQ(g.context, execution_context::local) << key;
        }
    }
}

TEST(Capabilities, ChecksCallsByKeyWindowAndOrigin) {
    const auto set = build_capabilities();
    struct Case {
        const char* key;
        const char* window;
        bool local;
        bool allowed;
    };
    // Keys outside the table, such as os hostname or write_text_file, are refused even from main;
    // main2 shows labels match exactly, not by prefix; a bare plugin name and commands without the
    // plugin: prefix are never plugin keys.
    const Case cases[] = {
        {"plugin:window|set_decorations", "main", true, true},
        {"plugin:fs|write_file", "main", true, true},
        {"plugin:vault|destroy", "main", true, true},
        {"plugin:vault|remove_store_record", "main", true, true},
        {"plugin:http|fetch", "main", true, true},
        {"plugin:http|upload_file", "main", true, true},
        {"plugin:http|upload_file_record", "main", true, true},
        {"plugin:http|upload_file", "main", false, false},
        {"plugin:http|keep_files", "main", true, true},
        {"plugin:http|release_files", "main", true, true},
        {"plugin:http|release_files", "main", false, false},
        {"plugin:os|hostname", "main", true, false},
        {"plugin:window|set_title", "main", true, false},
        {"plugin:fs|write_text_file", "main", true, false},
        {"plugin:fs|write_file", "main", false, false}, // a page the host did not serve
        {"plugin:app|version", "main", false, false},
        {"plugin:fs|write_file", "other", true, false}, // another window
        {"plugin:fs|write_file", "main2", true, false},
        {"get_vault_password", "main", true, false}, // own commands are not plugin keys
        {"plugin:fs", "main", true, false},
    };
    for (const auto& c : cases) {
        // The same label is passed in both label positions.
        EXPECT_EQ(check_plugin_call(set, c.key, c.window, c.window, c.local).has_value(), c.allowed)
            << c.key << " from " << c.window << (c.local ? " (local)" : " (remote)");
    }
}

TEST(Capabilities, ScopesOfTheApplyingGrants) {
    const auto set = build_capabilities();
    struct Case {
        const char* key;
        std::size_t command_scopes;
        bool global;
        const char* first_allow; // of the first command scope
    };
    // command_scopes counts the scopes of the applying grants that have one, so
    // read_text_file_lines_next has two; global is set where the plugin has a global scope, as fs
    // and opener do and http and window do not.
    const Case cases[] = {
        {"plugin:http|fetch", 1, false, "https://**"},
        {"plugin:http|fetch_read_body", 1, false, "https://**"},
        {"plugin:http|upload_file", 1, false, "https://**"},
        {"plugin:http|upload_file_record", 0, false, nullptr},
        {"plugin:http|keep_files", 0, false, nullptr},
        {"plugin:fs|read_file", 1, true, "$DOWNLOAD/**"},
        {"plugin:fs|read_text_file_lines_next", 2, true, "$DOWNLOAD/**"},
        {"plugin:fs|exists", 1, true, "$DOWNLOAD/**"}, // its second grant has no scope
        {"plugin:fs|write_file", 0, true, nullptr},
        {"plugin:fs|remove", 0, true, nullptr},
        {"plugin:opener|open_url", 0, true, nullptr},
        {"plugin:window|close", 0, false, nullptr},
    };
    for (const auto& c : cases) {
        auto access = check_plugin_call(set, c.key, "main", "main", true);
        ASSERT_TRUE(access) << c.key;
        EXPECT_EQ(access->command_scopes.size(), c.command_scopes) << c.key;
        EXPECT_EQ(access->global_scope != nullptr, c.global) << c.key;
        if (c.first_allow) {
            ASSERT_FALSE(access->command_scopes.empty());
            // at(0) throws when the first scope has no allow entries, so the case fails instead of
            // reading past the end.
            EXPECT_EQ(access->command_scopes[0]->allow.at(0).pattern, c.first_allow) << c.key;
        }
    }
    // Each scoped grant has a scope of its own.
    std::set<const command_scope*> distinct;
    // Three distinct pointers show each scoped grant has its own scope object rather than one
    // shared instance.
    for (const auto* key : {"plugin:http|fetch", "plugin:http|fetch_send", "plugin:fs|read_dir"}) {
        distinct.insert(check_plugin_call(set, key, "main", "main", true)->command_scopes.at(0));
    }
    EXPECT_EQ(distinct.size(), 3u);

    // at() fails the test if fs or opener has no global scope; the counts pin the length of each
    // allow and deny list.
    const auto& fs = set.global_scopes.at("fs");
    EXPECT_EQ(fs.allow.size(), 13u);
    EXPECT_EQ(fs.deny.size(), 11u);
    const auto& opener = set.global_scopes.at("opener");
    EXPECT_EQ(opener.allow.size(), 4u);
    EXPECT_TRUE(opener.deny.empty());
}

TEST(Capabilities, DenialsWinOverGrants) {
    auto set = build_capabilities();
    // A default command_grant with only a window glob is enough to deny: ma* matches main, so the
    // denial overrides the granted write_file, while read_file, with no denial, still passes.
    command_grant deny;
    deny.windows = {"ma*"};
    set.denied["plugin:fs|write_file"] = {deny};
    EXPECT_FALSE(check_plugin_call(set, "plugin:fs|write_file", "main", "main", true));
    EXPECT_TRUE(check_plugin_call(set, "plugin:fs|read_file", "main", "main", true));
}

TEST(Capabilities, LabelGlobs) {
    struct Case {
        const char* pattern;
        const char* label;
        bool match;
    };
    // ? matches exactly one character, * matches a run of them but ma*n still needs the final n,
    // and an empty pattern matches only an empty label.
    const Case cases[] = {{"main", "main", true}, {"main", "mainx", false}, {"*", "anything", true},
                          {"m?in", "main", true}, {"ma*n", "maxxn", true},  {"ma*n", "maxx", false},
                          {"", "", true},         {"", "main", false}};
    for (const auto& c : cases) EXPECT_EQ(label_matches(c.pattern, c.label), c.match) << c.pattern << " ~ " << c.label;
}
