// Where this process's stand-in keeps its world.  By default the world
// lives in the process.  When RSMSIM_WORLD names a world database (any name
// that does not end in ".json"), or useWorld is called, every RSM operation
// and the control calls that build, inspect or fault the world go to the
// service that owns that world (rsmsimd), started when none runs; the
// kernel services stay in the process.
#pragma once

#include <rsmsim/control.h>

#include <string>

namespace rsmsim {

#ifndef _WIN32
// Points the stand-in at the world in the database file path and connects
// to its service, starting it when none runs.  False, with error saying
// why, when no service could be reached.
RSMSIM_CONTROL_API bool useWorld(const std::string& path, std::string& error);

// Keeps the world in this process whatever RSMSIM_WORLD says (the service
// itself, and tools that build a world before they store it).
RSMSIM_CONTROL_API void useLocalWorld();

// Asks the service of the world at path, which runs, for its operator's
// console in a browser, started now if it is not yet, and hands back its
// address with the token that admits a browser.
RSMSIM_CONTROL_API bool openWorldConsole(const std::string& path, std::string& address, std::string& error);

// The world database that calls go to; empty when the world is local.
RSMSIM_CONTROL_API std::string worldInUse();

// Asks the service of the world at path, if one runs, to end, and waits
// until it has.  True when none runs any more.
RSMSIM_CONTROL_API bool stopWorldService(const std::string& path, std::string& error);

// What the service of a world is doing, as it says itself.
struct ServiceStatus {
    unsigned pid = 0;
    std::string world;
    std::string socket;
    unsigned tcpPort = 0; // 0: not on TCP
    unsigned long long uptimeSeconds = 0;
    unsigned connections = 0; // past their handshake
    unsigned sessions = 0;
    long idleSecondsLeft = -1; // -1: it does not end for idleness
    // The operator's console, "http://127.0.0.1:PORT/", without the token
    // that admits a browser (openWorldConsole hands that out); empty when
    // the service serves none.
    std::string console;
};

// Asks the service of the world at path, if one runs (none is started).
// False, with error saying why, when none answers.
RSMSIM_CONTROL_API bool worldServiceStatus(const std::string& path, ServiceStatus& status, std::string& error);

// Asks the running service of the world at path to serve on TCP as well
// (if it does not yet); its port through port.  False with error saying
// why it cannot, or that none runs.
RSMSIM_CONTROL_API bool serveWorldOnTcp(const std::string& path, unsigned& port, std::string& error);
#endif

// The result of an RSM operation whose world's service could not be
// reached or went away (RPC_S_SERVER_UNAVAILABLE).
inline constexpr DWORD kServiceUnavailable = 1722;

} // namespace rsmsim
