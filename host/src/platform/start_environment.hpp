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

// SIGTERM, SIGINT and SIGHUP (a shutdown or logout sends them to every
// process of the session, a terminal to its whole process group) are held
// pending in the host's threads and, through the inherited signal mask, in
// the web engine's processes, which would otherwise end before the page has
// run its steps before closing; they end with the host. The host takes the
// signals through its handler or termination_signal_fd. The desktop's
// launcher starts the programs for links without them held. Called once,
// first thing in the process, before any thread starts.
void hold_termination_signals();
// A descriptor that becomes readable when one of those signals is pending
// for the process (signalfd); -1 when hold_termination_signals was never
// called or failed.
int termination_signal_fd();
// Sets the calling thread's signal mask back to the one the process was
// started with: before the program starts itself again.
void restore_start_signal_mask();

} // namespace vexlorin
