// The last error of a failed session open survives the trace lines that
// the open loop writes before it reads the error: with the trace on and RSM
// not ready at every attempt, the call still answers 130.  On Windows the C
// runtime's write path runs between the open and the read.
#include "cases.h"
#include "harness.h"

#include <rsmsim/control.h>

#include <cstring>

namespace host {

void checkNotReadyWithTheTraceOn(const std::string& traceDir)
{
    rsmsim::reset();
    rsmsim::buildDefaultWorld();
    rsmsim::injectFault(rsmsim::Op::OpenNtmsSession, ERROR_NOT_READY);
    checkEqual(rsmTraceSet(traceDir.c_str(), 1, 1), 0, "rsmTraceSet switches the trace on again");

    HANDLE session = nullptr;
    NTMS_GUID pool;
    std::memset(&pool, kSentinel, sizeof pool);
    RsmStatus status = sentinelStatus();
    checkEqual(rsmLibInitialize(&session, &pool, "LIB1", &status), 130,
               "rsmLibInitialize with RSM not ready at all ten attempts, trace on");
    checkStatus(status, "OpenNtmsSession", ERROR_NOT_READY, 21, "rsmLibInitialize status when RSM is not ready");
    checkEqual(rsmsim::calls(rsmsim::Op::OpenNtmsSession).size(), size_t{10}, "session opens attempted");

    rsmTraceSet(nullptr, -1, -1);
    rsmsim::clearFaults();
}

} // namespace host
