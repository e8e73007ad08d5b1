/*
 * Fetches object ids in at most two enumerations, steered by a site's constants. rsmListFetch
 * sizes and allocates the array, rsmListEnumerate fills it and overwrites the count, and that
 * count sizes the second array when the first attempt calls for one. The caller reads the outcome
 * from the RsmList and ends with rsmListFree.
 */
#include "frame/list.h"

#include "frame/status.h"
#include "frame/trace.h"
#include "rsm/kernel.h"
#include "rsm/object_calls.h"

/* A zero-filled list of count ids, or null when the size would not fit the
 * address space (RSM's count is outside input) or the heap refuses. */
static NTMS_GUID* rsmListAllocate(DWORD count)
{
    if ((SIZE_T)count > ((SIZE_T)-1) / sizeof(NTMS_GUID)) return NULL;
    return (NTMS_GUID*)rsmLocalAlloc((SIZE_T)count * sizeof(NTMS_GUID));
}

// The count goes in as the room and comes back as RSM's answer; after a failure it stays
// unclamped, because rsmListFetch sizes the second list from it.
static void rsmListEnumerate(const RsmListSite* site, HANDLE session, NTMS_GUID* container, RsmList* list)
{
    DWORD capacity = list->count;
    list->result = RSM_ENUMERATE_OBJECT(session, site->hasContainer ? container : NULL, list->ids, &list->count,
                                        site->type, site->traceResult);
    /* The callers read the ids up to the count: a success never counts more
     * ids than the list has room for, whatever RSM answered. */
    if (list->result == 0 && list->count > capacity) list->count = capacity;
}

int rsmListFetch(const RsmListSite* site, HANDLE session, NTMS_GUID* container, DWORD callerCount, RsmList* list,
                 RsmStatus* status)
{
    list->ids = NULL;
    list->count = (site->capacityFromCaller ? callerCount : 0) + site->firstCapacity;
    list->firstResult = 0;
    list->result = 0;
    list->secondAttempt = 0;
    list->allocFailure = RSM_LIST_ALLOCATED;

    list->ids = rsmListAllocate(list->count);
    if (list->ids == NULL) {
        rsmSetStatus(status, "LocalAlloc", site->firstAllocRc, site->firstAllocLocation);
        list->allocFailure = RSM_LIST_FIRST_ALLOC_FAILED;
        list->count = 0;
        return -1;
    }

    RSM_TRACE_TEXT(site->traceBefore);
    rsmListEnumerate(site, session, container, list);
    list->firstResult = list->result;
    // With statusOnFailureOnly set, a successful but empty enumeration still writes the status,
    // with rc 0.
    if (!site->statusOnFailureOnly || list->result != 0 || list->count == 0)
        rsmSetStatus(status, "EnumerateNtmsObject", list->result, site->firstEnumLocation);

    int enlarge = site->hasSecondAttempt && (list->result == ERROR_INSUFFICIENT_BUFFER ||
                                             (site->secondAttemptOn4312 && list->result == ERROR_OBJECT_NOT_FOUND));
    if (!enlarge) return 0;

    DWORD cause = list->result == ERROR_OBJECT_NOT_FOUND ? RSM_OBJECT_MISSING : ERROR_INSUFFICIENT_BUFFER;
    rsmLocalFree(list->ids);
    list->secondAttempt = 1;
    // The count is now RSM's answer, not the first capacity: had RSM answered 60 to a list of 50,
    // a growth of 2 would make room for 62.
    list->count += site->growth;
    list->ids = rsmListAllocate(list->count);
    if (list->ids == NULL) {
        rsmSetStatus(status, "LocalAlloc", site->secondAttemptOn4312 ? cause : 0, site->secondAllocLocation);
        list->allocFailure = RSM_LIST_SECOND_ALLOC_FAILED;
        list->count = 0;
        return -1;
    }

    RSM_TRACE("Insufficient buffer, call EnumerateNtmsObject.\n");
    rsmListEnumerate(site, session, container, list);
    if (!site->secondStatusOnFailureOnly || list->result != 0)
        rsmSetStatus(status, "EnumerateNtmsObject", list->result, site->secondEnumLocation);
    // There is no third attempt: if the enlarged list is again too small, that error stays in
    // list->result and the list is still held.
    return 0;
}

void rsmListFree(RsmList* list)
{
    if (list->ids != NULL) rsmLocalFree(list->ids);
    list->ids = NULL;
}
