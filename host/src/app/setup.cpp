#include "setup.hpp"

#include "dirs.hpp"

#include <filesystem>

namespace vexlorin {

result<void> setup_app(application& app) {
    const auto dir = dirs::app_local_data(app.context().config.identifier);
    if (dir.empty()) return fail("unable to resolve the app-local data directory");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(dir.string() + ": " + ec.message());
    return {};
}

} // namespace vexlorin
