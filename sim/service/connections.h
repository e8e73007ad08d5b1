// The service's connections: who may connect, how many, and how much a
// connection may hold before it has shown it belongs.
//
// A connection is accepted only from the world's owner or root (on the
// Unix socket, by the peer's credentials) and within the limits below;
// until its handshake is done (over TCP: its token, then the handshake) a
// message holds at most what those need, the handshake must be done within
// kHandshakeTime, and the connection does not keep the service from ending
// for idleness.  One thread serves each connection; when none can be made,
// or the descriptors or memory run out, the one connection is refused and
// the service serves on.
#pragma once

#include "service/daemon.h"

#include <chrono>
#include <map>
#include <mutex>

namespace rsmsim::service {

struct Limits {
    // In all: well under the usual 1024 descriptors, so that the database
    // and the log always find one.
    int connections = 512;
    // Of one user (the owner or root on the Unix socket; every TCP peer
    // counts as one): one user's runaway loop leaves room for the other.
    int perUser = 384;
    // Connections that have not done their handshake yet.
    int unauthenticated = 64;
    std::chrono::milliseconds handshakeTime{5000};
    // A token message or a handshake is under 100 bytes.
    std::uint32_t handshakeBytes = 4096;
};

class Connections {
  public:
    Connections(Shared& shared, Limits limits);

    // Takes one connection from a listener that is ready.  False when the
    // service should pause accepting for a moment (no descriptor, memory or
    // thread was to be had).
    bool accept(int listener, const std::string* token);

    // Ends the connections whose handshake is overdue.
    void endOverdueHandshakes();

  private:
    struct Pending {
        int fd;
        std::chrono::steady_clock::time_point since;
        bool ended = false;
    };
    bool admit(int fd, long user, const std::string* token);
    void serve(int fd, long user, const std::string* token);
    bool greet(int fd, const std::string* token);
    void leave(int fd, long user, bool greeted);

    Shared& shared_;
    Limits limits_;
    std::mutex lock_;
    std::map<long, int> perUser_;
    std::map<int, Pending> pending_; // by descriptor
    int count_ = 0;
    int spare_ = -1; // a descriptor kept to refuse a connection when none is left
};

} // namespace rsmsim::service
