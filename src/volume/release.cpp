/* Volume release: by name, through the lookup, in one attempt; or by the
 * logical media id, retrying while RSM reports the media busy. */
#include "ravidevi.h"

#include <string.h>

#include "frame/result_maps.h"
#include "frame/state.h"
#include "frame/status.h"
#include "frame/trace.h"
#include "rsm/kernel.h"
#include "rsm/media_calls.h"
#include "rsm/rsm.h"
#include "volume/lookup.h"

/* The pause between attempts of the release by id while RSM answers busy
 * (their number is RSM_RELEASE_ATTEMPTS). */
#define RSM_RELEASE_PAUSE_MS 1500

extern "C" RSM_API int RSM_CDECL rsmDelete(const char* volser, HANDLE session, NTMS_GUID* mediaPool, RsmStatus* status)
{
    if (status == NULL) return RSM_FAILED;
    if (rsmValidSysInfo(status) != 0) return RSM_FAILED;
    if (volser == NULL || mediaPool == NULL) return rsmRefuseNullArgument(status);

    RSM_TRACE("Entering rsmDelete for session %u, volume %s\n", rsmHandleNumber(session), volser);
    RSM_TRACE_GUID(mediaPool, "mediaPool");

    /* Zeroed, so that the trace of a failed lookup shows null ids. */
    NTMS_GUID LMID_P, PMID_P, Part_P;
    memset(&LMID_P, 0, sizeof LMID_P);
    memset(&PMID_P, 0, sizeof PMID_P);
    memset(&Part_P, 0, sizeof Part_P);

    int rc = rsmGetIDsFromVolser(session, volser, mediaPool, &LMID_P, &PMID_P, &Part_P, status);
    RSM_TRACE_GUID(&LMID_P, "LMID_P");
    RSM_TRACE_GUID(&PMID_P, "PMID_P");
    RSM_TRACE_GUID(&Part_P, "Part_P");
    RSM_TRACE("Fn=rsmGetIDsFromVolser, rc=%d\n", rc);
    if (rc != 0) return rc;

    RSM_TRACE("Call DeallocateNtmsMedia for session %u\n", rsmHandleNumber(session));
    RSM_TRACE_GUID(&LMID_P, "LMID_P");
    DWORD result = RSM_DEALLOCATE_MEDIA(session, &LMID_P);
    rsmSetStatus(status, "DeallocateNtmsMedia", result, 14);

    /* One attempt only: a busy volume is the caller's to retry. */
    return rsmMapResult(rsmReleaseMap, result);
}

extern "C" RSM_API int RSM_CDECL rsmDeleteById(NTMS_GUID* mediaId, HANDLE session, RsmStatus* status)
{
    if (status == NULL) return RSM_FAILED;
    int rc = rsmValidSysInfo(status);
    if (rc != 0) {
        RSM_TRACE("Fn=rsmValidSysInfo, rc=%d\n", rc);
        return RSM_FAILED;
    }
    if (mediaId == NULL) return rsmRefuseNullArgument(status);

    RSM_TRACE("Entering rsmDeleteById for session %u\n", rsmHandleNumber(session));

    /* A volume that is still being dismounted answers busy for a while;
     * each busy answer is followed by a pause, the last one included. */
    rc = ERROR_BUSY;
    for (int attempt = 0; attempt < RSM_RELEASE_ATTEMPTS && rc == ERROR_BUSY; attempt++) {
        RSM_TRACE_GUID(mediaId, "mediaId");
        DWORD result = RSM_DEALLOCATE_MEDIA_ATTEMPT(session, mediaId, attempt);
        rsmSetStatus(status, "DeallocateNtmsMedia", result, 15);

        if (result == ERROR_BUSY) {
            rsmSleep(RSM_RELEASE_PAUSE_MS);
            rc = ERROR_BUSY;
        } else {
            rc = rsmMapResult(rsmReleaseMap, result);
        }
    }

    return rc == ERROR_BUSY ? RSM_VOLUME_BUSY : rc;
}
