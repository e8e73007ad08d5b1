// rsmsimd --world FILE [--idle SECONDS] [--ready-fd N] [--tcp]
//
// Owns the world in the database FILE and serves it on the Unix socket
// FILE.sock (mode 0600) to every client process, one thread per
// connection.  With --tcp (or RSMSIM_TCP set in its environment) it serves
// on a port of 127.0.0.1 as well, for Windows programs under Wine: it names
// the port and a random token in FILE.tcp (mode 0600), and a connection
// there must present that token before anything else.  One service runs per world: FILE.lock is held while it
// serves.  It ends after SECONDS (default 30, or RSMSIM_IDLE_SECONDS)
// without a connection, on SIGTERM or SIGINT, or when a client asks it to.
// With --ready-fd it writes "ready" (or why it cannot start) to that
// descriptor and closes it, so that the client that started it knows.
//
//   options         the command line and the ready word
//   the world       its lock, its socket, the TCP port and its token file
//   connections     one thread each: the token, the handshake, the requests
//   main            start, serve until idle or asked to end, and end
#include "service/daemon.h"

#include "rehearsal/rehearsal.h"

#include <rsmsim/client.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace rsmsim;
using namespace rsmsim::service;

namespace {

std::atomic<bool> stopSignalled{false};
std::atomic<int> liveConnections{0};

void onSignal(int) { stopSignalled = true; }

struct Options {
    std::string world;
    int idleSeconds = 30;
    int readyFd = -1;
    bool tcp = false;
};

void tell(int readyFd, const std::string& word)
{
    if (readyFd < 0) {
        if (word != "ready") std::fprintf(stderr, "rsmsimd: %s\n", word.c_str());
        return;
    }
    std::string line = word + "\n";
    (void)!::write(readyFd, line.data(), line.size());
    ::close(readyFd);
}

bool parse(int argc, char** argv, Options& options)
{
    if (const char* idle = std::getenv("RSMSIM_IDLE_SECONDS")) options.idleSeconds = std::atoi(idle);
    if (const char* tcp = std::getenv("RSMSIM_TCP")) options.tcp = *tcp && std::strcmp(tcp, "0") != 0;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tcp") == 0)
            options.tcp = true;
        else
            args.push_back(argv[i]);
    }
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        const std::string& name = args[i];
        const char* value = args[i + 1].c_str();
        if (name == "--world")
            options.world = value;
        else if (name == "--idle")
            options.idleSeconds = std::atoi(value);
        else if (name == "--ready-fd")
            options.readyFd = std::atoi(value);
        else
            return false;
    }
    return args.size() % 2 == 0 && !options.world.empty();
}

bool answersAt(const std::string& socket)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool answers = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return answers;
}

// Takes the world's lock.  1: this process serves; 0: another service
// answers already; -1: failed.
int takeWorldLock(const std::string& world, std::string& error)
{
    std::string path = world + ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    // A service that is ending still holds the lock for a moment.
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::string pid = std::to_string(::getpid()) + "\n";
            if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
            return 1; // kept open, and locked, until the process ends
        }
        if (answersAt(rsmsim::wire::socketPath(world))) {
            ::close(fd);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
    error = "another service holds " + path + " but does not answer";
    return -1;
}

