// rsmsimd --world FILE [--idle SECONDS] [--tcp] [--foreground] [--ready-fd N]
//
// Owns the world in the database FILE and serves it on the Unix socket
// FILE.sock (mode 0600) to every client process of the world's owner
// (connections.h).  With --tcp (or RSMSIM_TCP set in its environment), or
// when a client asks a running service, it serves on a port of 127.0.0.1
// as well, for Windows programs under Wine: it names the port and a random
// token in FILE.tcp (mode 0600), and a connection there must present that
// token before anything else.  One service runs per world: FILE.lock is
// held while it serves.  It ends after SECONDS (default 30, or
// RSMSIM_IDLE_SECONDS; 0: never) without a connection, on SIGTERM or
// SIGINT, when a client asks it to, or when its database fails.  With
// --ready-fd it writes "ready" (or why it cannot start) to that descriptor
// and closes it, so that the client that started it knows.  Started by
// systemd's socket activation, it serves on the socket it was handed.
//
//   start    the world's lock, the database, the socket, TCP, the ready word
//   serve    accept within the limits, until idle, asked to end, or broken
//   end      the database closed and the files beside it removed
#include "service/changers.h"
#include "service/connections.h"
#include "service/daemon.h"
#include "service/files.h"
#include "service/listen.h"
#include "service/options.h"

#include "rehearsal/rehearsal.h"
#include "web/console.h"

#include <rsmsim/client.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#ifndef RSMSIMD_VERSION
#define RSMSIMD_VERSION "unknown"
#endif

using namespace rsmsim;
using namespace rsmsim::service;

namespace {

std::atomic<bool> stopSignalled{false};

void onSignal(int) { stopSignalled = true; }

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class Service {
  public:
    explicit Service(const Options& options) : options_(options), connections_(shared_, Limits{}) {}

    int run();

  private:
    int start();
    void serve();
    int end(int status);
    // Says why the service cannot start: to the starter, in the log.
    int cannotStart(const std::string& why, int status = 1);
    bool listenOnTcp(std::string& error);

    Options options_;
    Shared shared_;
    Connections connections_;
    int listener_ = -1;
    bool inherited_ = false; // the socket is systemd's, which removes it
    std::atomic<int> loopback_{-1};
    std::mutex tcpLock_;
    std::string token_;
    std::string endedBecause_ = "asked to end";
    // The operator's console, when asked at the start or later by a client
    // (rsmhost web): on a port of its own, its actions under the lock that
    // every request holds.
    web::ConsoleHandle console_;
};

int Service::cannotStart(const std::string& why, int status)
{
    shared_.log.line("cannot start: " + why);
    if (options_.readyFd >= 0) {
        std::string line = why + "\n";
        (void)!::write(options_.readyFd, line.data(), line.size());
        ::close(options_.readyFd);
    } else if (!options_.foreground) {
        std::fprintf(stderr, "rsmsimd: %s\n", why.c_str());
    }
    return status;
}

bool Service::listenOnTcp(std::string& error)
{
    std::uint16_t port = 0;
    int fd = listenOnLoopback(port, error);
    if (fd < 0) return false;
    std::string token;
    if (!randomToken(token, error) || !writeTcpFile(options_.world, port, token, error)) {
        ::close(fd);
        return false;
    }
    // The main loop takes the descriptor up at its next turn; the token is
    // made once and never changed after, as connections keep a pointer.
    token_ = token;
    loopback_ = fd;
    shared_.tcpPort = port;
    shared_.log.line("serving on TCP 127.0.0.1:" + std::to_string(port));
    return true;
}

int Service::start()
{
    const std::string& world = options_.world;
    shared_.world = world;
    shared_.socket = wire::socketPath(world);
    std::string error;
    if (!shared_.log.open(world + ".log", options_.foreground, error)) {
        shared_.log.toStderr(true);
        return cannotStart(error);
    }
    std::string owner;
    int locked = takeWorldLock(world, owner, error);
    if (locked < 0) return cannotStart(error);
    if (locked == 0) {
        // The starter's world is served: that is all it wanted.
        std::string why = "another service (process " + (owner.empty() ? "?" : owner) + ") serves " + world;
        shared_.log.line("did not start: " + why);
        if (options_.readyFd >= 0) {
            (void)!::write(options_.readyFd, "ready\n", 6);
            ::close(options_.readyFd);
        }
        std::fprintf(stderr, "rsmsimd: %s\n", why.c_str());
        return 3;
    }
    // Holding the lock, this service is the only one: a port file left is
    // a killed service's.
    removeTcpFile(world);
    if (!openWorld(shared_, world, error)) return cannotStart(error);
    listener_ = inheritedListener(error);
    if (listener_ == -2) return cannotStart(error);
    inherited_ = listener_ >= 0;
    if (!inherited_) listener_ = listenAt(shared_.socket, error);
    if (listener_ < 0) return cannotStart(error);
    shared_.serveTcp = [this](std::string& why) {
        std::lock_guard<std::mutex> once(tcpLock_);
        return shared_.tcpPort != 0 || listenOnTcp(why);
    };
    if (options_.tcp && !listenOnTcp(error)) {
        if (!inherited_) ::unlink(shared_.socket.c_str());
        return cannotStart(error);
    }
    shared_.openConsole = [this](std::string& address, std::string& why) {
        if (!console_.console) {
            // (The console calls persist with serve held, as a request runs.)
            web::ServiceHooks hooks{&shared_.serve, [this](std::string& e) { return persistChanges(shared_, e); }};
            if (!web::startConsole(options_.world, std::move(hooks), console_, why)) return false;
        }
        address = console_.address;
        return true;
    };
    std::string address;
    if (options_.web && !shared_.openConsole(address, error)) {
        if (!inherited_) ::unlink(shared_.socket.c_str());
        return cannotStart(error);
    }
    // Requests that take long are told to their clients as still in work.
    std::thread(keepConnectionsAlive, std::ref(shared_)).detach();
    shared_.log.line("started: world " + world + ", socket " + shared_.socket + (inherited_ ? " (from systemd)" : "") +
                     ", idle end " + (options_.idleSeconds ? std::to_string(options_.idleSeconds) + " s" : "never"));
    if (options_.readyFd >= 0) {
        (void)!::write(options_.readyFd, "ready\n", 6);
        ::close(options_.readyFd);
    }
    // Libraries behind a changer: their inventory is in the database before
    // the first request is served.  It runs after the word, so that a
    // changer slow to answer never makes the client that started this
    // service give up on it; that client's first request waits instead.
    startChangers(world);
    bool stored = false;
    {
        std::lock_guard<std::mutex> hold(shared_.serve);
        stored = persistChanges(shared_, error);
    }
    if (!stored) {
        shared_.log.line("cannot store the inventory: " + error);
        std::fprintf(stderr, "rsmsimd: %s\n", error.c_str());
        if (!inherited_) ::unlink(shared_.socket.c_str());
        return 1;
    }
    return 0;
}

void Service::serve()
{
    std::int64_t idleSince = nowMs();
    std::int64_t pausedUntil = 0; // accepting waits a moment after it ran out of something
    std::int64_t lastCheck = 0;
    for (;;) {
        if (stopSignalled) {
            endedBecause_ = "ended by a signal";
            break;
        }
        {
            std::lock_guard<std::mutex> hold(shared_.serve);
            if (shared_.stopRequested) break;
            // A database that went wrong ends the service even when no one
            // asks anything of it.
            if (nowMs() - lastCheck >= 1000 || !shared_.commits.failure().empty()) {
                lastCheck = nowMs();
                databaseWhole(shared_);
            }
            if (!shared_.broken.empty()) {
                endedBecause_ = "its database failed: " + shared_.broken;
                break;
            }
        }
        // Faults that an operator rehearses wait for the clients that are to
        // meet them: a service with faults pending is not idle.  Nor is one
        // with a connection past its handshake; one that has not got that
        // far does not count.
        bool faulting = false;
        {
            auto world = detail::lockWorld();
            faulting = detail::faultsPending();
        }
        std::int64_t now = nowMs();
        if (shared_.greeted > 0 || faulting || web::consoleInUse(console_)) idleSince = now;
        if (options_.idleSeconds > 0) {
            shared_.idleEnd = idleSince + 1000ll * options_.idleSeconds;
            if (now > shared_.idleEnd) {
                endedBecause_ = "idle for " + std::to_string(options_.idleSeconds) + " s";
                break;
            }
        }
        connections_.endOverdueHandshakes();

        int loopback = loopback_;
        pollfd wait[2] = {{listener_, POLLIN, 0}, {loopback, POLLIN, 0}};
        int waiting = loopback >= 0 ? 2 : 1;
        if (now < pausedUntil) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::int64_t>(100, pausedUntil - now)));
            continue;
        }
        if (::poll(wait, static_cast<nfds_t>(waiting), 100) <= 0) continue;
        for (int i = 0; i < waiting; ++i) {
            if (!(wait[i].revents & POLLIN)) continue;
            bool accepted = false;
            try {
                accepted = connections_.accept(wait[i].fd, i == 1 ? &token_ : nullptr);
            } catch (const std::bad_alloc&) {
                shared_.log.line("cannot accept a connection: out of memory");
            }
            if (!accepted) pausedUntil = nowMs() + 100;
        }
    }
}

