/*
 * Holds the test overrides in one process-wide value; set replaces it and current returns it by
 * reference.
 */
#include "platform/updater/updater_test_hooks.hpp"

namespace vexlorin::updater {
namespace {

updater_test_hooks g_hooks;

} // namespace

void set_updater_test_hooks(updater_test_hooks hooks) { g_hooks = std::move(hooks); }
const updater_test_hooks& current_updater_test_hooks() { return g_hooks; }

} // namespace vexlorin::updater
