#pragma once
// The environment the process was started with. The host tunes its own
// settings (the allocator's arenas, the script engine's memory figure, the
// updater's certificate locations) through its environment, which the web
// engine's processes inherit; programs it starts for the user (a browser or
// mail program for a link, the program itself after an update) get the
// environment as it was at start instead.

#include <chrono>
#include <string>
#include <string_view>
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

// The time the session bus has at start to answer the host's greeting.
inline constexpr std::chrono::milliseconds k_session_bus_limit{5000};

// Stands for the session bus in the environment once the bus is given up:
// an address that names no bus, so that GLib, the toolkit, the web engine
// and the accessibility bridge fail at once instead of waiting for one.
inline constexpr std::string_view k_no_session_bus = "disabled:";

// How the bus at an address met the host's greeting.
enum class session_bus_state {
    answered, // took the connection and answered
    refused,  // no bus there, or it turned the connection down: every use fails at once
    silent,   // no answer within the limit
};

// Connects to the bus at `address` and greets it, waiting at most `limit`
// whatever the bus does: a bus that takes the connection and stays silent is
// given up at the limit (the attempt is cancelled; should it not end at
// once, it is left to end on its own thread). The threads it starts hold the termination signals, so that a
// signal during the wait reaches the calling thread.
session_bus_state check_session_bus(const std::string& address, std::chrono::milliseconds limit);

// Without a session bus in the environment (ssh -X, a bare X session) GLib
// starts one for the display the first time a library asks for it, and that
// bus starts the accessibility bus and its registry. They are the session's
// programs, not the host's: the bus is asked for here, before the host holds
// its signals or sets anything for itself, so that they get the environment
// and the signals the process was started with, and its address is kept in
// the environment, so that neither the host's libraries nor its web engine's
// processes start another. Nothing changes when none can be found.
//
// The bus, given or started, must then answer within `limit`. One that stays
// silent (a bus daemon that hangs takes connections but never answers them) is
// treated as absent for the rest of the run: the environment names no bus
// (k_no_session_bus), for the host and its web engine's processes alike, so
// that nothing waits for it: no keyring then, as without a bus. Programs
// started for the user still get the start environment. The termination
// signals keep their start dispositions meanwhile and end the process during
// the wait. Called once, first thing in the process, before any thread starts.
void settle_session_bus(std::chrono::milliseconds limit = k_session_bus_limit);

} // namespace vexlorin
