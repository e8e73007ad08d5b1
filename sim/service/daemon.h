// rsmsimd: the service that owns one world and serves every client process.
#pragma once

#include "wire/procedures.h"
#include "store/world_store.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace rsmsim::service {

// One client's connection: the sessions it opened, which are closed when
// it drops, and which no other connection may use.
struct Connection {
    std::set<std::uintptr_t> sessions;
};

// What the service shares between its connections.  serve is held around
// each request and its commit, so that every operation runs atomically
// against the model and is on disk before it is answered.
struct Shared {
    std::mutex serve;
    store::WorldStore store;
    std::set<Connection*> connections;
    bool stopRequested = false;
};

// The answer to one request.  Malformed, unknown or failed to commit: an
// error answer, after which the connection is closed.
struct Answer {
    std::string bytes;
    bool hangUp = false;
};
Answer handleRequest(Shared& shared, Connection& connection, const std::string& request);

// Closes the sessions of a connection that went away.
void dropConnection(Shared& shared, Connection& connection);

// Writes what the last operation changed (persist.cpp).  False with error
// when the database refused it: the model is then ahead of the disk, and
// the service must end without answering.
bool persistChanges(store::WorldStore& store, std::string& error);

// Opens the world in the database, creating the default world in a new
// one, and starts tracking changes.
bool openWorld(store::WorldStore& store, const std::string& path, std::string& error);

} // namespace rsmsim::service
