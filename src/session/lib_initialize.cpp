/* rsmLibInitialize: opens a session for the host application and opens its
 * library pool by name, so that the host learns the pool's id. */
#include "frame/pool_path.h"
#include "frame/result_maps.h"
#include "frame/state.h"
#include "frame/status.h"
#include "frame/trace.h"
#include "rsm/pool_calls.h"
#include "session/open_loop.h"

extern "C" RSM_API int RSM_CDECL rsmLibInitialize(HANDLE* session, NTMS_GUID* mediaPool, const char* poolName,
                                                  RsmStatus* status)
{
    if (status == NULL) return RSM_FAILED;
    if (rsmValidSysInfo(status) != RSM_SUCCESS) return RSM_FAILED;
    if (session == NULL || mediaPool == NULL || poolName == NULL) return rsmRefuseNullArgument(status);
    RSM_TRACE("Entering rsmLibInitialize, InstanceApplName:%s\n", InstanceApplName);

    /* The path is composed before the session is opened: a name that does
     * not fit is refused without leaving the caller a session to close. */
    char poolPath[RSM_POOL_PATH_SIZE];
    if (rsmComposePoolPath(poolPath, sizeof poolPath, InstanceTopPoolName, poolName) != 0) {
        rsmSetStatus(status, "pool path too long", RSM_FAILED, 900);
        return RSM_FAILED;
    }

    DWORD lastError = 0;
    HANDLE opened = rsmOpenSessionLoop(&lastError);
    if (opened == INVALID_HANDLE_VALUE) {
        rsmSetStatus(status, "OpenNtmsSession", lastError, 21);
        return rsmSessionOpenFailureCode(lastError);
    }

    /* The caller owns the session from here on, also when the pool fails. */
    *session = opened;
    RSM_TRACE("Creating the media pool %s from RSM for session %u\n", poolPath, rsmHandleNumber(opened));
    DWORD result = RSM_CREATE_MEDIA_POOL(opened, poolPath, NULL, NTMS_OPEN_EXISTING, mediaPool, NULL);
    RSM_TRACE_GUID(mediaPool, "mediaPool");
    rsmSetStatus(status, "CreateNtmsMediaPool", result, 22);

    return rsmMapResult(rsmLibraryPoolOpenMap, result);
}
