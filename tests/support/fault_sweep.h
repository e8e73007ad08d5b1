// The fault sweep's runs: a scenario arranges a world and calls one entry
// point; a run makes it afresh with faults injected and keeps what the
// checks need.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ravidevi.h"
#include <rsmsim/control.h>

namespace sweep {

// What a scenario's arrangement hands to its call.
struct Stage {
    HANDLE session{};   // opened by the arrangement
    HANDLE handedOut{}; // a session that the call hands to its caller
    NTMS_GUID pool{};
    NTMS_GUID lmid{};
    NTMS_GUID part{};
    NTMS_GUID physical{};
    RsmExt ext{};
    DWORD isOnline = 0;
    DWORD barCodeLength = 0;
    char barCode[64]{};
    char sequenceNumber[32]{};
};

struct Scenario {
    std::string name;
    std::function<Stage()> arrange;                          // builds the world on a reset stand-in
    std::function<int(Stage&, RsmStatus&)> act;              // the one entry point call
    bool noStatus = false;                                   // the entry point takes no status
    bool walks = false;                                      // a lookup miss goes on with the import walks
    bool driveSweep = false;                                 // the drive sweep's own session is closed at its end
    bool wideRequest = false;                                // submits an operator request
    std::function<bool(const rsmsim::FiredFault&)> arranged; // faults of the arrangement, not of the sweep
};
void PrintTo(const Scenario& scenario, std::ostream* out);

struct Outcome {
    int code = 0;
    RsmStatus status{};
    std::vector<rsmsim::Call> calls{};       // the entry point's RSM calls
    std::vector<rsmsim::FiredFault> fired{}; // the sweep's faults that fired
    long liveLocalAllocs = 0;
    unsigned loadedModules = 0;
    std::vector<HANDLE> sessionsLeftOpen{}; // opened by the call, not handed out, still open

    // The index of the first call of an import walk (its read of the
    // request pool), or the number of calls when no walk ran.
    size_t walkStart() const;
    bool closeAttempted(HANDLE session) const;
};

// Resets the stand-in, arranges the scenario, injects the faults and makes
// the call.  The library keeps its initialization and its trace settings.
Outcome runScenario(const Scenario& scenario, const std::function<void()>& inject);

// The status names one of the faults (its call and, for an RSM call, its
// result), or an RSM call made after the first one with that call's result.
// At the top pool steps, whose rc carries the code returned, the rc is that
// code.
bool statusNamesFaultOrLater(const Outcome& run);

// The status record's funcName for an RSM operation.
std::string statusName(rsmsim::Op op);
std::string describe(const rsmsim::FiredFault& fault);
std::string describe(const RsmStatus& status);

} // namespace sweep
