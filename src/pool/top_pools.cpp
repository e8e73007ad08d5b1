/*
 * Creates the two upper pool levels by path, the outer one first because the second lies inside
 * it. Each raw result goes through rsmTopPoolMap, which turns an existing pool into success;
 * without that, NTMS_CREATE_NEW would make every repeated call fail.
 */
#include "pool/top_pools.h"

#include "frame/result_maps.h"
#include "frame/state.h"
#include "frame/status.h"
#include "frame/trace.h"
#include "rsm/pool_calls.h"

// The new pool's id is dropped on return, since later steps address these pools by path.
static DWORD rsmCreateTopLevelPool(HANDLE session, const char* path)
{
    NTMS_GUID TopPool = {};
    return RSM_CREATE_MEDIA_POOL(session, path, NULL, NTMS_CREATE_NEW, &TopPool, "&TopPool");
}

int rsmCreateInstanceTopPool(HANDLE session, RsmStatus* status)
{
    /* The status carries the routine's own code, not RSM's raw result,
     * which is only traced. */
    RSM_TRACE("Entering rsmCreateInstanceTopPool for session %u.\n", rsmHandleNumber(session));
    RSM_TRACE("Call CreateNtmsMediaPool with TopPoolName %s.\n", sysInfo.TopPoolName);
    int code = rsmMapResult(rsmTopPoolMap, rsmCreateTopLevelPool(session, sysInfo.TopPoolName));
    if (code != RSM_SUCCESS) {
        rsmSetStatus(status, "CreateNtmsMediaPool", (DWORD)code, 500);
        return code;
    }

    RSM_TRACE("Call CreateNtmsMediaPool with InstanceTopPoolName %s.\n", InstanceTopPoolName);
    code = rsmMapResult(rsmTopPoolMap, rsmCreateTopLevelPool(session, InstanceTopPoolName));
    // Written on success too, so a good run leaves code 0 with location 501.
    rsmSetStatus(status, "CreateNtmsMediaPool", (DWORD)code, 501);
    return code;
}
