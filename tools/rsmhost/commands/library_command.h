// The frame around a library command, built once from its row of the
// command table: the volume argument, the library started (rsmSysInitialize,
// and rsmLibInitialize on the row's pool), the call reported with its status
// record, a hint from the world when it failed, rsmTerminate, the exit
// status.  A row's invoke does only the entry point's own call.
#pragma once

#include "commands/run.h"
#include "world/world_view.h"

#include <optional>
#include <string>

namespace rsmhost {

// The library started for one command: rsmSysInitialize, and with a pool
// rsmLibInitialize on it; rsmTerminate when the command is done.
class Frame {
  public:
    // With acceptMissingPool, a session that rsmLibInitialize opened although
    // the pool is missing (147) will do: the pool commands build or remove
    // the pool that the session would open.
    Frame(Run& run, const std::string* pool, bool acceptMissingPool = false);
    ~Frame() { closeSession(run_.out, session_); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    bool ready() const { return ready_; }
    HANDLE session() const { return session_.handle; }
    NTMS_GUID* pool() { return &session_.pool; }

  private:
    Run& run_;
    Session session_;
    bool ready_ = false;
};

// What a row's invoke works with.
struct LibraryCall {
    Run& run;
    const CommandSpec& command;
    std::optional<Volume> volume;   // the row's volume argument
    std::optional<NTMS_GUID> drive; // what prepare found (mount's --drive)
    Frame* frame = nullptr;
    RsmStatus status = freshStatus(); // the record the entry point fills

    const std::string& arg(size_t index) const { return run.invocation.args[index]; }
    HANDLE session() const { return frame->session(); }
    NTMS_GUID* pool() const { return frame->pool(); }
    // The value of a numeric option (checked by the parser), or fallback.
    DWORD number(const char* option, DWORD fallback) const;
    // A request record on the session and its pool, the rest zero.
    RsmExt request() const;
    // Reports the entry point's answer (its code and status record) and, when
    // it failed, the world's hint; true when it answered 0.  An invoke that
    // prints what the call produced calls it first; for one that does not,
    // the frame reports the code that invoke returns.
    bool answered(int code);
    bool reported = false;
};

// The handler of every row with an invoke.
int runLibraryCommand(Run& run);

} // namespace rsmhost
