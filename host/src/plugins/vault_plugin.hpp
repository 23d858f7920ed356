#pragma once
// The encrypted vault plugin (`vault`), registered by the setup hook once the
// app-local data directory exists.

#include "plugin.hpp"
#include "vault/vault_store.hpp"

#include <memory>

namespace vexlorin::plugins {

std::unique_ptr<plugin> make_vault(vault::vault_settings settings);

} // namespace vexlorin::plugins
