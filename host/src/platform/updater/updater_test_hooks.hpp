#pragma once
// Overrides of the updater's compiled settings that only the test
// executables set (before the host starts); the product never does. Empty
// fields keep the compiled value.

#include <string>

namespace vexlorin::updater {

struct updater_test_hooks {
    std::string endpoint;
    std::string pubkey;         // base64 of a minisign public-key file
    std::string install_target; // the file an installed update replaces
};

void set_updater_test_hooks(updater_test_hooks hooks);
const updater_test_hooks& current_updater_test_hooks();

} // namespace vexlorin::updater
