// The operator's console in a browser, served by the world's service on
// a port of 127.0.0.1 (rsmsimd --web).  Its address, with the token that
// admits a browser, is written to the world's web file (FILE.web, mode
// 0600), where `rsmhost web` reads it.
//
// Endpoints (JSON unless said otherwise; every one behind the guard,
// guard.h):
//   GET  /?token=T                      admits the browser (cookie), then the page
//   GET  /, /app.js, /app.css           the page, built in
//   GET  /api/libraries                 each library, its drives, its counts
//   GET  /api/libraries/ID/slots        a page of its slots (offset, limit)
//   GET  /api/offline                   a page of the offline cartridges
//   POST /api/libraries/ID/inject       {barCode, slot}
//   POST /api/cartridges/ID/remove      take it out of its library
//   POST /api/cartridges/ID/move        {pool}: MoveToNtmsMediaPool's rules
//   GET  /api/pools                     the pool tree with counts
//   GET  /api/pools/ID/volumes          a page (offset, limit, search)
//   GET  /api/requests                  the operator requests
//   POST /api/requests/ID/satisfy|refuse
//   GET  /api/work?after=N              the recent RSM calls of every client
//   GET  /api/faults, POST /api/faults {op, result, nth, count}, POST /api/faults/clear
//   POST /api/trace                     a trace file as the body: its calls
//   GET  /api/events                    server-sent events: "world" when the
//                                       world changed, "work" when calls came
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace rsmsim::web {

// What the console needs of its service: the lock held around each request
// of the service (so that the console's actions are atomic with respect
// to the clients'), and the store's write after an action changed the world.
struct ServiceHooks {
    std::mutex* serve = nullptr;
    std::function<bool(std::string& error)> persist;
};

class Console;

struct ConsoleHandle {
    std::shared_ptr<Console> console;
    std::string address; // http://127.0.0.1:PORT/?token=T
};

// Starts serving on a port of 127.0.0.1 that the system chooses, and
// writes the address to world + ".web".  False with error when it cannot.
bool startConsole(const std::string& world, ServiceHooks hooks, ConsoleHandle& handle, std::string& error);
// Whether a page watches the console now (its events stream is open): a
// service whose console is watched is not idle.
bool consoleInUse(const ConsoleHandle& handle);
// Stops serving and removes the web file.
void stopConsole(ConsoleHandle& handle, const std::string& world);

std::string webFilePath(const std::string& world);

} // namespace rsmsim::web
