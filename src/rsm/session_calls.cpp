#include "rsm/session_calls.h"

#include "frame/trace.h"

HANDLE rsmCallOpenSession(int line, const char* applicationName, DWORD* lastError)
{
    HANDLE session = OpenNtmsSessionA(NULL, applicationName, 0);
    rsmTrace(line, "OpenNtmsSession: session %u\n", rsmHandleNumber(session));
    *lastError = 0;
    if (session != INVALID_HANDLE_VALUE) return session;
    *lastError = GetLastError();
    rsmTrace(line, "OpenNtmsSession: rc %d\n", (int)*lastError);
    return session;
}

DWORD rsmCallCloseSession(int line, HANDLE session)
{
    DWORD result = CloseNtmsSession(session);
    rsmTrace(line, "Fn=%s, rc=%d\n", "CloseNtmsSession", (int)result);
    return result;
}
