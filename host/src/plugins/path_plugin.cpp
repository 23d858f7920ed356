/*
 * Gives the page the program's and the user's named directories, plus path arithmetic. The named
 * directories come from path variables built in initialize from the app identifier, so
 * resolve_directory relies on initialize having run. The other commands work lexically on the
 * strings given, without touching the file system. The one exception is resolve, which starts from
 * the current directory. Results lose trailing slashes through text_of.
 */
#include "framework/application.hpp"
#include "framework/call_args.hpp"
#include "plugins/core_plugins.hpp"
#include "plugins/directories.hpp"

namespace vexlorin::plugins {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& p) {
    auto s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// Gives nothing when the value is not an array or any element is not a string. An empty array
// gives an empty list.
std::optional<std::vector<std::string>> string_list(const nlohmann::json& v) {
    if (!v.is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : v) {
        if (!e.is_string()) return std::nullopt;
        out.push_back(e.get<std::string>());
    }
    return out;
}

// Directories of the program and the user, and plain path arithmetic.
class path_plugin final : public plugin {
public:
    path_plugin() {
        add_command("resolve_directory", [this](invoke_request&& r, invoke_responder reply) {
            auto name = string_arg(r.args, "directory");
            if (!name) return reply.reject("missing directory");
            auto dir = named_directory(*name, m_vars);
            if (!dir) return reply.reject("unknown directory: " + *name);
            // An absolute sub path replaces the directory, as operator/= does: "/etc" gives "/etc"
            // whatever the directory.
            if (auto sub = string_arg(r.args, "path"); sub && !sub->empty()) *dir /= *sub;
            reply.resolve(text_of(dir->lexically_normal()));
        });
        add_command("basename", [](invoke_request&& r, invoke_responder reply) {
            auto path = string_arg(r.args, "path");
            if (!path) return reply.reject("missing path");
            // Slashes are trimmed first because filename() of "a/b/" is empty, so "a/b/" gives
            // "b".
            auto name = fs::path(text_of(fs::path(*path))).filename().string();
            if (auto ext = string_arg(r.args, "ext");
                ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext)) {
                name.resize(name.size() - ext->size());
            }
            reply.resolve(name);
        });
        add_command("dirname", [](invoke_request&& r, invoke_responder reply) {
            auto path = string_arg(r.args, "path");
            if (!path) return reply.reject("missing path");
            // "/a/b/" gives "/a", and a bare "file" gives "" because its parent path is empty.
            reply.resolve(text_of(fs::path(text_of(fs::path(*path))).parent_path()));
        });
        add_command("extname", [](invoke_request&& r, invoke_responder reply) {
            auto path = string_arg(r.args, "path");
            if (!path) return reply.reject("missing path");
            auto ext = fs::path(*path).extension().string();
            // The leading dot is dropped: "a.tar.gz" gives "gz". A name like ".bashrc" has no
            // extension and gives "".
            reply.resolve(ext.empty() ? ext : ext.substr(1));
        });
        add_command("is_absolute", [](invoke_request&& r, invoke_responder reply) {
            auto path = string_arg(r.args, "path");
            if (!path) return reply.reject("missing path");
            reply.resolve(fs::path(*path).is_absolute());
        });
        add_command("normalize", [](invoke_request&& r, invoke_responder reply) {
            auto path = string_arg(r.args, "path");
            if (!path) return reply.reject("missing path");
            // An empty path normalizes to an empty one, so it is answered "." instead.
            reply.resolve(path->empty() ? std::string(".") : text_of(fs::path(*path).lexically_normal()));
        });
        add_command("join", [](invoke_request&& r, invoke_responder reply) {
            auto parts = string_list(arg(r, "paths"));
            if (!parts) return reply.reject("missing paths");
            fs::path out;
            for (const auto& p : *parts) out /= p;
            // An empty list, or one of empty strings only, gives ".".
            reply.resolve(out.empty() ? std::string(".") : text_of(out.lexically_normal()));
        });
        add_command("resolve", [](invoke_request&& r, invoke_responder reply) {
            auto parts = string_list(arg(r, "paths"));
            if (!parts) return reply.reject("missing paths");
            std::error_code ec;
            // If the current directory cannot be read, ec is set and out starts empty, so relative
            // parts stay relative.
            fs::path out = fs::current_path(ec);
            for (const auto& p : *parts) out /= p;
            reply.resolve(text_of(out.lexically_normal()));
        });
    }
    std::string_view name() const override { return "path"; }
    result<void> initialize(application& app) override {
        m_vars = path_variables_for(app.context().config.identifier);
        return {};
    }

private:
    path_variables m_vars;
};

} // namespace

std::unique_ptr<plugin> make_path() { return std::make_unique<path_plugin>(); }

} // namespace vexlorin::plugins
