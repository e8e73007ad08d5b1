/*
 * Opens or creates two nested pools, the outer one first because the path of the media import pool
 * runs through the Import pool. The Import pool's own id serves no later step: the second call
 * reaches its parent by path, and the caller receives only the inner pool's id.
 */
#include "pool/import_pools.h"

#include "frame/pool_path.h"
#include "frame/state.h"
#include "frame/status.h"
#include "frame/trace.h"
#include "rsm/pool_calls.h"

#define RSM_IMPORT_POOL_NAME "Import"

// 183 (ERROR_ALREADY_EXISTS) passes here as well as 0, whereas rsmBuildMediaPool takes it as a
// failure for the library pool.
static int rsmImportPoolReached(DWORD result) { return result == 0 || result == ERROR_ALREADY_EXISTS; }

int rsmCreateMediaImportPool(HANDLE session, const char* medTypeName, const NTMS_GUID* medType, NTMS_GUID* mediaPool,
                             RsmStatus* status)
{
    if (rsmValidSysInfo(status) != RSM_SUCCESS) return RSM_FAILED;

    /* Both paths are composed first, so that a name that does not fit is
     * refused before anything is created. */
    char importPath[RSM_IMPORT_POOL_PATH_SIZE];
    if (rsmComposePoolPath(importPath, sizeof importPath, InstanceTopPoolName, RSM_IMPORT_POOL_NAME) != 0) {
        rsmSetStatus(status, "pool path too long", RSM_FAILED, 903);
        return RSM_FAILED;
    }
    char mediaImportPath[RSM_IMPORT_POOL_PATH_SIZE];
    // The path just composed is the parent here, so a type named "X" ends up at
    // InstanceTopPoolName\Import\X.
    if (rsmComposePoolPath(mediaImportPath, sizeof mediaImportPath, importPath, medTypeName) != 0) {
        rsmSetStatus(status, "pool path too long", RSM_FAILED, 904);
        return RSM_FAILED;
    }

    RSM_TRACE("Entering rsmCreateMediaImportPool for session %u.\n", rsmHandleNumber(session));
    RSM_TRACE("Call CreateNtmsMediaPool with poolname %s.\n", importPath);
    NTMS_GUID import_pool = {};
    DWORD result = RSM_CREATE_MEDIA_POOL(session, importPath, NULL, NTMS_OPEN_ALWAYS, &import_pool, "&import_pool");
    if (!rsmImportPoolReached(result)) {
        // The status gets 132 rather than RSM's own result; the location tells which of the two
        // pools was refused.
        rsmSetStatus(status, "CreateNtmsMediaPool", RSM_FAILED, 201);
        return RSM_FAILED;
    }

    RSM_TRACE("Call CreateNtmsMediaPool with poolname %s.\n", mediaImportPath);
    RSM_TRACE_GUID(medType, "medType");
    /* RSM only reads the media type id. */
    NTMS_GUID mediaType = *medType;
    result = RSM_CREATE_MEDIA_POOL(session, mediaImportPath, &mediaType, NTMS_OPEN_ALWAYS, mediaPool, "mediaPool");
    if (!rsmImportPoolReached(result)) {
        // An Import pool created by the call above stays in place; NTMS_OPEN_ALWAYS opens it again
        // on a repeated call.
        rsmSetStatus(status, "CreateNtmsMediaPool", RSM_FAILED, 202);
        return RSM_FAILED;
    }
    return RSM_SUCCESS;
}
