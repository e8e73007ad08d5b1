// The POSIX transport to the service of a world: found through the socket
// beside the world file, and started as an agent is when none answers
// there; and the control calls that point a process at a world.  (A
// Windows process has its own transport: connection_win32.cpp.)
#ifndef _WIN32

#include "client/link.h"

#include "client/client.h"

#include "wire/procedures.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <mutex>
#include <new>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace rsmsim::client {

namespace {

// A child of fork() is a process of its own: it does not talk over its
// parent's connection (nor hold its sessions), but makes its own.  The
// lock is made afresh, since the thread that may have held it at the fork
// does not exist in the child (and the thread that starts a service forks
// while it holds it).
void afterForkInChild()
{
    Link& l = link();
    new (&l.lock) std::mutex;
    l.sessions.clear();
    disconnect(l);
    l.clientId = newClientId();
    l.sequence = 0;
}

// Only a service of this user, or of root, is the world's: a socket that
// another user bound in its place (in a shared directory, while no service
// ran) is refused before a byte is sent to it.
bool servedByUs(int fd, std::string& who)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        who = std::string("its owner cannot be told: ") + std::strerror(errno);
        return false;
    }
    if (peer.uid == ::geteuid() || peer.uid == 0) return true;
    who = "it is served by user " + std::to_string(peer.uid) + " (process " + std::to_string(peer.pid) +
          "), not by this user (" + std::to_string(::geteuid()) + ") or root";
    return false;
}

int connectTo(const std::string& path, int& error)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        error = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

#ifndef RSMSIM_SERVICE_FROM_LIBDIR
#define RSMSIM_SERVICE_FROM_LIBDIR "ravidevi/rsmsimd"
#endif

// rsmsimd: RSMSIM_SERVICE; else the program beside this library, where a
// build tree has it; else where an installed tree has it, found from this
// library's directory so that the tree can be moved.
std::string servicePath()
{
    if (const char* named = std::getenv("RSMSIM_SERVICE"); named && *named) return named;
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&servicePath), &info) != 0 && info.dli_fname) {
        std::string self = info.dli_fname;
        size_t slash = self.rfind('/');
        std::string directory = slash == std::string::npos ? std::string(".") : self.substr(0, slash);
        std::string beside = directory + "/rsmsimd";
        if (::access(beside.c_str(), X_OK) == 0) return beside;
        return directory + "/" RSMSIM_SERVICE_FROM_LIBDIR;
    }
    return "rsmsimd";
}

