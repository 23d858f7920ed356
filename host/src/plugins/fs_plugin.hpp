#pragma once
// The file-system plugin's list of paths picked in dialogs, for the dialog
// plugin that fills it.

#include "plugin.hpp"
#include "scopes.hpp"

namespace vexlorin::plugins {

class fs_picks {
public:
    virtual ~fs_picks() = default;
    virtual picked_paths& picked() = 0;
};

} // namespace vexlorin::plugins
