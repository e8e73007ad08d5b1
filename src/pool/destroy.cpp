/* rsmDestroyMediaPool: deletes one pool directly below the instance top
 * pool, as a rule a library pool.  RSM deletes pools by id, so the pool is
 * opened by its path first.  The pools above it and the Import pools stay. */
#include "frame/pool_path.h"
#include "frame/result_maps.h"
#include "frame/state.h"
#include "frame/status.h"
#include "frame/trace.h"
#include "rsm/pool_calls.h"

extern "C" RSM_API int RSM_CDECL rsmDestroyMediaPool(HANDLE session, const char* poolName, RsmStatus* status)
{
    if (status == NULL) return RSM_FAILED;
    if (rsmValidSysInfo(status) != RSM_SUCCESS) return RSM_FAILED;
    if (poolName == NULL) return rsmRefuseNullArgument(status);

    char poolPath[RSM_POOL_PATH_SIZE];
    if (rsmComposePoolPath(poolPath, sizeof poolPath, InstanceTopPoolName, poolName) != 0) {
        rsmSetStatus(status, "pool path too long", RSM_FAILED, 902);
        return RSM_FAILED;
    }
    RSM_TRACE("Deleting the media pool %s from RSM for session %u\n", poolPath, rsmHandleNumber(session));

    /* Opening never creates: a missing pool stays missing. */
    NTMS_GUID medPool = {};
    DWORD result = RSM_CREATE_MEDIA_POOL(session, poolPath, NULL, NTMS_OPEN_EXISTING, &medPool, "&medPool");
    rsmSetStatus(status, "CreateNtmsMediaPool", result, 16);
    if (result != 0) return rsmMapResult(rsmDestroyPoolOpenMap, result);

    RSM_TRACE("Call DeleteNtmsMediaPool.\n");
    RSM_TRACE_GUID(&medPool, "&medPool");
    result = RSM_DELETE_MEDIA_POOL(session, &medPool);
    rsmSetStatus(status, "DeleteNtmsMediaPool", result, 17);
    return result == 0 ? RSM_SUCCESS : RSM_FAILED;
}
