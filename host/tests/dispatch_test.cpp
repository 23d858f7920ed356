/*
 * Tests route_call, which sends each invoke_request to its handler. Plugin keys are checked
 * against the capability set and handed, with the applying scopes, to the command the named plugin
 * registered. Other commands go to the host's own command function, and only for locally served
 * pages. Refusals reply with not_allowed, missing plugins or commands with unknown_command, and
 * every reply lands in a reply_box the tests wait on. A handler that throws still produces a
 * rejected reply carrying the exception's message.
 */
#include "framework/dispatch.hpp"
#include "reply_box.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace vexlorin;
using vexlorin::testing::reply_box;
using vexlorin::testing::wait;

namespace {

// Plugin double that counts calls and records its scopes as one number: the count of command
// scopes plus 100 when a global scope is present.
class fake_plugin : public plugin {
public:
    explicit fake_plugin(std::string name) : m_name(std::move(name)) {}
    std::string_view name() const override { return m_name; }
    void command(std::string n) {
        // The handler captures this, so the plugin must outlive any routed call; routed keeps
        // plugins in unique_ptrs, so their addresses stay stable as more are added.
        add_command(std::move(n), [this](invoke_request&& r, invoke_responder reply) {
            ++calls;
            scopes_seen = r.scopes.command_scopes.size() + (r.scopes.global_scope ? 100 : 0);
            reply.resolve("ran " + r.command);
        });
    }
    int calls = 0;
    std::size_t scopes_seen = 0;

private:
    std::string m_name;
};

// Wires a real capability set, the registered fake plugins and an own-command function into
// call_routes for each call.
struct routed {
    manifest::capability_set caps = manifest::build_capabilities();
    std::vector<std::unique_ptr<fake_plugin>> plugins;
    // Own commands answer only get_vault_password and reject anything else as unknown_command.
    command_fn own = [](invoke_request&& r, invoke_responder reply) {
        if (r.command == "get_vault_password") reply.resolve("pw");
        else reply.reject(fail(error_code::unknown_command, "Command " + r.command + " not found"));
    };

    fake_plugin& add(std::string name, std::initializer_list<const char*> commands) {
        plugins.push_back(std::make_unique<fake_plugin>(std::move(name)));
        for (auto* c : commands) plugins.back()->command(c);
        return *plugins.back();
    }

    std::shared_ptr<reply_box> call(const std::string& command, bool local = true, std::string window = "main") {
        call_routes routes;
        // routes holds raw pointers to caps and own, which live in this object, so it must stay
        // alive until the reply arrives.
        routes.capabilities = &caps;
        routes.find_plugin = [this](std::string_view n) -> plugin* {
            for (auto& p : plugins) {
                if (p->name() == n) return p.get();
            }
            return nullptr;
        };
        routes.own_commands = &own;
        invoke_request r;
        r.command = command;
        r.local = local;
        r.window_label = window;
        r.webview_label = window;
        auto box = std::make_shared<reply_box>();
        // invoke_responder shares ownership of the box, so the reply can be delivered after
        // route_call returns.
        route_call(routes, std::move(r), invoke_responder(box));
        return wait(box);
    }
};

} // namespace