int Service::end(int status)
{
    // No new connection, no request half done, the database closed (and its
    // -wal and -shm files gone) before the socket goes: whoever waits for the
    // socket to vanish (stopWorldService, then init-world --force) finds the
    // database at rest.  A client that connects meanwhile is refused and
    // starts a new service, which waits for this one's lock.
    ::close(listener_);
    if (loopback_ >= 0) ::close(loopback_);
    std::lock_guard<std::mutex> hold(shared_.serve);
    // The commit in progress ends first; none starts after it.
    shared_.commits.close();
    if (!shared_.commits.failure().empty()) databaseWhole(shared_);
    // A database that went wrong is left as it is: closing it would fold
    // its log into whatever file now has its name.
    if (!shared_.broken.empty())
        status = 1;
    else
        shared_.store.close();
    removeTcpFile(options_.world);
    ::unlink(web::webFilePath(options_.world).c_str());
    if (!inherited_) ::unlink(shared_.socket.c_str());
    shared_.log.line("stopped: " + endedBecause_);
    if (status != 0 && !options_.foreground) std::fprintf(stderr, "rsmsimd: %s\n", endedBecause_.c_str());
    std::fflush(nullptr);
    std::_Exit(status);
}

int Service::run()
{
    if (int status = start(); status != 0) {
        // Whatever this start made beside the world goes with it; the lock
        // file stays, as it does after every end.
        if (shared_.tcpPort) removeTcpFile(options_.world);
        return status;
    }
    serve();
    return end(0);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string error;
    switch (parseOptions(argc, argv, options, error)) {
    case Parsed::Help:
        std::fputs(kUsage, stdout);
        return 0;
    case Parsed::Version:
        std::printf("rsmsimd %s\n", RSMSIMD_VERSION);
        return 0;
    case Parsed::Wrong:
        std::fprintf(stderr, "rsmsimd: %s\nrsmsimd --help lists the arguments.\n", error.c_str());
        return 2;
    case Parsed::Run:
        break;
    }
    ::umask(077);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    // This process is the world's owner: its model is the one the clients reach.
    rsmsim::useLocalWorld();
    static Service service(options);
    return service.run();
}
