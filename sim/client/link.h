// Internal to the client: the process's one link to the service of its
// world, kept by the common part (connection.cpp), made by a transport of
// the platform (connection_posix.cpp: a Unix socket, the service started
// when none answers; connection_win32.cpp: TCP on 127.0.0.1 with a token).
#pragma once

#include "wire/protocol.h"

#include <mutex>
#include <string>

namespace rsmsim::client {

enum class Where { Undecided, Local, Remote };

#ifdef _WIN32
inline constexpr wire::Socket kNoSocket = ~static_cast<wire::Socket>(0); // INVALID_SOCKET
#else
inline constexpr wire::Socket kNoSocket = -1;
#endif

struct Link {
    std::mutex lock;
    Where where = Where::Undecided;
    std::string world;
    wire::Socket fd = kNoSocket;
};

// The process's link; the first use lets the transport watch it
// (watchLink).
Link& link();

// Decides, once, from RSMSIM_WORLD where the world lives (needs the lock).
void decide(Link& l);

// Closes the link's connection, if any (needs the lock).
void disconnect(Link& l);

// ---- what each transport provides ----

// Called once, when the link is first used.
void watchLink(Link& l);

// A connection to the world's service, the handshake done; kNoSocket with
// error set when there is none.
wire::Socket connectService(const std::string& world, std::string& error);

void closeSocket(wire::Socket fd);

} // namespace rsmsim::client
