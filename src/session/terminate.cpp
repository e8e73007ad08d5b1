/* rsmTerminate: closes a session that rsmLibInitialize handed out.  It
 * needs no configuration, so it also works before initialization. */
#include "ravidevi.h"

#include "frame/trace.h"

extern "C" RSM_API int RSM_CDECL rsmTerminate(HANDLE session)
{
    RSM_TRACE("Closing session %u with RSM.\n", rsmHandleNumber(session));
    DWORD result = CloseNtmsSession(session);
    RSM_TRACE("Fn=CloseNtmsSession, rc=%d\n", (int)result);
    return (int)result;
}
