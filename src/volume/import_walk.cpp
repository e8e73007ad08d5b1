/* The import walks.  Each stage lists one level of pools (or the sides of
 * the chosen pool), reads the entries in RSM's order and takes the first
 * that qualifies; every failure ends the walk at once.  Only one working
 * list exists at a time. */
#include "volume/import_walk.h"

#include <stdint.h>
#include <string.h>

#include "frame/result_maps.h"
#include "frame/status.h"
#include "frame/text.h"
#include "frame/trace.h"
#include "rsm/media_calls.h"
#include "rsm/object_calls.h"
#include "rsm/pool_calls.h"
#include "rsm/rsm.h"

/* The lists of both walks. */
#define IMPORT_TOP_TRACE "Call EnumerateNtmsObject for GUIDs of top level media pools.\n"
#define IMPORT_MEDIA_TRACE "Call EnumerateNtmsObject for GUIDs of media level media pools.\n"
#define IMPORT_PARTITION_TRACE "Call EnumerateNtmsObject for GUIDs for media in the pool.\n"

/* rsmAllocateFromImport: RSM's top-level pools. */
const RsmListSite rsmSiteImportTopPools = {
    .type = NTMS_MEDIA_POOL,
    .firstCapacity = 50,
    .hasSecondAttempt = 1,
    .growth = 2,
    .traceBefore = IMPORT_TOP_TRACE,
    .traceResult = "Fn=%s, list_size=%d, rc=%d\n",
    .firstAllocLocation = 65,
    .firstEnumLocation = 28,
    .secondAllocLocation = 66,
    .secondEnumLocation = 29,
};

/* rsmAllocateFromImport: the pools inside the Import pool (its count). */
const RsmListSite rsmSiteImportMediaPools = {
    .type = NTMS_MEDIA_POOL,
    .hasContainer = 1,
    .capacityFromCaller = 1,
    .hasSecondAttempt = 1,
    .growth = 2,
    .traceBefore = IMPORT_MEDIA_TRACE,
    .traceResult = "Fn=%s, no_pools=%d, rc=%d\n",
    .firstAllocLocation = 67,
    .firstEnumLocation = 31,
    .secondAllocLocation = 68,
    .secondEnumLocation = 32,
};

/* rsmAllocateFromImport: the partitions of a media-level pool (its count + 2). */
const RsmListSite rsmSiteImportPartitions = {
    .type = NTMS_PARTITION,
    .hasContainer = 1,
    .capacityFromCaller = 1,
    .firstCapacity = 2,
    .traceBefore = IMPORT_PARTITION_TRACE,
    .traceResult = "Fn=%s, mediano=%d, rc=%d\n",
    .firstAllocLocation = 69,
    .firstEnumLocation = 34,
};

/* rsmAllocateFromVRXImport: the pools below the request pool's parent. */
const RsmListSite rsmSiteReclaimParentPools = {
    .type = NTMS_MEDIA_POOL,
    .hasContainer = 1,
    .firstCapacity = 50,
    .hasSecondAttempt = 1,
    .growth = 2,
    .traceBefore = IMPORT_TOP_TRACE,
    .traceResult = "Fn=%s, list_size=%d, rc=%d\n",
    .firstAllocLocation = 301,
    .firstEnumLocation = 302,
    .secondAllocLocation = 303,
    .secondEnumLocation = 304,
};

/* rsmAllocateFromVRXImport: the pools inside the Import pool (its count). */
const RsmListSite rsmSiteReclaimMediaPools = {
    .type = NTMS_MEDIA_POOL,
    .hasContainer = 1,
    .capacityFromCaller = 1,
    .hasSecondAttempt = 1,
    .growth = 2,
    .traceBefore = IMPORT_MEDIA_TRACE,
    .traceResult = "Fn=%s, no_pools=%d, rc=%d\n",
    .firstAllocLocation = 308,
    .firstEnumLocation = 309,
    .secondAllocLocation = 310,
    .secondEnumLocation = 311,
};

/* rsmAllocateFromVRXImport: the partitions of a media-level pool (its count + 2). */
const RsmListSite rsmSiteReclaimPartitions = {
    .type = NTMS_PARTITION,
    .hasContainer = 1,
    .capacityFromCaller = 1,
    .firstCapacity = 2,
    .traceBefore = IMPORT_PARTITION_TRACE,
    .traceResult = "Fn=%s, mediano=%d, rc=%d\n",
    .firstAllocLocation = 314,
    .firstEnumLocation = 315,
};

/* Both walks: reclaim from the application's Import pool beside the library
 * pools, with a move; and allocation from RSM's top-level Import pool,
 * without one. */
