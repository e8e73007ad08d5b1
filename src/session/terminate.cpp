/* rsmTerminate: closes a session that rsmLibInitialize handed out.  It
 * needs no configuration, so it also works before initialization. */
#include "ravidevi.h"

#include "frame/trace.h"
#include "rsm/session_calls.h"

extern "C" RSM_API int RSM_CDECL rsmTerminate(HANDLE session)
{
    RSM_TRACE("Closing session %u with RSM.\n", rsmHandleNumber(session));
    return (int)RSM_CLOSE_SESSION(session);
}
