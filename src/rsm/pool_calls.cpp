#include "rsm/pool_calls.h"

#include "frame/trace.h"

DWORD rsmCallCreateMediaPool(int line, HANDLE session, const char* path, NTMS_GUID* mediaType, DWORD action,
                             NTMS_GUID* poolId, const char* poolIdLabel)
{
    DWORD result = CreateNtmsMediaPoolA(session, path, mediaType, action, NULL, poolId);
    if (poolIdLabel != NULL) rsmTraceGuid(poolId, line, poolIdLabel);
    rsmTrace(line, "Fn=%s, rc=%d\n", "CreateNtmsMediaPool", (int)result);
    return result;
}

DWORD rsmCallDeleteMediaPool(int line, HANDLE session, NTMS_GUID* poolId)
{
    DWORD result = DeleteNtmsMediaPool(session, poolId);
    rsmTrace(line, "Fn=%s, rc=%d\n", "DeleteNtmsMediaPool", (int)result);
    return result;
}

DWORD rsmCallMoveToMediaPool(int line, HANDLE session, NTMS_GUID* physicalMedia, NTMS_GUID* poolId)
{
    DWORD result = MoveToNtmsMediaPool(session, physicalMedia, poolId);
    rsmTrace(line, "Fn=%s, rc=%d\n", "MoveToNtmsMediaPool", (int)result);
    return result;
}
