// Internal to the stand-in: the frame around every RSM operation and
// control call, written once.  An operation is served, in this order:
//
//   1. local or remote: where the world lives in a service, its arguments
//      go there (forward) and nothing else happens here;
//   2. the world's lock, held to the end;
//   3. the call record, with the operation, the session and its first id
//      argument (the first of a process reads the starting world); the
//      operation adds its other arguments (record), and may name the
//      object a fault is filtered by when that is not the first id;
//   4. a pending fault of the operation, which answers in its place
//      (faulted may act on it, as a listing that reports its count does);
//   5. the session check: ERROR_INVALID_HANDLE for a handle no session has;
//   6. the operation's own work, which answers the result;
//   7. finish: the operation completes the record (done), the call is
//      logged and its result answered; a pause the work noted is taken
//      once the world is released.
//
// A control call is served by steps 1 and 2 and its work.
#pragma once

#include "client/client.h"
#include "form/startup_world.h"
#include "model/operations.h"
#include "rehearsal/rehearsal.h"

#include <type_traits>

namespace rsmsim::detail {

struct Frame {
    Op op{};
    HANDLE session = nullptr;
    const NTMS_GUID* object = nullptr; // the first id argument: in the record, and the fault's filter
    bool checksSession = true;         // false where the session is the work's (open, close)
    bool pauses = false;               // the work may note a pause to take after the world is released
};

// The parts of an operation that the frame calls; record, faulted and
// done may be left out.
struct NoRecord {
    void operator()(Call&) const {}
};
struct AsFaulted {
    DWORD operator()(DWORD fault) const { return fault; }
};
struct NoDone {
    void operator()(Call&) const {}
};

// Steps 2 to 7, for a world in this process.
template <class Record, class Work, class Faulted = AsFaulted, class Done = NoDone>
DWORD serveHere(const Frame& frame, Record&& record, Work&& work, Faulted&& faulted = {}, Done&& done = {})
{
    DWORD result = 0;
    {
        auto hold = lockWorld();
        serveStartupWorld();
        Call call = startCall(frame.op, frame.session, frame.object);
        const NTMS_GUID* filter = frame.object;
        if constexpr (std::is_same_v<decltype(record(call)), const NTMS_GUID*>)
            filter = record(call);
        else
            record(call);
        if (auto fault = takeFault(frame.op, filter))
            call.result = faulted(*fault);
        else if (frame.checksSession && !sessionOpen(frame.session))
            call.result = ERROR_INVALID_HANDLE;
        else
            call.result = work(call);
        done(call);
        result = finish(call);
    }
    if (frame.pauses) pauseForNotedWait();
    return result;
}

// The whole frame of an RSM operation.
template <class Forward, class Record, class Work, class Faulted = AsFaulted, class Done = NoDone>
DWORD serve(const Frame& frame, Forward&& forward, Record&& record, Work&& work, Faulted&& faulted = {},
            Done&& done = {})
{
    if (client::remote()) return forward();
    return serveHere(frame, record, work, faulted, done);
}

// The frame of a control call: forwarded, or done under the world's lock.
template <class Forward, class Work> auto control(Forward&& forward, Work&& work) -> decltype(forward())
{
    if (client::remote()) return forward();
    auto hold = lockWorld();
    return work();
}

} // namespace rsmsim::detail
