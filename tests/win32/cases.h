// The groups of checks that the Windows test host runs, in this order: the
// entry points before initialization must run first, since nothing takes
// the library back to its not-initialized state.
#pragma once

#include "ravidevi.h"

#include <string>

namespace host {

void checkRecordLayouts();

// Every entry point, found by its plain name and called as cdecl before the
// library is initialized.
void checkEntryPointsBeforeInitialization();

// What the volume's way leaves for the trace file check to find.
struct WayRecord {
    bool complete = false; // every step ran
    SYSTEMTIME began{};    // local time when the trace was switched on
    HANDLE session = nullptr;
    DWORD tlim = 0;
    NTMS_GUID LMID{};
    std::string driveName;
};

// The way of one volume from pool building to pool removal, with the trace
// switched on into traceDir (which ends with a separator).
WayRecord checkVolumeWay(const std::string& traceDir);

// The trace file that checkVolumeWay left in traceDir.
void checkTraceFile(const std::string& traceDir, const WayRecord& way);

// A session open that RSM answers "not ready" throughout, with the trace on
// into traceDir: still 130 (about nine seconds of real sleeps).
void checkNotReadyWithTheTraceOn(const std::string& traceDir);

// A lookup whose enumeration reports 2^28 ids: the list's size would wrap,
// and it is refused.
void checkListSizeThatWraps();

} // namespace host