const RsmImportWalk rsmReclaimWalk = {
    .entryTrace = "Entering rsmAllocateFromVRXImport for session %u, volume %s\n",
    .listsParentPools = 1,
    .poolSite = &rsmSiteReclaimParentPools,
    .mediaPoolSite = &rsmSiteReclaimMediaPools,
    .partitionSite = &rsmSiteReclaimPartitions,
    .importPoolTest = RSM_IMPORT_POOL_BY_NAME,
    .poolSearchTrace = "Call GetNtmsObjectInformation search the VRX pools i=%d.\n",
    .movesMedium = 1,
    .allocateTrace = "Call AllocateNtmsMedia allocate volume within the library pool\n",
    .requestPoolReadLocation = 300,
    .noPoolsLocation = 305,
    .poolReadLocation = 306,
    .noImportPoolLocation = 307,
    .mediaPoolReadLocation = 312,
    .noMediaPoolLocation = 313,
    .partitionReadLocation = 316,
    .noPartitionLocation = 317,
    .moveLocation = 318,
    .allocateLocation = 319,
};

const RsmImportWalk rsmTopImportWalk = {
    .entryTrace = "Entering rsmAllocateFromImport for session %u, volume %s\n",
    .listsParentPools = 0,
    .poolSite = &rsmSiteImportTopPools,
    .mediaPoolSite = &rsmSiteImportMediaPools,
    .partitionSite = &rsmSiteImportPartitions,
    .importPoolTest = RSM_IMPORT_POOL_BY_TYPE,
    .poolSearchTrace = "Call GetNtmsObjectInformation search the top level pools i=%d.\n",
    .movesMedium = 0,
    .allocateTrace = "Call AllocateNtmsMedia allocate it to QELD's pool\n",
    .requestPoolReadLocation = 27,
    .noPoolsLocation = 107,
    .poolReadLocation = 30,
    .noImportPoolLocation = 100,
    .mediaPoolReadLocation = 33,
    .noMediaPoolLocation = 101,
    .partitionReadLocation = 35,
    .noPartitionLocation = 102,
    .moveLocation = 0, /* no move */
    .allocateLocation = 36,
};

/* A pool list's enumeration as the walk's code: RSM's out of memory on the
 * first (or only) enumeration is 20, every other failure 21. */
static int rsmMapPoolList(const RsmList* list)
{
    if (list->result == 0) return RSM_SUCCESS;
    if (!list->secondAttempt && list->result == ERROR_NOT_ENOUGH_MEMORY) return RSM_OUT_OF_MEMORY;
    return RSM_MOUNT_FAILED;
}

static int rsmIsImportPool(const RsmImportWalk* walk, const NTMS_OBJECTINFORMATIONA* info)
{
    if (walk->importPoolTest == RSM_IMPORT_POOL_BY_TYPE) return info->Info.MediaPool.PoolType == NTMS_POOLTYPE_IMPORT;
    return rsmTextEqualNoCase(info->szName, sizeof info->szName, "Import", SIZE_MAX);
}

/* The state that one stage hands to the next. */
typedef struct RsmWalkState {
    NTMS_GUID mediaType;      /* the request pool's media type */
    NTMS_GUID parent;         /* the request pool's parent, when the walk lists its pools */
    NTMS_GUID importPool;     /* the chosen Import pool */
    DWORD importPoolChildren; /* its dwNumberOfMediaPools */
    NTMS_GUID mediaPool;      /* the chosen media-level pool */
    DWORD mediaPoolMedia;     /* its dwNumberOfPhysicalMedia */
    NTMS_OBJECTINFORMATIONA info;
} RsmWalkState;

/* The request pool's media type and, where the walk needs it, its parent. */
static int rsmReadRequestPool(const RsmImportWalk* walk, RsmExt* extP, RsmWalkState* state, RsmStatus* status)
{
    DWORD result = RSM_GET_OBJECT_INFORMATION(extP->session, &extP->mediaPool, NTMS_MEDIA_POOL, &state->info);
    if (result != 0) {
        rsmSetStatus(status, "GetNtmsObjectInformation", result, walk->requestPoolReadLocation);
        return RSM_ALLOCATE_FAILED;
    }
    state->mediaType = state->info.Info.MediaPool.MediaType;
    if (walk->listsParentPools) state->parent = state->info.Info.MediaPool.Parent;
    return RSM_SUCCESS;
}

