// The files beside a world that the service makes: each its owner's alone
// (0600 whatever the umask), never opened through a symbolic link, and
// refused when another user owns it, so that no one else can read the
// token or the world, or have the service write where a link points.
//
//   FILE.lock   held while the service serves; its process id inside
//   FILE.tcp    the TCP port and token, while the service listens on TCP
//   FILE.log    the log (log.h)
#pragma once

#include <cstdint>
#include <fcntl.h>
#include <string>

namespace rsmsim::service {

// Opens (creating) path with flags besides O_CREAT, O_NOFOLLOW and
// O_CLOEXEC: a regular file of this user, made 0600.  -1 with error saying
// why.
int openPrivateFile(const std::string& path, int flags, std::string& error);

// Takes the world's lock.  1: this process serves; 0: another service
// answers already (owner: its process id, as it wrote it); -1: failed.
int takeWorldLock(const std::string& world, std::string& owner, std::string& error);

// Writes FILE.tcp whole: made 0600 under a name of its own, then renamed
// into place.
bool writeTcpFile(const std::string& world, std::uint16_t port, const std::string& token, std::string& error);
// Removes FILE.tcp: at every end, and at the start in place of one that a
// killed service left.
void removeTcpFile(const std::string& world);

} // namespace rsmsim::service
