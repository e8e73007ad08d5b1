/* The volume lookup by name.  RSM knows a volume only by its ids; the host
 * application knows it by the label identifier written on its side.  The
 * lookup lists the partitions of one pool and reads them in RSM's order
 * until the first whose label identifier matches. */
#include "volume/lookup.h"

#include <stdint.h>
#include <string.h>

#include "frame/list.h"
#include "frame/status.h"
#include "frame/text.h"
#include "frame/trace.h"
#include "rsm/object_calls.h"
#include "rsm/rsm.h"

/* The partitions of the pool searched. */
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

int rsmGetIDsFromVolser(HANDLE session, const char* volser, NTMS_GUID* mediaPool, NTMS_GUID* LMID, NTMS_GUID* PMID,
                        NTMS_GUID* partId, RsmStatus* status)
{
    RSM_TRACE("Entering rsmGetIDsFromVolser for session %u, volume %s\n", rsmHandleNumber(session), volser);

    RsmList list;
    if (rsmListFetch(&rsmSiteLookupPartitions, session, mediaPool, 0, &list, status) != 0)
        return list.allocFailure == RSM_LIST_FIRST_ALLOC_FAILED ? RSM_NO_MEMORY : RSM_VOLUME_NOT_FOUND;

    /* A failed enumeration, a second 122 included, and an empty pool both
     * leave the enumeration's entry in the status record. */
    if (list.result != 0 || list.count == 0) {
        rsmListFree(&list);
        return RSM_VOLUME_NOT_FOUND;
    }

    NTMS_OBJECTINFORMATIONA info;

    for (DWORD i = 0; i < list.count; i++) {
        RSM_TRACE("Call GetNtmsObjectInformation i=%d.\n", (int)i);
        RSM_TRACE_GUID(&list.ids[i], "&(list[i])");
        DWORD result = RSM_GET_OBJECT_INFORMATION(session, &list.ids[i], NTMS_PARTITION, &info);
        rsmSetStatus(status, "GetNtmsObjectInformation", result, 39);

        /* A read that fails ends the lookup: a later side is not taken on
         * the strength of an incomplete walk. */
        if (result != 0) {
            rsmListFree(&list);
            return RSM_VOLUME_NOT_FOUND;
        }

        /* The caller's name is read up to its NUL; RSM's field may fill its
         * whole width. */
        if (rsmTextEqualNoCase(volser, SIZE_MAX, (const char*)info.Info.Partition.OmidLabelId,
                               sizeof info.Info.Partition.OmidLabelId)) {
            *LMID = info.Info.Partition.LogicalMedia;
            *PMID = info.Info.Partition.PhysicalMedia;
            *partId = list.ids[i];
            rsmListFree(&list);
            return RSM_SUCCESS;
        }
    }

    rsmListFree(&list);
    rsmSetStatus(status, "item not found", 0, 103);
    return RSM_VOLUME_NOT_FOUND;
}
