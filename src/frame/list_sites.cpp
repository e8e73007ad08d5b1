/* The constants of every object list retrieval in the library.  Fields not
 * named are 0: no container, a constant first capacity, no second attempt,
 * statuses written on every outcome, rc 0 for a failed allocation. */
#include "frame/list.h"

#define IMPORT_TOP_TRACE "Call EnumerateNtmsObject for GUIDs of top level media pools.\n"
#define IMPORT_MEDIA_TRACE "Call EnumerateNtmsObject for GUIDs of media level media pools.\n"
#define IMPORT_PARTITION_TRACE "Call EnumerateNtmsObject for GUIDs for media in the pool.\n"

/* rsmDismountAllDrives: every drive. */
const RsmListSite rsmSiteSweepDrives = {
    .type = NTMS_DRIVE,
    .firstCapacity = 50,
    .hasSecondAttempt = 1,
    .growth = 2,
    .secondAttemptOn4312 = 1,
    .secondStatusOnFailureOnly = 1,
    .firstAllocRc = RSM_OUT_OF_MEMORY,
    .traceBefore = "Call EnumerateNtmsObject\n",
    .traceResult = "Fn=%s, listsize=%d, rc=%d\n",
    .firstAllocLocation = 401,
    .firstEnumLocation = 402,
    .secondAllocLocation = 404,
    .secondEnumLocation = 405,
};

/* rsmBuildMediaPool: every library. */
const RsmListSite rsmSiteBuildLibraries = {
    .type = NTMS_LIBRARY,
    .firstCapacity = 10,
    .hasSecondAttempt = 1,
    .growth = 2,
    .secondAttemptOn4312 = 1,
    .secondStatusOnFailureOnly = 1,
    .traceBefore = "Call EnumerateNtmsObject for GUIDs of all RSM library.\n",
    .traceResult = "Fn=%s, listsize=%d, rc=%d\n",
    .firstAllocLocation = 61,
    .firstEnumLocation = 6,
    .secondAllocLocation = 62,
    .secondEnumLocation = 7,
};

/* rsmBuildMediaPool: the media types of one library (its count + 2). */
const RsmListSite rsmSiteBuildMediaTypes = {
    .type = NTMS_MEDIA_TYPE,
    .hasContainer = 1,
    .capacityFromCaller = 1,
    .firstCapacity = 2,
    .traceBefore = "Call EnumerateNtmsObject for NTMS_MEDIA_TYPE.\n",
    .traceResult = "Fn=%s, listsizet=%d, rc=%d\n",
    .firstAllocLocation = 63,
    .firstEnumLocation = 9,
};

/* rsmGetIDsFromVolser: the partitions of a pool. */
const RsmListSite rsmSiteLookupPartitions = {
    .type = NTMS_PARTITION,
    .hasContainer = 1,
    .firstCapacity = 100,
    .hasSecondAttempt = 1,
    .growth = 4,
    .traceBefore = "Call EnumerateNtmsObject for NTMS_PARTITION.\n",
    .traceResult = "Fn=%s, list_size=%d, rc=%d\n",
    .firstAllocLocation = 70,
    .firstEnumLocation = 37,
    .secondAllocLocation = 71,
    .secondEnumLocation = 38,
};

/* rsmAllocateFromScratch: the partitions of the new volume (its count). */
const RsmListSite rsmSiteScratchPartitions = {
    .type = NTMS_PARTITION,
    .hasContainer = 1,
    .capacityFromCaller = 1,
    .statusOnFailureOnly = 1,
    .traceBefore = "Call EnumerateNtmsObject to enumerate all the Partitions in the media.\n",
    .traceResult = "Fn=%s, list_size=%d, rc=%d\n",
    .firstAllocLocation = 60,
    .firstEnumLocation = 3,
};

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
