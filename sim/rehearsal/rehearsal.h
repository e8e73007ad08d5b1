// Internal to the stand-in: what every RSM operation does around its own
// work: the session check, the faults and the call log.
#pragma once

#include "model/model.h"

#include <optional>

namespace rsmsim::detail {

// Sessions (sessions.cpp).
bool sessionOpen(HANDLE session);
void resetSessions();
// Closes a session whose process went away, as RSM does: no call, no fault.
void dropSession(HANDLE session);

// Faults (faults.cpp).  A fault answers the nth matching call of its
// operation (of any operation, anyOp) in place of the operation's work.
struct Fault {
    bool anyOp = false; // counts the calls of every operation
    Op op{};
    DWORD result = 0;
    unsigned nth = 0; // 0: every call
    bool hasObject = false;
    NTMS_GUID object{};
    unsigned seen = 0;         // matching calls since injection
    bool emptyListing = false; // an enumeration that answers 0 with nothing listed
};
void addFault(const Fault& fault);
// The faults that fired, in order (needs the world lock).
const std::vector<FiredFault>& firedFaultsHeld();
// Counts the call against every pending fault of the operation whose
// object filter matches, and answers the result of the first fault that
// fires.  object is the call's first id argument, null when it was not
// given.
std::optional<DWORD> takeFault(Op op, const NTMS_GUID* object);
// Whether a pending empty listing answers this enumeration.
bool takeEmptyListing(const NTMS_GUID* container);
void resetFaults();
// Whether any fault waits for its call (needs the world lock).
bool faultsPending();
// Records a LocalAlloc that failed as told, after callsBefore RSM calls
// were logged (needs the world lock).
void noteLocalAllocFault(DWORD result, size_t callsBefore);

// The call log (calllog.cpp).
void logCall(const Call& call);
void resetCalls();
size_t loggedCalls();
const std::vector<Call>& callLog();
void clearCallLog();
void keepCallLog(bool on); // whether calls are logged from now on

// A call record with the operation, the session and the first id argument.
// The first one of a process reads the starting world (startup_world.h).
Call startCall(Op op, HANDLE session, const NTMS_GUID* object);

// Logs the call and hands its result back.
DWORD finish(const Call& call);

// Operator requests (requests.cpp): one more request kept, as RSM keeps
// the requests that an operation submits on its own.
NTMS_GUID submitOperatorRequest(DWORD type, const std::string& text, const NTMS_GUID* arg1, const NTMS_GUID* arg2,
                                bool wide);

// Waits (waits.cpp).  An operation that waits out its time-out notes the
// pause while it holds the world; once the world is released it takes the
// pause through Sleep.  A service defers pauses: it takes each noted one
// (takeWait) and hands it back to the client, whose process pauses.
void noteWait(DWORD milliseconds);
DWORD takeWait();
void deferWaits(bool on);
void pauseForNotedWait();

} // namespace rsmsim::detail
