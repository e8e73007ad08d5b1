// What one trace line's message says, read on its own: which of the texts
// the library writes it is, and the names and numbers it carries.  Reading
// a message needs nothing of the calls around it, so the lines of a file's
// pieces are read at once on several threads; the Grouper then places each
// line in its call, one after another.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace rsmhost::trace {

struct Message {
    enum class Kind : std::uint8_t {
        Other,
        Entering,       // "Entering NAME ...": an entry point or a routine
        Result,         // "Fn=NAME, ..., rc=N": an RSM call's or a routine's result
        Guid,           // "LABEL GUID: {...}"
        SessionOpened,  // "OpenNtmsSession: session N"
        SessionRefused, // "OpenNtmsSession: rc N"
        SessionRetry,   // "Call OpenNtmsSession, retry: ..."
        ReleaseAttempt, // "Call DeallocateNtmsMedia retry N times, rc = N ..."
        GiveBackResult, // "Call rsmDeleteById rc2=N"
        Closing,        // "Closing session N with RSM."
        Dismounting,    // "Dismounting the mounted volume for session N"
        DestroyingPool, // "Deleting the media pool ..."
        SysInitialize,  // "rsmSysInitialize: Initializing the DLL internals."
        TraceEnabled,
        TraceDisabled,
        TraceBegin,
        TraceEnd,
        TraceOutput, // "Set trace output to file ...", "===================== Trace ..."
    };
    // The labels of GUID lines that tell where a call stands.
    enum class Label : std::uint8_t { Other, MediaPool, MediaType, ScratchGiveBack, MediaId };

    Kind kind = Kind::Other;
    Label label = Label::Other;
    bool entryPoint = false;                // Entering: the name is an entry point's
    bool routine = false;                   // Result: the name is a routine's (a code of the library's)
    int rc = 0;                             // Result, SessionRefused, ReleaseAttempt, GiveBackResult
    std::string_view name;                  // Entering, Result and the retries: interned, lives as long as the process
    std::optional<std::string_view> volume; // Entering: after ", volume "
    std::optional<unsigned> session;        // Entering, SessionOpened, Closing, Dismounting, DestroyingPool
    std::optional<long long> number;        // Result: the count an enumeration reports; ReleaseAttempt: the attempt
};

Message readMessage(std::string_view message);

// The names of operations and routines, kept once for the whole process so
// that a call's steps stay valid after the Grouper that made them.
std::string_view intern(std::string_view text);

} // namespace rsmhost::trace
