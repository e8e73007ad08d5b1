/* Scratch allocation: RSM allocates a new volume from the library pool;
 * the library then reads which medium and which side it handed out.  A
 * volume whose ids cannot be read is given back at once, so that it does
 * not stay allocated to an application that never learnt of it. */
#include <string.h>

#include "frame/list.h"
#include "frame/result_maps.h"
#include "frame/state.h"
#include "frame/status.h"
#include "frame/trace.h"
#include "ravidevi.h"
#include "rsm/media_calls.h"
#include "rsm/object_calls.h"
#include "rsm/rsm.h"

/* The partitions of the new volume (its count); the enumeration's status
 * is written only when it fails or finds nothing. */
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

/* Reads the new volume's first partition into PMID and partId.  Returns 0,
 * or the failing step's code (4 or 20) with the status written. */
static int rsmReadScratchIds(RsmExt* extP, RsmStatus* status)
{
    NTMS_OBJECTINFORMATIONA info;
    RSM_TRACE("Call GetNtmsObjectInformation.\n");
    DWORD result = RSM_GET_OBJECT_INFORMATION(extP->session, &extP->LMID, NTMS_LOGICAL_MEDIA, &info);
    if (result != 0) {
        rsmSetStatus(status, "GetNtmsObjectInformation", result, 2);
        return RSM_ACCESS_FAILED;
    }

    RsmList list;
    if (rsmListFetch(&rsmSiteScratchPartitions, extP->session, &extP->LMID, info.Info.LogicalMedia.dwNumberOfPartitions,
                     &list, status) != 0)
        return RSM_OUT_OF_MEMORY;
    if (list.result != 0 || list.count == 0) {
        rsmListFree(&list);
        return RSM_ACCESS_FAILED;
    }

    RSM_TRACE("Call GetNtmsObjectInformation.\n");
    RSM_TRACE_GUID(&list.ids[0], "list");
    result = RSM_GET_OBJECT_INFORMATION(extP->session, &list.ids[0], NTMS_PARTITION, &info);
    if (result != 0) {
        rsmSetStatus(status, "GetNtmsObjectInformation", result, 5);
        rsmListFree(&list);
        return RSM_ACCESS_FAILED;
    }

    /* The first side is the volume, however many the medium has. */
    extP->PMID = info.Info.Partition.PhysicalMedia;
    extP->partId = list.ids[0];
    rsmListFree(&list);
    return RSM_SUCCESS;
}

extern "C" RSM_API int RSM_CDECL rsmAllocateFromScratch(RsmExt* extP, DWORD tlim, RsmStatus* status)
{
    if (status == NULL) return RSM_FAILED;
    if (rsmValidSysInfo(status) != 0) return RSM_FAILED;
    if (extP == NULL) return rsmRefuseNullArgument(status);

    RSM_TRACE("Entering rsmAllocateFromScratch for session %u, tlim=%d\n", rsmHandleNumber(extP->session), (int)tlim);
    RSM_TRACE_GUID(&extP->mediaPool, "&(extP -> mediaPool)");

    DWORD result = RSM_ALLOCATE_MEDIA(extP->session, &extP->mediaPool, NULL, &extP->LMID, NTMS_ALLOCATE_NEW, tlim,
                                      "&(extP -> LMID)");
    rsmSetStatus(status, "AllocateNtmsMedia", result, 1);

    /* A failed allocation allocated nothing: there is nothing to give back. */
    int rc = rsmMapResult(rsmScratchAllocationMap, result);
    if (rc != RSM_SUCCESS) return rc;

    /* The reads write the status only when they fail, so a success leaves
     * the allocation's entry in it. */
    rc = rsmReadScratchIds(extP, status);
    if (rc == RSM_SUCCESS) return RSM_SUCCESS;

    /* The caller's status keeps the failing step; the release's own outcome
     * only shows in the trace. */
    RsmStatus releaseStatus;
    memset(&releaseStatus, 0, sizeof releaseStatus);
    RSM_TRACE_GUID(&extP->LMID, "&extP->LMID");
    int rc2 = rsmDeleteById(&extP->LMID, extP->session, &releaseStatus);
    RSM_TRACE("Call rsmDeleteById rc2=%d.\n", rc2);
    return rc;
}
