/* The specific volume request: the host application asks for one volume by
 * its name.  The sources are tried in a fixed order: the request pool
 * itself; the application's Import pool for the request pool's media type,
 * from which the volume is reclaimed; and, when the volume is not there
 * either, RSM's own top-level Import pool. */
#include <string.h>

#include "frame/state.h"
#include "frame/status.h"
#include "frame/trace.h"
#include "ravidevi.h"
#include "rsm/rsm.h"
#include "volume/import_walk.h"
#include "volume/lookup.h"

extern "C" RSM_API int RSM_CDECL rsmGetSpecificVolser(RsmExt* extP, DWORD tlim, RsmStatus* status)
{
    if (status == NULL) return RSM_FAILED;
    if (rsmValidSysInfo(status) != 0) return RSM_FAILED;
    if (extP == NULL) return rsmRefuseNullArgument(status);

    RSM_TRACE("Entering rsmGetSpecificVolser for session %u, volume %s\n", rsmHandleNumber(extP->session),
              extP->volser);
    RSM_TRACE_GUID(&extP->mediaPool, "&extP -> mediaPool");

    /* The lookup writes the ids only when it finds the volume, so after a
     * miss these lines show what the record held before. */
    int rc = rsmGetIDsFromVolser(extP->session, extP->volser, &extP->mediaPool, &extP->LMID, &extP->PMID, &extP->partId,
                                 status);
    RSM_TRACE_GUID(&extP->LMID, "&extP -> LMID");
    RSM_TRACE_GUID(&extP->PMID, "&extP -> PMID");
    RSM_TRACE_GUID(&extP->partId, "&extP -> partId");
    RSM_TRACE("Fn=rsmGetIDsFromVolser, rc=%d\n", rc);

    /* A reclaim whose allocation failed after the move leaves the side in
     * the request pool unallocated; found there, it is allocated now, so
     * that success always hands back an allocated volume. */
    static const NTMS_GUID unallocated = {};
    if (rc == RSM_SUCCESS && memcmp(&extP->LMID, &unallocated, sizeof unallocated) == 0)
        return rsmAllocateSide(extP, tlim, "Call AllocateNtmsMedia allocate volume within the library pool\n", 48,
                               status);

    /* Found, or out of memory.  A lookup that failed on an RSM call also
     * answers 187 and is treated like the volume's absence. */
    if (rc != RSM_VOLUME_NOT_FOUND) return rc;

    RSM_TRACE("Call rsmAllocateFromVRXImport, tlim %d.\n", (int)tlim);
    int notFound = 0;
    rc = rsmAllocateFromVRXImport(extP, tlim, &notFound, status);
    RSM_TRACE("Fn=rsmAllocateFromVRXImport, rc=%d\n", rc);

    /* Only a volume that is not in the application's Import pool is looked
     * for in RSM's; a volume that RSM refused to move or allocate is there,
     * and a second walk would not change RSM's answer. */
    if (rc != RSM_MEDIA_UNAVAILABLE || !notFound) return rc;

    RSM_TRACE("Call rsmAllocateFromImport, tlim %d.\n", (int)tlim);
    rc = rsmAllocateFromImport(extP, tlim, NULL, status);
    RSM_TRACE("Fn=rsmAllocateFromImport, rc=%d\n", rc);
    return rc;
}
