// rsmsimd: the service that owns one world and serves every client process.
#pragma once

#include "service/commits.h"
#include "service/log.h"
#include "wire/procedures.h"
#include "store/world_store.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>

namespace rsmsim::service {

// One client's connection: the sessions it opened, which are closed when
// it drops, and which no other connection may use.
struct Connection {
    std::set<std::uintptr_t> sessions;
    // Its socket, written by its own thread and by the one that says that
    // a request is still being served (Working frames).
    int fd = -1;
    std::mutex writing;
    bool busy = false; // a request is being served (needs writing)
    std::chrono::steady_clock::time_point lastWritten;
};

// The answers to the last request of each client that changed the world,
// as the database keeps them (store::KeptAnswer); a repeated request is
// answered from here.
struct KeptAnswers {
    struct Kept {
        std::uint64_t sequence = 0;
        std::string answer;
        long long at = 0;
    };
    std::unordered_map<std::string, Kept> byClient;
    unsigned long long recorded = 0;
};

// What the service shares between its connections.  serve is held around
// each request's run against the model, so that every operation runs
// atomically; its changes are then committed with those of the requests
// that run meanwhile (commits), and it is answered once they are on disk.
struct Shared {
    std::mutex serve;
    store::WorldStore store;
    CommitQueue commits{store};
    // The requests waiting to be run (request.cpp): one thread runs all
    // that are there under serve, then hands that role to the next.
    struct Queued;
    struct {
        std::mutex lock;
        Queued* first = nullptr;
        Queued* last = nullptr;
        bool running = false;
    } requests;
    std::set<Connection*> connections;
    bool stopRequested = false;
    // Starts the operator's console if it does not run yet and names its
    // address (main.cpp); false with error when it cannot start.
    std::function<bool(std::string& address, std::string& error)> openConsole;
    // Why the database no longer holds what the model holds (it failed, or
    // its file was deleted, moved or truncated): every request is refused
    // from then on, and the service ends.  Under serve.
    std::string broken;

    Log log;
    std::string world, socket;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::atomic<int> greeted{0};           // connections past their handshake
    std::atomic<std::uint16_t> tcpPort{0}; // 0: no TCP
    // When the service ends for idleness, in milliseconds of the steady
    // clock; -1: never.
    std::atomic<std::int64_t> idleEnd{-1};
    // Starts serving on TCP as well (main.cpp); false with error.
    std::function<bool(std::string& error)> serveTcp;
    KeptAnswers answers;
    // The connections that may be told that their request is in work; held
    // apart from serve, which the request being served holds.
    std::mutex liveLock;
    std::set<Connection*> live;
    // Frees what the open's read held while the service serves (persist.cpp).
    std::thread released;

    Shared() = default;
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    ~Shared()
    {
        if (released.joinable()) released.join();
    }
};

// The answer to one request.  Malformed, unknown or failed to commit: an
// error answer, after which the connection is closed.
struct Answer {
    std::string bytes;
    bool hangUp = false;
};
Answer handleRequest(Shared& shared, Connection& connection, const std::string& request);

// Runs one procedure (dispatch.cpp), under serve.
Answer serveProcedure(Shared& shared, Connection& connection, wire::Proc proc, wire::Reader& reader);

// An error answer with its text.
Answer errorAnswer(const std::string& text);

// Closes the sessions of a connection that went away.
void dropConnection(Shared& shared, Connection& connection);

// Checks that the database's file is still the one the service opened
// (under serve); when it is not, the service is broken from then on.
bool databaseWhole(Shared& shared);

// Commits what the model changed since it was last asked, with whatever
// the requests running meanwhile change, and waits until it is on disk
// (persist.cpp).  False with error when the database refused it: the model
// is then ahead of the disk, and the service must end without answering.
bool persistChanges(Shared& shared, std::string& error);

// Opens the world in the database, creating the default world in a new
// one, reads the answers kept, and starts tracking changes.
bool openWorld(Shared& shared, const std::string& path, std::string& error);

// Sends Working frames on the connections whose request is in work for
// longer than wire::kWorkingEveryMs, until the process ends.
void keepConnectionsAlive(Shared& shared);

} // namespace rsmsim::service
