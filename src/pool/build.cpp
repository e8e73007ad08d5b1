/* rsmBuildMediaPool: sets up, in one call, the pool hierarchy that the host
 * application needs for one media type: the top pools, the library pool
 * with its description and allocation policies, and the Import pools.
 * Pools that exist are opened and set up again, so the call can be
 * repeated; nothing created before a failure is removed. */
#include <string.h>

#include "frame/pool_path.h"
#include "frame/state.h"
#include "frame/status.h"
#include "frame/text.h"
#include "frame/trace.h"
#include "pool/import_pools.h"
#include "pool/media_type_search.h"
#include "pool/top_pools.h"
#include "rsm/object_calls.h"
#include "rsm/pool_calls.h"

/* Gives the pool its description and lets it draw new volumes from free
 * media and hand released volumes back there.  Every other field is
 * written back as RSM delivered it; the record is cleared before the read,
 * so that bytes RSM leaves alone go back as zeros, not as stack contents. */
static int rsmMarkLibraryPool(HANDLE session, NTMS_GUID* mediaPool, const char* libraryName, RsmStatus* status)
{
    NTMS_OBJECTINFORMATIONA poolInfo;
    rsmClearObjectInformation(&poolInfo);
    RSM_TRACE("Call GetNtmsObjectInformation for mediaPool.");
    RSM_TRACE_GUID(mediaPool, "&mediaPool");
    DWORD result = RSM_GET_OBJECT_INFORMATION(session, mediaPool, NTMS_MEDIA_POOL, &poolInfo);
    if (result != 0) {
        rsmSetStatus(status, "GetNtmsObjectInformation", result, 12);
        return RSM_FAILED;
    }

    /* A long library name would not fit the field: the description is cut. */
    const char* const description[] = {sysInfo.ApplName, " created media pool for library ", libraryName};
    rsmJoinText(poolInfo.szDescription, sizeof poolInfo.szDescription, description,
                sizeof description / sizeof description[0]);
    poolInfo.Info.MediaPool.AllocationPolicy = NTMS_ALLOCATE_FROMSCRATCH;
    poolInfo.Info.MediaPool.DeallocationPolicy = NTMS_DEALLOCATE_TOSCRATCH;

    RSM_TRACE("Call SetNtmsObjectInformation for mediaPool.");
    RSM_TRACE_GUID(mediaPool, "&mediaPool");
    result = RSM_SET_OBJECT_INFORMATION(session, mediaPool, NTMS_MEDIA_POOL, &poolInfo);
    if (result != 0) {
        rsmSetStatus(status, "SetNtmsObjectInformation", result, 13);
        return RSM_FAILED;
    }
    return RSM_SUCCESS;
}

extern "C" RSM_API int RSM_CDECL rsmBuildMediaPool(HANDLE session, const char* libraryName, const char* medTypeName,
                                                   RsmStatus* status)
{
    if (status == NULL) return RSM_FAILED;
    if (rsmValidSysInfo(status) != RSM_SUCCESS) return RSM_FAILED;
    if (libraryName == NULL || medTypeName == NULL) return rsmRefuseNullArgument(status);
    RSM_TRACE("Entering rsmBuildMediaPool for session %u\n", rsmHandleNumber(session));
    int code = rsmCreateInstanceTopPool(session, status);
    RSM_TRACE("Fn=rsmCreateInstanceTopPool, rc=%d\n", code);
    if (code != RSM_SUCCESS) return code;

    char poolPath[RSM_POOL_PATH_SIZE];
    if (rsmComposePoolPath(poolPath, sizeof poolPath, InstanceTopPoolName, libraryName) != 0) {
        rsmSetStatus(status, "pool path too long", RSM_FAILED, 901);
        return RSM_FAILED;
    }
    RSM_TRACE("rsmBuildMediaPool: poolname %s.\n", poolPath);

    NTMS_GUID medType = {};
    NTMS_OBJECTINFORMATIONA medTypeInfo;
    code = rsmFindMediaType(session, medTypeName, &medType, &medTypeInfo, status);
    if (code != RSM_SUCCESS) return code;
    /* RSM's name field need not hold its NUL; the copy always does. */
    char medTypeNameFound[sizeof medTypeInfo.szName + 1];
    memcpy(medTypeNameFound, medTypeInfo.szName, sizeof medTypeInfo.szName);
    medTypeNameFound[sizeof medTypeInfo.szName] = '\0';

    RSM_TRACE("Call CreateNtmsMediaPool to create the new media pool\n");
    RSM_TRACE_GUID(&medType, "&medType");
    NTMS_GUID mediaPool = {};
    DWORD result = RSM_CREATE_MEDIA_POOL(session, poolPath, &medType, NTMS_OPEN_ALWAYS, &mediaPool, "&mediaPool");
    rsmSetStatus(status, "CreateNtmsMediaPool", result, 11);
    /* An opened pool answers 0; 183 means RSM did not hand the pool over. */
    if (result != 0) return RSM_FAILED;

    RSM_TRACE("Call rsmCreateMediaImportPool to create import pool for this media type %s\n", medTypeNameFound);
    RSM_TRACE_GUID(&medType, "&medType");
    NTMS_GUID media_import_pool = {};
    code = rsmCreateMediaImportPool(session, medTypeNameFound, &medType, &media_import_pool, status);
    RSM_TRACE_GUID(&media_import_pool, "&media_import_pool");
    RSM_TRACE("Fn=rsmCreateMediaImportPool, rc=%d\n", code);
    if (code != RSM_SUCCESS) return code;

    return rsmMarkLibraryPool(session, &mediaPool, libraryName, status);
}
