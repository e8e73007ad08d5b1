/*
 * Makes each pool call once, traces its result under the caller's line and hands RSM's code back
 * unchanged.
 */
#include "rsm/pool_calls.h"

#include "rsm/call_trace.h"

DWORD rsmCallCreateMediaPool(int line, HANDLE session, const char* path, NTMS_GUID* mediaType, DWORD action,
                             NTMS_GUID* poolId, const char* poolIdLabel)
{
    DWORD result = CreateNtmsMediaPoolA(session, path, mediaType, action, NULL, poolId);
    // Traced whether or not the call succeeded, so after a failure the line can show what *poolId
    // held before; a caller that passes no label can trace the id itself, as rsmLibInitialize
    // does.
    if (poolIdLabel != NULL) RSM_TRACE_GUID_AT(line, poolId, poolIdLabel);
    RSM_TRACE_RESULT_AT(line, "CreateNtmsMediaPool", result);
    return result;
}

DWORD rsmCallDeleteMediaPool(int line, HANDLE session, NTMS_GUID* poolId)
{
    DWORD result = DeleteNtmsMediaPool(session, poolId);
    RSM_TRACE_RESULT_AT(line, "DeleteNtmsMediaPool", result);
    return result;
}

DWORD rsmCallMoveToMediaPool(int line, HANDLE session, NTMS_GUID* physicalMedia, NTMS_GUID* poolId)
{
    DWORD result = MoveToNtmsMediaPool(session, physicalMedia, poolId);
    RSM_TRACE_RESULT_AT(line, "MoveToNtmsMediaPool", result);
    return result;
}
