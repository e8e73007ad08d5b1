/* The constants of every object list retrieval in the library. */
#include "frame/list.h"

#define IMPORT_TOP_TRACE "Call EnumerateNtmsObject for GUIDs of top level media pools.\n"
#define IMPORT_MEDIA_TRACE "Call EnumerateNtmsObject for GUIDs of media level media pools.\n"
#define IMPORT_PARTITION_TRACE "Call EnumerateNtmsObject for GUIDs for media in the pool.\n"

/* Fields: type, hasContainer, capacityFromCaller, firstCapacity,
 * hasSecondAttempt, growth, secondAttemptOn4312, statusOnFailureOnly,
 * secondStatusOnFailureOnly, firstAllocRc, traceBefore, traceResult, and
 * the locations of first allocation, first enumeration, second allocation
 * and second enumeration. */

/* rsmDismountAllDrives: every drive. */
const RsmListSite rsmSiteSweepDrives = {NTMS_DRIVE, 0, 0, 50, 1, 2, 1, 0, 1, RSM_OUT_OF_MEMORY,
                                        "Call EnumerateNtmsObject\n", "Fn=%s, listsize=%d, rc=%d\n",
                                        401, 402, 404, 405};

/* rsmBuildMediaPool: every library. */
const RsmListSite rsmSiteBuildLibraries = {NTMS_LIBRARY, 0, 0, 10, 1, 2, 1, 0, 1, 0,
                                           "Call EnumerateNtmsObject for GUIDs of all RSM library.\n",
                                           "Fn=%s, listsize=%d, rc=%d\n", 61, 6, 62, 7};

/* rsmBuildMediaPool: the media types of one library (its count + 2). */
const RsmListSite rsmSiteBuildMediaTypes = {NTMS_MEDIA_TYPE, 1, 1, 2, 0, 0, 0, 0, 0, 0,
                                            "Call EnumerateNtmsObject for NTMS_MEDIA_TYPE.\n",
                                            "Fn=%s, listsizet=%d, rc=%d\n", 63, 9, 0, 0};

/* rsmGetIDsFromVolser: the partitions of a pool. */
const RsmListSite rsmSiteLookupPartitions = {NTMS_PARTITION, 1, 0, 100, 1, 4, 0, 0, 0, 0,
                                             "Call EnumerateNtmsObject for NTMS_PARTITION.\n",
                                             "Fn=%s, list_size=%d, rc=%d\n", 70, 37, 71, 38};

/* rsmAllocateFromScratch: the partitions of the new volume (its count). */
const RsmListSite rsmSiteScratchPartitions = {
    NTMS_PARTITION, 1, 1, 0, 0, 0, 0, 1, 0, 0,
    "Call EnumerateNtmsObject to enumerate all the Partitions in the media.\n", "Fn=%s, list_size=%d, rc=%d\n",
    60, 3, 0, 0};

/* rsmAllocateFromImport: RSM's top-level pools. */
const RsmListSite rsmSiteImportTopPools = {NTMS_MEDIA_POOL, 0, 0, 50, 1, 2, 0, 0, 0, 0, IMPORT_TOP_TRACE,
                                           "Fn=%s, list_size=%d, rc=%d\n", 65, 28, 66, 29};

/* rsmAllocateFromImport: the pools inside the Import pool (its count). */
const RsmListSite rsmSiteImportMediaPools = {NTMS_MEDIA_POOL, 1, 1, 0, 1, 2, 0, 0, 0, 0, IMPORT_MEDIA_TRACE,
                                             "Fn=%s, no_pools=%d, rc=%d\n", 67, 31, 68, 32};

/* rsmAllocateFromImport: the partitions of a media-level pool (its count + 2). */
const RsmListSite rsmSiteImportPartitions = {NTMS_PARTITION, 1, 1, 2, 0, 0, 0, 0, 0, 0, IMPORT_PARTITION_TRACE,
                                             "Fn=%s, mediano=%d, rc=%d\n", 69, 34, 0, 0};

/* rsmAllocateFromVRXImport: the pools below the request pool's parent. */
const RsmListSite rsmSiteReclaimParentPools = {NTMS_MEDIA_POOL, 1, 0, 50, 1, 2, 0, 0, 0, 0, IMPORT_TOP_TRACE,
                                               "Fn=%s, list_size=%d, rc=%d\n", 301, 302, 303, 304};

/* rsmAllocateFromVRXImport: the pools inside the Import pool (its count). */
const RsmListSite rsmSiteReclaimMediaPools = {NTMS_MEDIA_POOL, 1, 1, 0, 1, 2, 0, 0, 0, 0, IMPORT_MEDIA_TRACE,
                                              "Fn=%s, no_pools=%d, rc=%d\n", 308, 309, 310, 311};

/* rsmAllocateFromVRXImport: the partitions of a media-level pool (its count + 2). */
const RsmListSite rsmSiteReclaimPartitions = {NTMS_PARTITION, 1, 1, 2, 0, 0, 0, 0, 0, 0, IMPORT_PARTITION_TRACE,
                                              "Fn=%s, mediano=%d, rc=%d\n", 314, 315, 0, 0};
