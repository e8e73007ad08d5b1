/* Mount and dismount of a volume that the host application already owns. */
#include "frame/result_maps.h"
#include "frame/state.h"
#include "frame/status.h"
#include "frame/trace.h"
#include "media/resolve_device.h"
#include "rsm/media_calls.h"
#include "rsm/rsm.h"

extern "C" RSM_API int RSM_CDECL rsmMountMedia(RsmExt* extP, DWORD options, DWORD timeout, RsmStatus* status)
{
    if (status == NULL) return RSM_FAILED;
    if (rsmValidSysInfo(status) != 0) return RSM_FAILED;
    if (extP == NULL) return rsmRefuseNullArgument(status);

    RSM_TRACE("Entering rsmMountMedia for session %u.\n", rsmHandleNumber(extP->session));
    RSM_TRACE_GUID(&extP->LMID, "&extP -> LMID");
    RSM_TRACE_GUID(&extP->driveId, "&extP -> driveId");

    /* RSM reads the one-entry drive list in place and writes the drive it
     * used back into it. */
    DWORD rc = RSM_MOUNT_MEDIA(extP->session, &extP->LMID, &extP->driveId, options, timeout);
    RSM_TRACE_GUID(&extP->driveId, "&extP -> driveId");
    rsmSetStatus(status, "MountNtmsMedia", rc, 23);

    if (rc != ERROR_SUCCESS) return rsmMapResult(rsmMountMap, rc);

    /* A drive that cannot be read leaves the volume mounted: the host
     * application decides whether to dismount it. */
    RSM_TRACE("Call rsmResolveDevice.\n");
    int result = rsmResolveDevice(extP, status);
    RSM_TRACE("Fn=rsmResolveDevice, rc=%d\n", result);
    return result;
}

extern "C" RSM_API int RSM_CDECL rsmDismount(HANDLE session, NTMS_GUID* LMID, RsmStatus* status)
{
    if (status == NULL) return RSM_FAILED;
    if (rsmValidSysInfo(status) != 0) return RSM_FAILED;
    if (LMID == NULL) return rsmRefuseNullArgument(status);

    RSM_TRACE("Dismounting the mounted volume for session %u\n", rsmHandleNumber(session));
    RSM_TRACE_GUID(LMID, "LMID");

    DWORD rc = RSM_DISMOUNT_MEDIA(session, LMID);
    rsmSetStatus(status, "DismountNtmsMedia", rc, 18);

    return rsmMapResult(rsmReleaseMap, rc);
}
