#include "media/resolve_device.h"

#include "frame/status.h"
#include "frame/text.h"
#include "frame/trace.h"
#include "rsm/object_calls.h"
#include "rsm/rsm.h"

/* driveName holds at most 63 characters and the NUL; its last four bytes
 * belong to the host application and are never written. */
#define RSM_DRIVE_NAME_COPY_SIZE 64

int rsmResolveDevice(RsmExt* extP, RsmStatus* status)
{
    RSM_TRACE("Entering rsmResolveDevice for session %u.\n", rsmHandleNumber(extP->session));
    RSM_TRACE_GUID(&extP->driveId, "&extP -> driveId");

    NTMS_OBJECTINFORMATIONA drive;
    DWORD rc = RSM_GET_OBJECT_INFORMATION(extP->session, &extP->driveId, NTMS_DRIVE, &drive);
    rsmSetStatus(status, "GetNtmsObjectInformation", rc, 40);
    if (rc != 0) return RSM_ACCESS_FAILED;

    /* A device name that RSM filled to the last byte of its field is cut
     * to 63 characters rather than left without its NUL. */
    rsmCopyText(extP->driveName, RSM_DRIVE_NAME_COPY_SIZE, drive.Info.Drive.szDeviceName);
    RSM_TRACE("rsmResolveDevice: got driveName %s.\n", extP->driveName);
    return RSM_SUCCESS;
}
