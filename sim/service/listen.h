// Where the service listens: the Unix socket beside the world (bound here,
// or handed over by systemd's socket activation), and on request a port of
// 127.0.0.1 with its token.
#pragma once

#include <cstdint>
#include <string>

namespace rsmsim::service {

// Binds and listens at the socket path, in place of a socket that a killed
// service left (the world's lock says none serves); refused when the path
// is anything else or another user's.
int listenAt(const std::string& socket, std::string& error);

// The listening Unix socket that systemd passed (LISTEN_FDS), or -1 when
// none was passed or this build has no libsystemd.
int inheritedListener(std::string& error);

// Listens on a port of 127.0.0.1 that the system chooses.
int listenOnLoopback(std::uint16_t& port, std::string& error);

// A random token in hexadecimal, from the kernel's generator.
bool randomToken(std::string& token, std::string& error);

} // namespace rsmsim::service
