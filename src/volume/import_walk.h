/* The import walks: find a named volume's side in an import pool of the
 * request pool's media type and allocate it to the request pool.  Two walks
 * share one routine and differ only in the constants of their
 * RsmImportWalk:
 *   - the reclaim walk (rsmAllocateFromVRXImport) searches the Import pool
 *     that the application keeps beside its library pools and moves the
 *     medium into the request pool before allocating it;
 *   - rsmAllocateFromImport searches RSM's own top-level Import pool and
 *     allocates the side from where it is. */
#ifndef RAVIDEVI_VOLUME_IMPORT_WALK_H
#define RAVIDEVI_VOLUME_IMPORT_WALK_H

#include "frame/list.h"
#include "ravidevi.h"

/* How a pool of the first list qualifies as the Import pool. */
typedef enum RsmImportPoolTest {
    RSM_IMPORT_POOL_BY_NAME = 0, /* its name is "Import", ignoring the case of A to Z */
    RSM_IMPORT_POOL_BY_TYPE      /* its PoolType is NTMS_POOLTYPE_IMPORT */
} RsmImportPoolTest;

typedef struct RsmImportWalk {
    const char* entryTrace;      /* "Entering ... for session %u, volume %s\n" */
    int listsParentPools;        /* 1: the first list is the request pool's parent's pools;
                                    0: RSM's top-level pools (no container) */
    const RsmListSite* poolSite; /* the first pool list */
    const RsmListSite* mediaPoolSite;
    const RsmListSite* partitionSite;
    RsmImportPoolTest importPoolTest;
    const char* poolSearchTrace; /* "Call GetNtmsObjectInformation search ... i=%d.\n" */
    int movesMedium;             /* 1: move the medium into the request pool before allocating */
    const char* allocateTrace;

    /* Status locations of the steps that the list sites do not write. */
    DWORD requestPoolReadLocation;
    DWORD noPoolsLocation;
    DWORD poolReadLocation;
    DWORD noImportPoolLocation;
    DWORD mediaPoolReadLocation;
    DWORD noMediaPoolLocation;
    DWORD partitionReadLocation;
    DWORD noPartitionLocation;
    DWORD moveLocation;
    DWORD allocateLocation;
} RsmImportWalk;

extern const RsmImportWalk rsmReclaimWalk;
extern const RsmImportWalk rsmTopImportWalk;

/* Runs one walk.  *notFound (when given) becomes 1 when the code is 3
 * because the volume's side is not in the searched pools: an "item not
 * found" step, or a chosen pool that holds nothing.  It stays 0 when RSM
 * refused the move or the allocation. */
int rsmImportWalkRun(const RsmImportWalk* walk, RsmExt* extP, DWORD tlim, int* notFound, RsmStatus* status);

/* Allocates the side extP->partId to the pool extP->mediaPool (RSM writes
 * extP->LMID), tracing trace first and writing the status at location;
 * returns RSM's answer as the walks map it. */
int rsmAllocateSide(RsmExt* extP, DWORD tlim, const char* trace, DWORD location, RsmStatus* status);

/* The two walks; notFound may be null. */
int rsmAllocateFromVRXImport(RsmExt* extP, DWORD tlim, int* notFound, RsmStatus* status);
int rsmAllocateFromImport(RsmExt* extP, DWORD tlim, int* notFound, RsmStatus* status);

#endif
