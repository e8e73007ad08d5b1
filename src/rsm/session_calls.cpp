/*
 * Opens and closes RSM sessions, one attempt per call; retries belong to rsmOpenSessionLoop.
 */
#include "rsm/session_calls.h"

#include "rsm/call_trace.h"

HANDLE rsmCallOpenSession(int line, const char* applicationName, DWORD* lastError)
{
    HANDLE session = OpenNtmsSessionA(NULL, applicationName, 0);
    // Runs before GetLastError below, so the reason survives only if tracing leaves the thread's
    // last error untouched.
    RSM_TRACE_AT(line, "OpenNtmsSession: session %u\n", rsmHandleNumber(session));
    *lastError = 0;
    if (session != INVALID_HANDLE_VALUE) return session;
    *lastError = GetLastError();
    RSM_TRACE_AT(line, "OpenNtmsSession: rc %d\n", (int)*lastError);
    return session;
}

DWORD rsmCallCloseSession(int line, HANDLE session)
{
    DWORD result = CloseNtmsSession(session);
    RSM_TRACE_RESULT_AT(line, "CloseNtmsSession", result);
    return result;
}
