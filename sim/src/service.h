// Internal to the stand-in: what every RSM operation does around its own
// work: the session check, the faults and the call log.
#pragma once

#include "model.h"

#include <optional>

namespace rsmsim::detail {

// Sessions (sessions.cpp).
bool sessionOpen(HANDLE session);
void resetSessions();
// Closes a session whose process went away, as RSM does: no call, no fault.
void dropSession(HANDLE session);

// Faults (faults.cpp).  Counts the call against every pending fault of the
// operation whose object filter matches, and answers the result of the
// first fault that fires.  object is the call's first id argument, null
// when it was not given.
std::optional<DWORD> takeFault(Op op, const NTMS_GUID* object);
// An injected listing answer: the count to report, 0 for an empty listing.
std::optional<DWORD> takeListingAnswer(const NTMS_GUID* container);
void resetFaults();
// Whether any fault waits for its call (needs the world lock).
bool faultsPending();
// Records a LocalAlloc that failed as told (takes the world lock).
void noteLocalAllocFault(DWORD result);

// The call log (calllog.cpp).
void logCall(const Call& call);
void resetCalls();
size_t loggedCalls();

// A call record with the operation, the session and the first id argument.
// The first one of a process reads the starting world (startup_world.h).
Call startCall(Op op, HANDLE session, const NTMS_GUID* object);

// Logs the call and hands its result back.
DWORD finish(const Call& call);

// Operator requests (requests.cpp): one more request kept, as RSM keeps
// the requests that an operation submits on its own.
// application names the session that submitted it ("" for RSM's own).
NTMS_GUID submitOperatorRequest(DWORD type, const std::string& text, const NTMS_GUID* arg1, const NTMS_GUID* arg2,
                                bool wide, const std::string& application = "");
// When a request was submitted, as RSM reports it (UTC); all zeros for none.
SYSTEMTIME requestTime(std::uint64_t submittedMs);
// The application name of an open session, "" for any other handle.
std::string applicationOf(HANDLE session);

// Waits (waits.cpp).  An operation that waits out its time-out notes the
// pause while it holds the world; once the world is released it takes the
// pause through Sleep.  A service defers pauses: it takes each noted one
// (takeWait) and hands it back to the client, whose process pauses.
void noteWait(DWORD milliseconds);
DWORD takeWait();
void deferWaits(bool on);
void pauseForNotedWait();

} // namespace rsmsim::detail
