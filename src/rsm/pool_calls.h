/* RSM's pool operations.  Each call traces its result under the caller's
 * source line, which the macros pass. */
#ifndef RAVIDEVI_RSM_POOL_CALLS_H
#define RAVIDEVI_RSM_POOL_CALLS_H

#include "rsm/rsm.h"

/* CreateNtmsMediaPoolA with no security record: opens or creates the pool
 * at path as action says (NTMS_OPEN_EXISTING, NTMS_CREATE_NEW,
 * NTMS_OPEN_ALWAYS); mediaType may be null.  When poolIdLabel is given,
 * the GUID line of *poolId comes before the result line. */
DWORD rsmCallCreateMediaPool(int line, HANDLE session, const char* path, NTMS_GUID* mediaType, DWORD action,
                             NTMS_GUID* poolId, const char* poolIdLabel);
#define RSM_CREATE_MEDIA_POOL(session, path, mediaType, action, poolId, poolIdLabel)                                   \
    rsmCallCreateMediaPool(__LINE__, (session), (path), (mediaType), (action), (poolId), (poolIdLabel))

DWORD rsmCallDeleteMediaPool(int line, HANDLE session, NTMS_GUID* poolId);
#define RSM_DELETE_MEDIA_POOL(session, poolId) rsmCallDeleteMediaPool(__LINE__, (session), (poolId))

/* MoveToNtmsMediaPool of one physical medium into a pool. */
DWORD rsmCallMoveToMediaPool(int line, HANDLE session, NTMS_GUID* physicalMedia, NTMS_GUID* poolId);
#define RSM_MOVE_TO_MEDIA_POOL(session, physicalMedia, poolId)                                                         \
    rsmCallMoveToMediaPool(__LINE__, (session), (physicalMedia), (poolId))

#endif