int listenAt(const std::string& socket, std::string& error)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket.size() >= sizeof address.sun_path) {
        error = "the socket path " + socket + " is too long for a Unix socket";
        return -1;
    }
    std::memcpy(address.sun_path, socket.c_str(), socket.size() + 1);
    ::unlink(socket.c_str()); // one left by a service that was killed; the lock says none serves
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socket.c_str(), 0600) != 0 || ::listen(fd, 64) != 0) {
        error = "cannot serve at " + socket + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// A random token in hexadecimal, from the kernel's generator.
bool randomToken(std::string& token, std::string& error)
{
    unsigned char bytes[wire::kTokenBytes];
    size_t got = 0;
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
    for (unsigned char byte : bytes) {
        token.push_back(digits[byte >> 4]);
        token.push_back(digits[byte & 0xF]);
    }
    return true;
}

// Listens on a port of 127.0.0.1 that the system chooses; the port is
// returned through port.
int listenOnLoopback(std::uint16_t& port, std::string& error)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Writes the TCP file: made 0600 under a name of its own before anything
// is written into it, then put in place whole.
bool writeTcpFile(const std::string& world, std::uint16_t port, const std::string& token, std::string& error)
{
    std::string path = wire::tcpFilePath(world);
    std::string scratch = path + ".tmp-" + std::to_string(::getpid());
    ::unlink(scratch.c_str());
    int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    std::string text = "rsmsimd tcp 127.0.0.1 " + std::to_string(port) + " " + token + "\n";
    bool written = fd >= 0 && ::fchmod(fd, 0600) == 0 &&
                   ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    if (fd >= 0 && ::close(fd) != 0) written = false;
    if (!written || ::rename(scratch.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(scratch.c_str());
        return false;
    }
    return true;
}

// A TCP connection's first message: the token, or the connection ends.
bool presentsToken(int fd, const std::string& token)
{
    std::string request;
    if (wire::receiveMessage(fd, request) != wire::Received::Message) return false;
    wire::Reader reader(request);
    wire::Proc proc{};
    std::string presented;
    bool known =
        reader(proc, presented) && reader.finished() && proc == wire::Proc::Token && wire::sameToken(presented, token);
    wire::Writer answer;
    if (known)
        answer(wire::Status::Ok);
    else
        answer(wire::Status::Error,
               std::string("a connection over TCP presents the token of the world's TCP file first"));
    return wire::sendMessage(fd, answer.bytes()) && known;
}

void serveConnection(Shared& shared, int fd, const std::string* token)
{
    Connection connection;
    {
        std::lock_guard<std::mutex> hold(shared.serve);
        shared.connections.insert(&connection);
    }
    std::string request;
    // Over TCP the token first, then the handshake: the magic and the
    // version this service speaks.
    bool greeted = false;
    if ((!token || presentsToken(fd, *token)) && wire::receiveMessage(fd, request) == wire::Received::Message) {
        wire::Reader reader(request);
        wire::Proc proc{};
        std::string magic;
        std::uint32_t version = 0;
        greeted = reader(proc, magic, version) && reader.finished() && proc == wire::Proc::Hello &&
                  magic == std::string(wire::kMagic, sizeof wire::kMagic) && version == wire::kVersion;
        wire::Writer answer;
        if (greeted)
            answer(wire::Status::Ok, wire::kVersion);
        else
            answer(wire::Status::Error,
                   std::string("the handshake names this protocol and version ") + std::to_string(wire::kVersion));
        wire::sendMessage(fd, answer.bytes());
    }
    while (greeted) {
        wire::Received received = wire::receiveMessage(fd, request);
        if (received == wire::Received::Oversized) {
            wire::Writer answer;
            answer(wire::Status::Error,
                   std::string("a message holds at most ") + std::to_string(wire::kMaxMessage) + " bytes");
            wire::sendMessage(fd, answer.bytes());
            break;
        }
        if (received != wire::Received::Message) break;
        Answer answer = handleRequest(shared, connection, request);
        if (!wire::sendMessage(fd, answer.bytes) || answer.hangUp) break;
    }
    ::close(fd);
    dropConnection(shared, connection);
    --liveConnections;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: rsmsimd --world FILE [--idle SECONDS] [--ready-fd N] [--tcp]\n");
        return 2;
    }
    ::umask(077);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    // This process is the world's owner: its model is the one the clients reach.
    rsmsim::useLocalWorld();

    std::string error;
    int locked = takeWorldLock(options.world, error);
    if (locked <= 0) {
        tell(options.readyFd, locked == 0 ? "ready" : error);
        return locked == 0 ? 0 : 1;
    }
    Shared shared;
    if (!openWorld(shared.store, options.world, error)) {
        tell(options.readyFd, error);
        return 1;
    }
    std::string socket = wire::socketPath(options.world);
    int listener = listenAt(socket, error);
    if (listener < 0) {
        tell(options.readyFd, error);
        return 1;
    }
    // Loopback only, and only when asked: Windows programs under Wine have
    // no Unix socket to reach.
    int loopback = -1;
    std::string token;
    if (options.tcp) {
        std::uint16_t port = 0;
        loopback = listenOnLoopback(port, error);
        if (loopback < 0 || !randomToken(token, error) || !writeTcpFile(options.world, port, token, error)) {
            ::unlink(socket.c_str());
            tell(options.readyFd, error);
            return 1;
        }
    }
    tell(options.readyFd, "ready");

    auto idleSince = std::chrono::steady_clock::now();
    for (;;) {
        if (stopSignalled) break;
        {
            std::lock_guard<std::mutex> hold(shared.serve);
            if (shared.stopRequested) break;
        }
        // Faults that an operator rehearses wait for the clients that are to
        // meet them: a service with faults pending is not idle.
        bool faulting = false;
        {
            auto world = detail::lockWorld();
            faulting = detail::faultsPending();
        }
        if (liveConnections > 0 || faulting) idleSince = std::chrono::steady_clock::now();
        if (options.idleSeconds > 0 &&
            std::chrono::steady_clock::now() - idleSince > std::chrono::seconds(options.idleSeconds))
            break;
        pollfd wait[2] = {{listener, POLLIN, 0}, {loopback, POLLIN, 0}};
        if (::poll(wait, loopback >= 0 ? 2 : 1, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (!(wait[i].revents & POLLIN)) continue;
            int fd = ::accept4(wait[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++liveConnections;
            std::thread(serveConnection, std::ref(shared), fd, i == 1 ? &token : nullptr).detach();
        }
    }
    // No new connection, no request half done, the database closed (and its
    // -wal and -shm files gone) before the socket goes: whoever waits for the
    // socket to vanish (stopWorldService, then init-world --force) finds the
    // database at rest.  A client that connects meanwhile is refused and
    // starts a new service, which waits for this one's lock.
    ::close(listener);
    if (loopback >= 0) ::close(loopback);
    std::lock_guard<std::mutex> hold(shared.serve);
    shared.store.close();
    if (loopback >= 0) ::unlink(wire::tcpFilePath(options.world).c_str());
    ::unlink(socket.c_str());
    std::fflush(nullptr);
    std::_Exit(0);
}
