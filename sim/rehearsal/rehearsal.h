// Internal to the stand-in: the rehearsal wrapped around the model: the
// faults a test plants, the call log, and the pauses of operations that
// wait.  api/serve.h calls them in its frame around every operation.
#pragma once

#include "model/model.h"

#include <optional>

namespace rsmsim::detail {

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
    bool emptyListing = false; // an enumeration that answers with a count of result and no ids
};
void addFault(const Fault& fault);
// The faults that wait for their call, in order (needs the world lock).
const std::vector<Fault>& pendingFaultsHeld();
// The faults that fired, in order (needs the world lock).
const std::vector<FiredFault>& firedFaultsHeld();
// Counts the call against every pending fault of the operation whose
// object filter matches, and answers the result of the first fault that
// fires.  object is the call's first id argument, null when it was not
// given.
std::optional<DWORD> takeFault(Op op, const NTMS_GUID* object);
// An injected listing answer: the count to report, 0 for an empty listing.
std::optional<DWORD> takeListingAnswer(const NTMS_GUID* container);
void resetFaults();
// The faults that wait for their call, in the order they were planted
// (needs the world lock).
std::vector<Fault> pendingFaults();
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
// A function that sees every call as it finishes, logged or not (the
// service's console); called with the world's lock held.  Null: none.
void watchCalls(void (*watcher)(const Call& call));

// A call record with the operation, the session and the first id argument.
Call startCall(Op op, HANDLE session, const NTMS_GUID* object);

// Logs the call and hands its result back.
DWORD finish(const Call& call);

// Waits (waits.cpp).  The frame takes the pause that an operation noted
// (model.h) once the world is released, through Sleep.  A service defers
// pauses: it takes each noted one (takeWait) and hands it back to the
// client, whose process pauses.
void deferWaits(bool on);
void pauseForNotedWait();

} // namespace rsmsim::detail
