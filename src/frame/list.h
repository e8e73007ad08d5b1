/* Object list retrieval: RSM hands out object ids only through
 * EnumerateNtmsObject into an array that the caller supplies.  One routine
 * allocates the array, enumerates and, where the site allows it, enlarges
 * the array once to the size RSM asked for and enumerates again.  The sites
 * differ only in the constants of their RsmListSite. */
#ifndef RAVIDEVI_FRAME_LIST_H
#define RAVIDEVI_FRAME_LIST_H

#include "ravidevi.h"

/* A site's fields that are not named are 0: no container, a constant
 * first capacity, no second attempt, statuses written on every outcome, rc
 * 0 for a failed allocation. */
typedef struct RsmListSite {
    DWORD type;                    /* object type to enumerate */
    int hasContainer;              /* 0: the enumeration is given no container */
    int capacityFromCaller;        /* 1: the caller's count is added to firstCapacity */
    DWORD firstCapacity;           /* room of the first list (or what is added to the caller's count) */
    int hasSecondAttempt;          /* 0: a 122 is a failure like any other */
    DWORD growth;                  /* added to RSM's count for the second list */
    int secondAttemptOn4312;       /* also enlarge after 4312; the second allocation's failure then
                                      writes the cause as rc: 122, or 147 for 4312 */
    int statusOnFailureOnly;       /* the first enumeration writes the status only when it fails or
                                      finds nothing */
    int secondStatusOnFailureOnly; /* the second enumeration writes the status only when it fails */
    DWORD firstAllocRc;            /* rc written when the first allocation fails */
    const char* traceBefore;       /* written before the first enumeration */
    const char* traceResult;       /* "Fn=%s, ...=%d, rc=%d\n" after each enumeration */
    DWORD firstAllocLocation;
    DWORD firstEnumLocation;
    DWORD secondAllocLocation;
    DWORD secondEnumLocation;
} RsmListSite;

/* Where an allocation failed, if one did. */
typedef enum RsmListAllocFailure {
    RSM_LIST_ALLOCATED = 0,
    RSM_LIST_FIRST_ALLOC_FAILED,
    RSM_LIST_SECOND_ALLOC_FAILED
} RsmListAllocFailure;

typedef struct RsmList {
    NTMS_GUID* ids;    /* owned by the caller after the fetch; freed by rsmListFree */
    DWORD count;       /* count after the last enumeration */
    DWORD firstResult; /* raw result of the first enumeration */
    DWORD result;      /* raw result of the last enumeration made */
    int secondAttempt; /* 1 when the list was enlarged and enumerated again */
    RsmListAllocFailure allocFailure;
} RsmList;

/* Fetches the list.  Returns 0 when every allocation succeeded (the
 * enumeration's outcome is in list->result), or non-zero when an allocation
 * failed (the status then holds "LocalAlloc" and the site's location, and
 * no list is held). */
int rsmListFetch(const RsmListSite* site, HANDLE session, NTMS_GUID* container, DWORD callerCount, RsmList* list,
                 RsmStatus* status);

/* Frees the list if one is held; safe to call twice. */
void rsmListFree(RsmList* list);

/* The sites, each defined beside the routine that fetches its list. */
extern const RsmListSite rsmSiteSweepDrives;
extern const RsmListSite rsmSiteBuildLibraries;
extern const RsmListSite rsmSiteBuildMediaTypes;
extern const RsmListSite rsmSiteLookupPartitions;
extern const RsmListSite rsmSiteScratchPartitions;
extern const RsmListSite rsmSiteImportTopPools;
extern const RsmListSite rsmSiteImportMediaPools;
extern const RsmListSite rsmSiteImportPartitions;
extern const RsmListSite rsmSiteReclaimParentPools;
extern const RsmListSite rsmSiteReclaimMediaPools;
extern const RsmListSite rsmSiteReclaimPartitions;

#endif
