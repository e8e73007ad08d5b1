/*
 * Makes the listening sockets of the service and the token for its TCP port. The functions that
 * return a descriptor leave it to the caller to close, and give a negative number on failure. A
 * socket inherited from systemd is tried first by the caller, which binds the Unix path itself
 * when there is none.
 */
#include "service/listen.h"

#include "wire/protocol.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#if RSMSIM_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace rsmsim::service {

int listenAt(const std::string& socket, std::string& error)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket.size() >= sizeof address.sun_path) {
        error = "the socket path " + socket + " is too long for a Unix socket";
        return -1;
    }
    std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
    struct stat left {};
    // lstat looks at the name itself, so a symbolic link counts as no socket and is refused, even
    // if it points to one.
    if (::lstat(socket.c_str(), &left) == 0) {
        if (!S_ISSOCK(left.st_mode) || left.st_uid != ::geteuid()) {
            error = socket + (S_ISSOCK(left.st_mode) ? " is another user's socket" : " is there and is no socket");
            return -1;
        }
        ::unlink(socket.c_str());
    }
    // The umask (077) makes the socket its owner's from the moment it is bound.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The mode is set before listen, so no client can connect until it is in place.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socket.c_str(), 0600) != 0 || ::listen(fd, 128) != 0) {
        error = "cannot serve at " + socket + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// Returns -1 when there is nothing to inherit, with error untouched, and -2 when what was passed
// does not fit; the caller goes on after the first and gives up after the second.
int inheritedListener(std::string& error)
{
#if RSMSIM_HAVE_SYSTEMD
    // The argument 1 clears systemd's variables from the environment, so child processes do not
    // take the sockets for theirs.
    int count = sd_listen_fds(1);
    if (count <= 0) return -1;
    int fd = SD_LISTEN_FDS_START;
    if (count != 1 || sd_is_socket_unix(fd, SOCK_STREAM, 1, nullptr, 0) <= 0) {
        error = "systemd passed " + std::to_string(count) + " sockets; the service takes one listening Unix socket";
        return -2;
    }
    return fd;
#else
    (void)error;
    return -1;
#endif
}

int listenOnLoopback(std::uint16_t& port, std::string& error)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 has the kernel pick a free port, which getsockname then reads back into address.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

bool randomToken(std::string& token, std::string& error)
{
    unsigned char bytes[wire::kTokenBytes];
    size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until the array is full.
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = std::string("cannot make a token: ") + std::strerror(errno);
            return false;
        }
        got += static_cast<size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    token.clear();
    // Two digits a byte, high half first: 0x3F becomes "3f", and the token has twice kTokenBytes
    // characters.
    for (unsigned char byte : bytes) {
        token.push_back(digits[byte >> 4]);
        token.push_back(digits[byte & 0xF]);
    }
    return true;
}

} // namespace rsmsim::service
