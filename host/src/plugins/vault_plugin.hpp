#pragma once
// The encrypted vault plugin (`vault`), registered by the setup hook once the
// app-local data directory exists.

#include "framework/plugin.hpp"
#include "platform/vault/vault_store.hpp"

#include <memory>

namespace vexlorin::plugins {

std::unique_ptr<plugin> make_vault(vault::vault_settings settings);

} // namespace vexlorin::plugins