// Starts the service detached from this process (its own session, no
// terminal, no inherited descriptors but its ready pipe) and waits for its
// word: "ready", or why it could not start.
bool startService(const std::string& world, std::string& error, bool& diedStarting)
{
    diedStarting = false;
    std::string program = servicePath();
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        error = std::string("cannot start the service: ") + std::strerror(errno);
        return false;
    }
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    std::string readyFd = std::to_string(ready[1]);
    const char* argv[] = {program.c_str(), "--world", world.c_str(), "--ready-fd", readyFd.c_str(), nullptr};

    pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        ::setsid();
        if (::fork() != 0) ::_exit(0);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::fcntl(ready[1], F_SETFD, 0);
        ::execv(argv[0], const_cast<char* const*>(argv));
        const char failed[] = "cannot run the service program (no such program, or not executable)";
        (void)!::write(ready[1], failed, sizeof failed - 1);
        ::_exit(127);
    }
    ::close(ready[1]);
    if (null >= 0) ::close(null);
    if (child < 0) {
        ::close(ready[0]);
        error = std::string("cannot start the service: ") + std::strerror(errno);
        return false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    // A large world takes seconds to open, and a service that waits for
    // another's lock says nothing until that one answers: the bound is
    // generous, the word comes as soon as the service is ready.
    std::string word;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd wait{ready[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) == 0) {
            word = "the service did not say it was ready";
            break;
        }
        char buffer[512];
        ssize_t n = ::read(ready[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        word.append(buffer, static_cast<size_t>(n));
        if (word.size() > 4096) break;
    }
    ::close(ready[0]);
    while (!word.empty() && (word.back() == '\n' || word.back() == '\r'))
        word.pop_back();
    if (word == "ready") return true;
    error = program + " " + world + ": " + (word.empty() ? "ended without a word" : word);
    // A service that ended without a word was killed while it started:
    // another may start.  Any word says why none can.
    diedStarting = word.empty();
    return false;
}

enum class Greeted { Yes, No, Gone, Silent };

Greeted handshake(int fd)
{
    wire::Writer hello;
    hello(wire::Proc::Hello, std::string(wire::kMagic, sizeof wire::kMagic), wire::kVersion);
    std::string answer;
    if (!wire::sendMessage(fd, hello.bytes())) return Greeted::Gone;
    if (!wire::waitReadable(fd, silenceLimitMs())) return Greeted::Silent;
    if (wire::receiveMessage(fd, answer) != wire::Received::Message) return Greeted::Gone;
    wire::Reader reader(answer);
    wire::Status status{};
    std::uint32_t version = 0;
    return reader(status, version) && reader.finished() && status == wire::Status::Ok && version == wire::kVersion
               ? Greeted::Yes
               : Greeted::No;
}

// Connects to the world's service, starting it when no one answers.
int connectOnce(const std::string& world, std::string& error)
{
    std::string socket = wire::socketPath(world);
    int why = 0;
    int fd = connectTo(socket, why);
    if (fd < 0 && why == ENAMETOOLONG) {
        error = "the socket path " + socket + " is too long for a Unix socket";
        return -1;
    }
    if (fd < 0) {
        bool diedStarting = false;
        if (!startService(world, error, diedStarting)) return diedStarting ? -2 : -1;
        // The service that won the start may still be binding its socket.
        for (int attempt = 0; attempt < 500 && fd < 0; ++attempt) {
            fd = connectTo(socket, why);
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (fd < 0) {
            // The service said it was ready and is gone: it was killed.
            error = "cannot connect to " + socket + ": " + std::strerror(why);
            return -2;
        }
    }
    std::string who;
    if (!servedByUs(fd, who)) {
        ::close(fd);
        error = "refused the socket " + socket + ": " + who;
        return -1;
    }
    Greeted greeted = handshake(fd);
    if (greeted != Greeted::Yes) {
        ::close(fd);
        if (greeted == Greeted::Silent) {
            error = "the service at " + socket + " did not answer for " + std::to_string(silenceLimitMs() / 1000) +
                    " seconds (is it stopped?)";
            return -1;
        }
        error = "the service at " + socket + " does not answer the handshake of this version of the protocol";
        return greeted == Greeted::Gone ? -2 : -1;
    }
    return fd;
}

int connectWithRetries(const std::string& world, std::string& error)
{
    // A service that is ending after its idle time may still take a
    // connection and then hang up, and one that is killed while it starts
    // ends without a word: the next attempt starts a new one, for a while.
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        int fd = connectOnce(world, error);
        if (fd != -2 || std::chrono::steady_clock::now() > giveUp) return fd < 0 ? -1 : fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Waits up to ten seconds until no service holds the world's lock (a
// service takes it at its start and keeps it until its process ends, after
// its database and its socket are gone).  True at once for a world that no
// service ever served.
bool worldLockFree(const std::string& world)
{
    int fd = ::open((world + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return true;
    bool free = false;
    for (int attempt = 0; attempt < 1000 && !free; ++attempt) {
        free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!free) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd); // and with it the lock this process took
    return free;
}

} // namespace

void watchLink(Link&) { ::pthread_atfork(nullptr, nullptr, afterForkInChild); }

wire::Socket connectService(const std::string& world, std::string& error) { return connectWithRetries(world, error); }

void closeSocket(wire::Socket fd) { ::close(fd); }

} // namespace rsmsim::client

namespace rsmsim {

bool useWorld(const std::string& path, std::string& error)
{
    client::Link& l = client::link();
    std::lock_guard<std::mutex> hold(l.lock);
    client::disconnect(l);
    l.sessions.clear();
    l.sessionsOpened = true;
    l.world = path;
    l.where = client::Where::Remote;
    l.fd = client::connectService(path, error);
    return l.fd != client::kNoSocket;
}

void useLocalWorld()
{
    client::Link& l = client::link();
    std::lock_guard<std::mutex> hold(l.lock);
    client::disconnect(l);
    l.sessions.clear();
    l.sessionsOpened = true;
    l.world.clear();
    l.where = client::Where::Local;
}

bool stopWorldService(const std::string& path, std::string& error)
{
    std::string socket = wire::socketPath(path);
    int why = 0;
    int fd = client::connectTo(socket, why);
    if (fd >= 0) {
        wire::Writer stop;
        stop(wire::Proc::Stop, wire::Nothing{});
        std::string answer;
        std::string who;
        if (client::servedByUs(fd, who) && client::handshake(fd) == client::Greeted::Yes &&
            wire::sendMessage(fd, stop.bytes()) && wire::waitReadable(fd, client::silenceLimitMs()))
            wire::receiveMessage(fd, answer);
        ::close(fd);
    }
    // Also a service that is ending on its own (idle) may still be closing
    // its database: it holds the world's lock until its process is gone.
    if (client::worldLockFree(path)) return true;
    error = "the service at " + socket + " does not end";
    return false;
}

namespace {

// One request to the running service of a world, on a connection of its
// own; the answer's bytes, or nothing with error set.
std::optional<std::string> askService(const std::string& path, const wire::Writer& request, std::string& error)
{
    std::string socket = wire::socketPath(path);
    int why = 0;
    int fd = client::connectTo(socket, why);
    if (fd < 0) {
        error = "no service serves " + path + " (" + socket + ": " + std::strerror(why) + ")";
        return std::nullopt;
    }
    std::string answer;
    std::string who;
    bool answered = client::servedByUs(fd, who) && client::handshake(fd) == client::Greeted::Yes &&
                    wire::sendMessage(fd, request.bytes()) && wire::waitReadable(fd, client::silenceLimitMs()) &&
                    wire::receiveMessage(fd, answer) == wire::Received::Message;
    ::close(fd);
    if (!answered) {
        error = "the service at " + socket + " does not answer";
        return std::nullopt;
    }
    return answer;
}

// The console's address without its token, from the file that the service
// writes beside the world while its console runs (FILE.web, its owner's
// alone).  A file older than the service that answers is a killed
// service's, whose console went with it.
std::string consoleOfService(const std::string& world, std::uint64_t uptimeSeconds)
{
    std::string file = world + ".web";
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return "";
    auto written = static_cast<std::int64_t>(info.st_mtime);
    auto started = static_cast<std::int64_t>(std::time(nullptr)) - static_cast<std::int64_t>(uptimeSeconds);
    if (written + 2 < started) return "";
    std::ifstream in(file);
    std::string address;
    std::getline(in, address);
    size_t token = address.find('?');
    if (address.rfind("http://127.0.0.1:", 0) != 0 || token == std::string::npos) return "";
    return address.substr(0, token);
}

} // namespace

bool worldServiceStatus(const std::string& path, ServiceStatus& status, std::string& error)
{
    wire::Writer request;
    request(wire::Proc::ServiceStatus, wire::Nothing{});
    std::optional<std::string> answer = askService(path, request, error);
    if (!answer) return false;
    wire::Reader reader(*answer);
    wire::Status code{};
    wire::ServiceStatusOut out;
    if (!reader(code) || code != wire::Status::Ok || !reader(out) || !reader.finished()) {
        error = "the service of " + path + " does not say what it is doing";
        return false;
    }
    status = ServiceStatus{out.pid,           out.world,       out.socket,   out.tcpPort,
                           out.uptimeSeconds, out.connections, out.sessions, out.idleSecondsLeft};
    status.console = consoleOfService(path, out.uptimeSeconds);
    return true;
}

bool serveWorldOnTcp(const std::string& path, unsigned& port, std::string& error)
{
    wire::Writer request;
    request(wire::Proc::ServeTcp, wire::Nothing{});
    std::optional<std::string> answer = askService(path, request, error);
    if (!answer) return false;
    wire::Reader reader(*answer);
    wire::Status code{};
    wire::TcpOut out;
    if (!reader(code) || code != wire::Status::Ok || !reader(out) || !reader.finished()) {
        error = "the service of " + path + " does not know TCP on request";
        return false;
    }
    if (!out.ok) {
        error = "the service of " + path + " cannot serve on TCP: " + out.error;
        return false;
    }
    port = out.port;
    return true;
}

bool openWorldConsole(const std::string& path, std::string& address, std::string& error)
{
    wire::Writer request;
    request(wire::Proc::OpenConsole, wire::Nothing{});
    std::optional<std::string> answer = askService(path, request, error);
    if (!answer) return false;
    wire::Reader reader(*answer);
    wire::Status status{};
    std::string text;
    if (!reader(status, text) || !reader.finished()) {
        error = "the service of " + path + " does not answer for its console";
        return false;
    }
    if (status != wire::Status::Ok) {
        error = text;
        return false;
    }
    address = text;
    return true;
}

std::string worldInUse()
{
    client::Link& l = client::link();
    std::lock_guard<std::mutex> hold(l.lock);
    client::decide(l);
    return l.where == client::Where::Remote ? l.world : std::string();
}

} // namespace rsmsim

#endif // !_WIN32
