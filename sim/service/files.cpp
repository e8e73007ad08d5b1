/*
 * Opens the files beside a world, decides which process serves it, and publishes the TCP port and
 * token. The world's lock is a flock on a file opened through openPrivateFile; a process that
 * fails to get it probes the world's socket to tell a serving holder from one still starting or
 * ending. The port file is written under a scratch name and renamed, so a reader finds a whole
 * file or none.
 */
#include "service/files.h"

#include "wire/protocol.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace rsmsim::service {

int openPrivateFile(const std::string& path, int flags, std::string& error)
{
    int fd = ::open(path.c_str(), flags | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno == ELOOP ? path + " is a symbolic link; the service opens its files only as themselves"
                               : "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    // The checks go through the descriptor, not the path, so they describe the very file that was
    // opened even if the name is replaced meanwhile.
    struct stat info {};
    const char* wrong = nullptr;
    if (::fstat(fd, &info) != 0)
        wrong = "cannot be examined";
    else if (!S_ISREG(info.st_mode))
        wrong = "is not a regular file";
    else if (info.st_uid != ::geteuid())
        wrong = "belongs to another user";
    else if ((info.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0)
        wrong = "cannot be made private";
    if (wrong) {
        error = path + " " + wrong;
        ::close(fd);
        return -1;
    }
    return fd;
}

namespace {

bool answersAt(const std::string& socket)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, since the copy below includes the terminating
    // zero.
    if (socket.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool answers = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return answers;
}

std::string readPid(int fd)
{
    char text[32] = {};
    // Reads at most 31 bytes, so text stays terminated; an empty file or a failed read gives an
    // empty string.
    ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    std::string pid(text, n > 0 ? static_cast<size_t>(n) : 0);
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == '\r'))
        pid.pop_back();
    return pid;
}

} // namespace

int takeWorldLock(const std::string& world, std::string& owner, std::string& error)
{
    std::string path = world + ".lock";
    int fd = openPrivateFile(path, O_RDWR, error);
    if (fd < 0) return -1;
    // A service that is ending still holds the lock for a moment, and one
    // that is starting holds it while it opens its world, which takes
    // seconds for a large one: wait for it to answer, within a generous
    // bound.
    for (int attempt = 0; attempt < 12000; ++attempt) {
        // LOCK_NB makes a held lock return at once, so each turn can also probe the socket; 12000
        // turns of 10 ms are at least 120 seconds.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::string pid = std::to_string(::getpid()) + "\n";
            // Truncating first keeps old digits out: "99\n" written over "12345\n" would leave
            // "99\n45\n". A failed write is ignored, as the lock is the flock and not the text.
            if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
            return 1; // kept open, and locked, until the process ends
        }
        if (answersAt(wire::socketPath(world))) {
            owner = readPid(fd);
            ::close(fd);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
    error = "another service holds " + path + " but does not answer";
    return -1;
}

bool writeTcpFile(const std::string& world, std::uint16_t port, const std::string& token, std::string& error)
{
    std::string path = wire::tcpFilePath(world);
    std::string scratch = path + ".tmp-" + std::to_string(::getpid());
    ::unlink(scratch.c_str());
    // O_EXCL insists on a new file, which is why a leftover of the same name is unlinked first.
    int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    std::string text = "rsmsimd tcp 127.0.0.1 " + std::to_string(port) + " " + token + "\n";
    bool written = fd >= 0 && ::fchmod(fd, 0600) == 0 &&
                   ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    // A failed close counts as a failed write, so the rename below is skipped.
    if (fd >= 0 && ::close(fd) != 0) written = false;
    if (!written || ::rename(scratch.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(scratch.c_str());
        return false;
    }
    return true;
}

void removeTcpFile(const std::string& world) { ::unlink(wire::tcpFilePath(world).c_str()); }

} // namespace rsmsim::service
