/* Opening and closing RSM sessions.  Each call traces its result under the
 * caller's source line, which the macros pass. */
#ifndef RAVIDEVI_RSM_SESSION_CALLS_H
#define RAVIDEVI_RSM_SESSION_CALLS_H

#include "rsm/rsm.h"

/* OpenNtmsSessionA on the local server with options 0.  Traces the handle;
 * when RSM gives none, reads the reason from the thread's last error after
 * that line, into *lastError, and traces it too.  *lastError is 0 for a
 * session. */
HANDLE rsmCallOpenSession(int line, const char* applicationName, DWORD* lastError);
#define RSM_OPEN_SESSION(applicationName, lastError) rsmCallOpenSession(__LINE__, (applicationName), (lastError))

DWORD rsmCallCloseSession(int line, HANDLE session);
#define RSM_CLOSE_SESSION(session) rsmCallCloseSession(__LINE__, (session))

#endif
