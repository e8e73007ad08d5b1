/* rsmDismountAllDrives: frees every drive that still holds one of the host
 * application's volumes (a side labelled "VRX Standard Label"), through a
 * session of its own.  Media of other applications stay where they are. */
#include <string.h>

#include "frame/list.h"
#include "frame/state.h"
#include "frame/status.h"
#include "frame/text.h"
#include "frame/trace.h"
#include "rsm/kernel.h"
#include "rsm/media_calls.h"
#include "rsm/object_calls.h"
#include "rsm/session_calls.h"
#include "session/open_loop.h"

#define RSM_HOST_LABEL_TYPE "VRX Standard Label"

/* Every drive, enlarged also after 4312. */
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

static int rsmIsNullId(const NTMS_GUID* id)
{
    static const NTMS_GUID nullId = {};
    return memcmp(id, &nullId, sizeof nullId) == 0;
}

static int rsmDriveHoldsMedium(const NTMS_OBJECTINFORMATIONA* drive)
{
    DWORD state = drive->Info.Drive.State;
    if (state != NTMS_DRIVESTATE_MOUNTED && state != NTMS_DRIVESTATE_LOADED) return 0;
    return !rsmIsNullId(&drive->Info.Drive.SavedPartitionId);
}

/* Looks at drive i of the list and dismounts the side it holds when that
 * side carries the host application's label.  Returns the working code. */
static int rsmSweepDrive(HANDLE session, NTMS_GUID* list, DWORD i, RsmStatus* status)
{
    NTMS_OBJECTINFORMATIONA drive_info;
    rsmClearObjectInformation(&drive_info);
    RSM_TRACE("Call GetNtmsObjectInformation i=%d.\n", (int)i);
    RSM_TRACE_GUID(&list[i], "&list[i]");
    DWORD result = RSM_GET_OBJECT_INFORMATION(session, &list[i], NTMS_DRIVE, &drive_info);
    if (result != 0) {
        rsmSetStatus(status, "GetNtmsObjectInformation", result, 406);
        return RSM_FAILED;
    }
    if (!rsmDriveHoldsMedium(&drive_info)) return RSM_SUCCESS;

    NTMS_OBJECTINFORMATIONA partition_info;
    rsmClearObjectInformation(&partition_info);
    RSM_TRACE("Call GetNtmsObjectInformation i=%d.\n", (int)i);
    RSM_TRACE_GUID(&drive_info.Info.Drive.SavedPartitionId, "&drive_info.Info.Drive.SavedPartitionId");
    result =
        RSM_GET_OBJECT_INFORMATION(session, &drive_info.Info.Drive.SavedPartitionId, NTMS_PARTITION, &partition_info);
    if (result != 0) {
        rsmSetStatus(status, "GetNtmsObjectInformation", result, 407);
        return RSM_FAILED;
    }
    if (!rsmTextEqualNoCase(partition_info.Info.Partition.szOmidLabelType,
                            sizeof partition_info.Info.Partition.szOmidLabelType, RSM_HOST_LABEL_TYPE, SIZE_MAX))
        return RSM_SUCCESS;

    RSM_TRACE("Call DismountNtmsMedia to dismount media from drive.\n");
    RSM_TRACE_GUID(&partition_info.Info.Partition.LogicalMedia, "&partition_info.Info.Partition.LogicalMedia");
    result = RSM_DISMOUNT_MEDIA(session, &partition_info.Info.Partition.LogicalMedia);
    if (result != 0) {
        rsmSetStatus(status, "DismountNtmsMedia", result, 408);
        return RSM_FAILED;
    }
    return RSM_SUCCESS;
}

/* Without a session the drive list is still allocated (and given back at
 * once): a heap that cannot supply it is the failure reported. */
static int rsmSweepWithoutSession(int code, RsmStatus* status)
{
    void* list = rsmLocalAlloc((SIZE_T)rsmSiteSweepDrives.firstCapacity * sizeof(NTMS_GUID));
    if (list == NULL) {
        rsmSetStatus(status, "LocalAlloc", rsmSiteSweepDrives.firstAllocRc, rsmSiteSweepDrives.firstAllocLocation);
        return RSM_OUT_OF_MEMORY;
    }
    rsmLocalFree(list);
    return code;
}

/* Fetches the drives and maps the outcome to the working code; on 0 the
 * list holds the drives to look at. */
static int rsmFetchDrives(HANDLE session, RsmList* drives, RsmStatus* status)
{
    if (rsmListFetch(&rsmSiteSweepDrives, session, NULL, 0, drives, status) != 0)
        return drives->allocFailure == RSM_LIST_FIRST_ALLOC_FAILED ? RSM_OUT_OF_MEMORY : RSM_NO_MEMORY;
    if (drives->secondAttempt) return drives->result == 0 ? RSM_SUCCESS : RSM_FAILED;
    if (drives->result != 0) return RSM_FAILED;
    if (drives->count == 0) {
        rsmSetStatus(status, "item not found", 0, 403);
        return RSM_OBJECT_MISSING;
    }
    return RSM_SUCCESS;
}

extern "C" RSM_API int RSM_CDECL rsmDismountAllDrives(RsmStatus* status)
{
    if (status == NULL) return RSM_FAILED;
    if (rsmValidSysInfo(status) != RSM_SUCCESS) return RSM_FAILED;
    RSM_TRACE("Entering rsmDismountAllDrives, InstanceApplName:%s\n", InstanceApplName);

    DWORD lastError = 0;
    HANDLE session = rsmOpenSessionLoop(&lastError);
    if (session == INVALID_HANDLE_VALUE) {
        rsmSetStatus(status, "OpenNtmsSession", lastError, 400);
        return rsmSweepWithoutSession(rsmSessionOpenFailureCode(lastError), status);
    }

    RsmList drives;
    int code = rsmFetchDrives(session, &drives, status);
    for (DWORD i = 0; code == RSM_SUCCESS && i < drives.count; i++)
        code = rsmSweepDrive(session, drives.ids, i, status);

    /* The close's outcome is only traced: the dismounts are what the caller
     * asked about. */
    RSM_TRACE("Closing  session %u.\n", rsmHandleNumber(session));
    RSM_CLOSE_SESSION(session);
    rsmListFree(&drives);
    return code;
}