/* The first pool of the first list that qualifies as the Import pool. */
static int rsmChooseImportPool(const RsmImportWalk* walk, RsmExt* extP, RsmWalkState* state, int* notFound,
                               RsmStatus* status)
{
    RsmList list;
    if (rsmListFetch(walk->poolSite, extP->session, walk->listsParentPools ? &state->parent : NULL, 0, &list, status) !=
        0)
        return RSM_OUT_OF_MEMORY;

    int rc = rsmMapPoolList(&list);
    if (list.count == 0) {
        /* Nothing listed: whatever the enumeration answered, there is no pool
         * to search; the status keeps the walk's code so far. */
        rsmSetStatus(status, "item not found", (DWORD)rc, walk->noPoolsLocation);
        rsmListFree(&list);
        *notFound = 1;
        return RSM_MEDIA_UNAVAILABLE;
    }
    if (rc != RSM_SUCCESS) {
        rsmListFree(&list);
        return rc;
    }

    int chosen = 0;
    for (DWORD i = 0; i < list.count && !chosen; i++) {
        RSM_TRACE(walk->poolSearchTrace, (int)i);
        RSM_TRACE_GUID(&list.ids[i], "&list[i]");
        DWORD result = RSM_GET_OBJECT_INFORMATION(extP->session, &list.ids[i], NTMS_MEDIA_POOL, &state->info);
        rsmSetStatus(status, "GetNtmsObjectInformation", result, walk->poolReadLocation);
        if (result != 0) {
            rc = RSM_MOUNT_FAILED;
            break;
        }
        if (rsmIsImportPool(walk, &state->info)) {
            state->importPool = list.ids[i];
            state->importPoolChildren = state->info.Info.MediaPool.dwNumberOfMediaPools;
            chosen = 1;
        }
    }

    rsmListFree(&list);
    if (rc != RSM_SUCCESS) return rc;
    if (!chosen) {
        rsmSetStatus(status, "item not found", 0, walk->noImportPoolLocation);
        *notFound = 1;
        return RSM_MEDIA_UNAVAILABLE;
    }
    return RSM_SUCCESS;
}

/* The first pool inside the Import pool with the request pool's media type. */
static int rsmChooseMediaPool(const RsmImportWalk* walk, RsmExt* extP, RsmWalkState* state, int* notFound,
                              RsmStatus* status)
{
    RsmList list;
    if (rsmListFetch(walk->mediaPoolSite, extP->session, &state->importPool, state->importPoolChildren, &list,
                     status) != 0)
        return RSM_OUT_OF_MEMORY;

    int rc = rsmMapPoolList(&list);
    if (list.count == 0) {
        /* An empty Import pool: the status keeps the enumeration's entry. */
        rsmListFree(&list);
        *notFound = 1;
        return RSM_MEDIA_UNAVAILABLE;
    }
    if (rc != RSM_SUCCESS) {
        rsmListFree(&list);
        return rc;
    }

    int chosen = 0;
    for (DWORD i = 0; i < list.count && !chosen; i++) {
        RSM_TRACE("Call GetNtmsObjectInformation search the media pool i=%d.\n", (int)i);
        RSM_TRACE_GUID(&list.ids[i], "&(list[i])");
        DWORD result = RSM_GET_OBJECT_INFORMATION(extP->session, &list.ids[i], NTMS_MEDIA_POOL, &state->info);
        rsmSetStatus(status, "GetNtmsObjectInformation", result, walk->mediaPoolReadLocation);
        if (result != 0) {
            rc = RSM_MOUNT_FAILED;
            break;
        }
        if (memcmp(&state->info.Info.MediaPool.MediaType, &state->mediaType, sizeof state->mediaType) == 0) {
            state->mediaPool = list.ids[i];
            state->mediaPoolMedia = state->info.Info.MediaPool.dwNumberOfPhysicalMedia;
            chosen = 1;
        }
    }

    rsmListFree(&list);
    if (rc != RSM_SUCCESS) return rc;
    if (!chosen) {
        rsmSetStatus(status, "item not found", 0, walk->noMediaPoolLocation);
        *notFound = 1;
        return RSM_MEDIA_UNAVAILABLE;
    }
    if (state->mediaPoolMedia == 0) {
        /* A pool without media holds no side; the status keeps its read. */
        *notFound = 1;
        return RSM_MEDIA_UNAVAILABLE;
    }
    return RSM_SUCCESS;
}

/* The side of the chosen media-level pool that carries the volume's name;
 * writes partId and PMID as soon as it is found. */
