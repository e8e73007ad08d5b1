#include "session/open_loop.h"

#include "frame/result_maps.h"
#include "frame/state.h"
#include "frame/trace.h"
#include "rsm/kernel.h"
#include "rsm/session_calls.h"

/* RSM answers 21 while the service is still starting, and 183 while an
 * earlier session of the same application is being torn down; both pass,
 * so they are worth another attempt.  Anything else will not. */
static int rsmSessionWorthRetry(DWORD lastError)
{
    return lastError == ERROR_NOT_READY || lastError == ERROR_ALREADY_EXISTS;
}

HANDLE rsmOpenSessionLoop(DWORD* lastError)
{
    DWORD error = 0;
    for (int attempt = 1; attempt <= RSM_SESSION_ATTEMPTS; attempt++) {
        if (attempt > 1) {
            rsmSleep(RSM_SESSION_RETRY_SLEEP_MS);
            RSM_TRACE("Call OpenNtmsSession, retry: %d\n", attempt - 1);
        }
        HANDLE session = RSM_OPEN_SESSION(InstanceApplName, &error);
        if (session != INVALID_HANDLE_VALUE) {
            *lastError = 0;
            return session;
        }
        if (!rsmSessionWorthRetry(error)) break;
    }
    *lastError = error;
    return INVALID_HANDLE_VALUE;
}

int rsmSessionOpenFailureCode(DWORD lastError) { return rsmMapResult(rsmSessionOpenFailureMap, lastError); }