TEST(Dispatch, GrantsDecideWhichPluginCommandsRun) {
    routed app;
    auto& window = app.add("window", {"set_decorations", "set_title"});
    auto& fs = app.add("fs", {"write_file", "write_text_file"});
    app.add("os", {"hostname", "platform"});
    // The vault registers later, like any other plugin.
    auto& vault = app.add("vault", {"destroy", "remove_store_record"});

    struct Case {
        const char* command;
        bool local;
        const char* window;
        bool ok;
        const char* text;
        error_code code = error_code::failed;
    };
    constexpr auto refused = error_code::not_allowed;
    constexpr auto unknown = error_code::unknown_command;
    // Successful replies are JSON text, so a resolved string keeps its quotes; each failing case
    // names its code, and failed is only the field's default.
    const Case cases[] = {
        {"plugin:window|set_decorations", true, "main", true, "\"ran plugin:window|set_decorations\""},
        {"plugin:fs|write_file", true, "main", true, "\"ran plugin:fs|write_file\""},
        {"plugin:vault|destroy", true, "main", true, "\"ran plugin:vault|destroy\""},
        {"plugin:vault|remove_store_record", true, "main", true, "\"ran plugin:vault|remove_store_record\""},
        {"plugin:os|hostname", true, "main", false, "Command plugin:os|hostname not allowed by ACL", refused},
        {"plugin:window|set_title", true, "main", false, "Command plugin:window|set_title not allowed by ACL", refused},
        {"plugin:fs|write_text_file", true, "main", false, "Command plugin:fs|write_text_file not allowed by ACL",
         refused},
        {"plugin:fs|write_file", false, "main", false, "Command plugin:fs|write_file not allowed by ACL", refused},
        {"plugin:window|set_decorations", true, "other", false,
         "Command plugin:window|set_decorations not allowed by ACL", refused},
        // Granted, but the plugin lacks the command or is not registered.
        {"plugin:fs|mkdir", true, "main", false, "Command plugin:fs|mkdir not found", unknown},
        {"plugin:tray|new", true, "main", false, "Command plugin:tray|new not found", unknown},
        // Own commands need no grant, but only host-served pages reach them.
        {"get_vault_password", true, "main", true, "\"pw\""},
        {"get_vault_password", false, "main", false, "Command get_vault_password not found", unknown},
        {"no_such_command", true, "main", false, "Command no_such_command not found", unknown},
    };
    for (const auto& c : cases) {
        auto r = app.call(c.command, c.local, c.window);
        ASSERT_TRUE(r->done) << c.command;
        EXPECT_EQ(r->ok, c.ok) << c.command;
        EXPECT_EQ(r->text, c.text) << c.command;
        // The page tells refused and unknown commands apart by the code.
        if (!c.ok) {
            EXPECT_EQ(r->code, c.code) << c.command;
        }
    }
    // Refused calls never reached the plugins.
    EXPECT_EQ(window.calls, 1);
    EXPECT_EQ(fs.calls, 1);
    EXPECT_EQ(vault.calls, 2);
}

TEST(Dispatch, PluginsReceiveTheScopesOfTheirGrants) {
    routed app;
    auto& fs = app.add("fs", {"exists", "write_file"});
    auto& http = app.add("http", {"fetch"});
    app.call("plugin:fs|exists");
    // fs exists has one command scope from its first grant plus the fs global scope, giving 1 +
    // 100; write_file has no command scope but still the global one, 0 + 100; http fetch has one
    // command scope and no global scope, giving 1.
    EXPECT_EQ(fs.scopes_seen, 101u); // one command scope and the global scope
    app.call("plugin:fs|write_file");
    EXPECT_EQ(fs.scopes_seen, 100u);
    app.call("plugin:http|fetch");
    EXPECT_EQ(http.scopes_seen, 1u);
}

TEST(Dispatch, AThrowingCommandStillAnswers) {
    // A plugin named path whose join command throws; the reply must still be settled, rejected
    // with the exception's message.
    struct thrower : plugin {
        thrower() {
            add_command("join", [](invoke_request&&, invoke_responder) { throw std::runtime_error("boom"); });
        }
        std::string_view name() const override { return "path"; }
    } path;
    const auto caps = manifest::build_capabilities();
    call_routes routes;
    routes.capabilities = &caps;
    // Every plugin name resolves to the same thrower, so only the grant check stands between the
    // call and the throwing handler.
    routes.find_plugin = [&path](std::string_view) -> plugin* { return &path; };
    invoke_request r;
    r.command = "plugin:path|join";
    r.local = true;
    auto box = std::make_shared<reply_box>();
    route_call(routes, std::move(r), invoke_responder(box));
    wait(box);
    EXPECT_TRUE(box->done);
    EXPECT_FALSE(box->ok);
    EXPECT_EQ(box->text, "boom");
}

TEST(Dispatch, AFailedResultReachesTheReplyWithItsCode) {
    auto box = std::make_shared<reply_box>();
    // settle with a failed result rejects with that result's message and code.
    invoke_responder(box).settle(fail(error_code::not_allowed, "forbidden path: /etc"));
    wait(box);
    ASSERT_TRUE(box->done);
    EXPECT_FALSE(box->ok);
    EXPECT_EQ(box->text, "forbidden path: /etc");
    EXPECT_EQ(box->code, error_code::not_allowed);

    auto plain = std::make_shared<reply_box>();
    // reject with a plain string gives error_code::failed.
    invoke_responder(plain).reject("disk full");
    wait(plain);
    EXPECT_EQ(plain->text, "disk full");
    EXPECT_EQ(plain->code, error_code::failed);
}
