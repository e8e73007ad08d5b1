// The RSM operations that put a side into a drive and take it out.
#include "api/serve.h"
#include "model/operations.h"

using namespace rsmsim;
using namespace rsmsim::detail;

extern "C" {

// Mounts and dismounts one side per call through the shared frame, which logs the arguments first,
// lets a pending fault answer in place of the work, and checks the session before the work. A
// mount may also note a pause, which the frame takes only after the world's lock is released, so
// other calls are not held up by it.
DWORD WINAPI MountNtmsMedia(HANDLE session, LPNTMS_GUID mediaId, LPNTMS_GUID driveId, DWORD count, DWORD options,
                            int priority, DWORD timeout, LPNTMS_MOUNT_INFORMATION)
{
    return serve(
        {.op = Op::MountNtmsMedia, .session = session, .object = mediaId, .pauses = true},
        [&] { return client::MountNtmsMedia(session, mediaId, driveId, count, options, priority, timeout); },
        [&](Call& call) {
            // Copied before the work can replace *driveId, so the log keeps the drive the caller
            // asked for.
            if (driveId) {
                call.hasSecond = true;
                call.second = *driveId;
            }
            call.capacity = count;
            call.options = options;
            call.priority = priority;
            call.timeout = timeout;
        },
        [&](Call&) -> DWORD {
            if (count != 1 || !mediaId || !driveId) return ERROR_INVALID_PARAMETER;
            // A mount that times out hands back no drive.
            NTMS_GUID drive = *driveId;
            DWORD result = mount(*mediaId, drive, options, timeout);
            // driveId is both input and output: on any failure the caller's id stays as it was.
            if (result == 0) *driveId = drive;
            return result;
        });
}

DWORD WINAPI DismountNtmsMedia(HANDLE session, LPNTMS_GUID mediaId, DWORD count, DWORD options)
{
    return serve(
        {Op::DismountNtmsMedia, session, mediaId},
        [&] { return client::DismountNtmsMedia(session, mediaId, count, options); },
        [&](Call& call) {
            // Logged ahead of the check in the work, so a refused count of 2 still shows in the
            // call log.
            call.capacity = count;
            call.options = options;
        },
        [&](Call&) -> DWORD { return count == 1 && mediaId ? dismount(*mediaId, options) : ERROR_INVALID_PARAMETER; });
}

} // extern "C"
