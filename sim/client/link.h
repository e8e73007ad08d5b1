// Internal to the client: the process's one link to the service of its
// world, kept by the common part (connection.cpp), made by a transport of
// the platform (connection_posix.cpp: a Unix socket, the service started
// when none answers; connection_win32.cpp: TCP on 127.0.0.1 with a token).
#pragma once

#include "wire/protocol.h"
#include "wire/ready_wait.h"

#include <rsmsim/platform.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace rsmsim::client {

enum class Where { Undecided, Local, Remote };

#ifdef _WIN32
inline constexpr wire::Socket kNoSocket = ~static_cast<wire::Socket>(0); // INVALID_SOCKET
#else
inline constexpr wire::Socket kNoSocket = -1;
#endif

// A session this process opened, as it opened it, so that it can be opened
// again when the connection is made anew: the caller keeps its handle, and
// the requests carry the one the service gave the session this time.
struct KeptSession {
    HANDLE service = nullptr;
    std::optional<std::string> application;
    DWORD options = 0;
};

struct Link {
    std::mutex lock;
    Where where = Where::Undecided;
    std::string world;
    wire::Socket fd = kNoSocket;
    // Who this process is to the service (wire::kClientIdBytes random
    // bytes), and the number of its last request.
    std::string clientId;
    std::uint64_t sequence = 0;
    std::map<std::uintptr_t, KeptSession> sessions; // by the caller's handle
    bool sessionsOpened = true;                     // on the connection fd
    std::string lastSaid;                           // the last reason put on stderr
    wire::ReadyWait answers;                        // how the answers are waited for
};

// The process's link; the first use lets the transport watch it
// (watchLink).
Link& link();

// Decides, once, from RSMSIM_WORLD where the world lives (needs the lock).
void decide(Link& l);

// Closes the link's connection, if any (needs the lock).
void disconnect(Link& l);

// How long a service may stay silent before a request is given up:
// RSMSIM_TIMEOUT_SECONDS, 30 by default.
unsigned silenceLimitMs();

// A new id for this process (after a fork too).
std::string newClientId();

// ---- what each transport provides ----

// Called once, when the link is first used.
void watchLink(Link& l);

// A connection to the world's service, the handshake done; kNoSocket with
// error set when there is none.
wire::Socket connectService(const std::string& world, std::string& error);

void closeSocket(wire::Socket fd);

} // namespace rsmsim::client
