// The Windows test host: loads ravidevi.dll as a host application does
// (through its import library, and by name at run time), drives the
// stand-in NTMSAPI.dll through its control API, and prints one line per
// check and "N passed, N failed".  Exit code 0 only if no check failed.
#include "cases.h"
#include "harness.h"

#include <string>

int main()
{
    char current[MAX_PATH];
    DWORD length = GetCurrentDirectoryA(sizeof current, current);
    std::string traceDir = std::string(current, length) + "\\host-trace\\";
    CreateDirectoryA(traceDir.c_str(), nullptr);
    DeleteFileA((traceDir + "rsmDllTrace.txt").c_str());

    host::checkRecordLayouts();
    host::checkEntryPointsBeforeInitialization();
    host::WayRecord way = host::checkVolumeWay(traceDir);
    host::checkTraceFile(traceDir, way);
    host::checkNotReadyWithTheTraceOn(traceDir);
    host::checkListSizeThatWraps();
    return host::summary();
}
