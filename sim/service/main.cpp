// rsmsimd --world FILE [--idle SECONDS] [--ready-fd N]
//
// Owns the world in the database FILE and serves it on the Unix socket
// FILE.sock (mode 0600) to every client process, one thread per
// connection.  One service runs per world: FILE.lock is held while it
// serves.  It ends after SECONDS (default 30, or RSMSIM_IDLE_SECONDS)
// without a connection, on SIGTERM or SIGINT, or when a client asks it to.
// With --ready-fd it writes "ready" (or why it cannot start) to that
// descriptor and closes it, so that the client that started it knows.
#include "daemon.h"

#include <rsmsim/client.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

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
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        if (name == "--world")
            options.world = argv[i + 1];
        else if (name == "--idle")
            options.idleSeconds = std::atoi(argv[i + 1]);
        else if (name == "--ready-fd")
            options.readyFd = std::atoi(argv[i + 1]);
        else
            return false;
    }
    return argc % 2 == 1 && !options.world.empty();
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

void serveConnection(Shared& shared, int fd)
{
    Connection connection;
    {
        std::lock_guard<std::mutex> hold(shared.serve);
        shared.connections.insert(&connection);
    }
    std::string request;
    // The handshake first: the magic and the version this service speaks.
    bool greeted = false;
    if (wire::receiveMessage(fd, request) == wire::Received::Message) {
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
        std::fprintf(stderr, "usage: rsmsimd --world FILE [--idle SECONDS] [--ready-fd N]\n");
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
    tell(options.readyFd, "ready");

    auto idleSince = std::chrono::steady_clock::now();
    for (;;) {
        if (stopSignalled) break;
        {
            std::lock_guard<std::mutex> hold(shared.serve);
            if (shared.stopRequested) break;
        }
        if (liveConnections > 0) idleSince = std::chrono::steady_clock::now();
        if (options.idleSeconds > 0 &&
            std::chrono::steady_clock::now() - idleSince > std::chrono::seconds(options.idleSeconds))
            break;
        pollfd wait{listener, POLLIN, 0};
        if (::poll(&wait, 1, 100) <= 0) continue;
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++liveConnections;
        std::thread(serveConnection, std::ref(shared), fd).detach();
    }
    // No new connection, no request half done, the database closed (and its
    // -wal and -shm files gone) before the socket goes: whoever waits for the
    // socket to vanish (stopWorldService, then init-world --force) finds the
    // database at rest.  A client that connects meanwhile is refused and
    // starts a new service, which waits for this one's lock.
    ::close(listener);
    std::lock_guard<std::mutex> hold(shared.serve);
    shared.store.close();
    ::unlink(socket.c_str());
    std::fflush(nullptr);
    std::_Exit(0);
}
