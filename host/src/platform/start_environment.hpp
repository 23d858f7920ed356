#pragma once
// The environment the process was started with. The host tunes its own
// settings (the allocator's arenas, the script engine's memory figure, the
// updater's certificate locations) through its environment, which the web
// engine's processes inherit; programs it starts for the user (a browser or
// mail program for a link, the program itself after an update) get the
// environment as it was at start instead.

#include <string>
#include <vector>

namespace vexlorin {

// Takes a copy of the environment. Called once, first thing in the process,
// before any thread starts or any variable is set; later calls change
// nothing.
void note_start_environment();

// "NAME=value" entries in their original order; the current environment when
// note_start_environment was never called.
std::vector<std::string> start_environment();

// The same as a null-terminated array for exec: pointers into `entries`.
std::vector<char*> environment_array(std::vector<std::string>& entries);

// Without a session bus in the environment (ssh -X, a bare X session) GLib
// starts one for the display the first time a library asks for it, and that
// bus starts the accessibility bus and its registry. They are the session's
// programs, not the host's: the bus is asked for here, before the host holds
// its signals or sets anything for itself, so that they get the environment
// and the signals the process was started with, and its address is kept in
// the environment, so that neither the host's libraries nor its web engine's
// processes start another. Nothing changes when the environment names a bus
// or none can be found. Called once, first thing in the process, before any
// thread starts.
void settle_session_bus();

} // namespace vexlorin
