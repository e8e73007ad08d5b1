#include "support/library.h"

#include <cstring>

#include "frame/state.h"
#include "frame/trace.h"

void resetLibrary()
{
    rsmTraceClose();
    traceEnabled = 0;
    traceStarted = 0;
    std::memset(traceFileName, 0, sizeof traceFileName);
    initialized = 0;
    std::memset(&sysInfo, 0, sizeof sysInfo);
    std::memset(InstanceTopPoolName, 0, sizeof InstanceTopPoolName);
    std::memset(InstanceApplName, 0, sizeof InstanceApplName);
}