static int rsmFindSide(const RsmImportWalk* walk, RsmExt* extP, RsmWalkState* state, int* notFound, RsmStatus* status)
{
    RsmList list;
    if (rsmListFetch(walk->partitionSite, extP->session, &state->mediaPool, state->mediaPoolMedia, &list, status) != 0)
        return RSM_OUT_OF_MEMORY;

    /* The list is sized from the pool's count of media and never enlarged. */
    if (list.result != 0) {
        rsmListFree(&list);
        return list.result == ERROR_NOT_ENOUGH_MEMORY ? RSM_OUT_OF_MEMORY : RSM_ACCESS_FAILED;
    }

    int found = 0;
    for (DWORD i = 0; i < list.count && !found; i++) {
        RSM_TRACE("Call GetNtmsObjectInformation search each partition i=%d.\n", (int)i);
        RSM_TRACE_GUID(&list.ids[i], "&(list[i])");
        DWORD result = RSM_GET_OBJECT_INFORMATION(extP->session, &list.ids[i], NTMS_PARTITION, &state->info);
        if (result != 0) {
            rsmSetStatus(status, "GetNtmsObjectInformation", result, walk->partitionReadLocation);
            rsmListFree(&list);
            return RSM_ACCESS_FAILED;
        }
        /* The caller's name is read up to its NUL; RSM's field may fill its
         * whole width. */
        if (rsmTextEqualNoCase(extP->volser, SIZE_MAX, (const char*)state->info.Info.Partition.OmidLabelId,
                               sizeof state->info.Info.Partition.OmidLabelId)) {
            extP->partId = list.ids[i];
            extP->PMID = state->info.Info.Partition.PhysicalMedia;
            found = 1;
        }
    }

    rsmListFree(&list);
    if (!found) {
        rsmSetStatus(status, "item not found", 0, walk->noPartitionLocation);
        *notFound = 1;
        return RSM_MEDIA_UNAVAILABLE;
    }
    return RSM_SUCCESS;
}

/* Moves the medium into the request pool where the walk does so, then
 * allocates the side from the request pool.  A medium that was moved stays
 * in the request pool when the allocation fails. */
static int rsmTakeSide(const RsmImportWalk* walk, RsmExt* extP, DWORD tlim, RsmStatus* status)
{
    if (walk->movesMedium) {
        RSM_TRACE("Call MoveToNtmsMediaPool move the volume to the library pool\n");
        RSM_TRACE_GUID(&extP->PMID, "&extP -> PMID");
        RSM_TRACE_GUID(&extP->mediaPool, "&extP -> mediaPool");
        DWORD moved = RSM_MOVE_TO_MEDIA_POOL(extP->session, &extP->PMID, &extP->mediaPool);
        rsmSetStatus(status, "MoveToNtmsMediaPool", moved, walk->moveLocation);
        if (moved != 0) return rsmMapResult(rsmSpecificRequestMap, moved);
    }

    return rsmAllocateSide(extP, tlim, walk->allocateTrace, walk->allocateLocation, status);
}

int rsmAllocateSide(RsmExt* extP, DWORD tlim, const char* trace, DWORD location, RsmStatus* status)
{
    RSM_TRACE_TEXT(trace);
    RSM_TRACE_GUID(&extP->mediaPool, "&extP -> mediaPool");
    RSM_TRACE_GUID(&extP->partId, "&extP -> partId");
    DWORD result = RSM_ALLOCATE_MEDIA(extP->session, &extP->mediaPool, &extP->partId, &extP->LMID,
                                      NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE, tlim, "&extP -> LMID");
    rsmSetStatus(status, "AllocateNtmsMedia", result, location);
    return rsmMapResult(rsmSpecificRequestMap, result);
}

int rsmImportWalkRun(const RsmImportWalk* walk, RsmExt* extP, DWORD tlim, int* notFound, RsmStatus* status)
{
    int ignored = 0;
    if (notFound == NULL) notFound = &ignored;
    *notFound = 0;

    RSM_TRACE(walk->entryTrace, rsmHandleNumber(extP->session), extP->volser);
    RSM_TRACE_GUID(&extP->mediaPool, "&extP -> mediaPool");

    RsmWalkState state;
    memset(&state, 0, sizeof state);

    int rc = rsmReadRequestPool(walk, extP, &state, status);
    if (rc == RSM_SUCCESS) rc = rsmChooseImportPool(walk, extP, &state, notFound, status);
    if (rc == RSM_SUCCESS) rc = rsmChooseMediaPool(walk, extP, &state, notFound, status);
    if (rc == RSM_SUCCESS) rc = rsmFindSide(walk, extP, &state, notFound, status);
    if (rc == RSM_SUCCESS) rc = rsmTakeSide(walk, extP, tlim, status);
    return rc;
}

int rsmAllocateFromVRXImport(RsmExt* extP, DWORD tlim, int* notFound, RsmStatus* status)
{
    return rsmImportWalkRun(&rsmReclaimWalk, extP, tlim, notFound, status);
}

int rsmAllocateFromImport(RsmExt* extP, DWORD tlim, int* notFound, RsmStatus* status)
{
    return rsmImportWalkRun(&rsmTopImportWalk, extP, tlim, notFound, status);
}
