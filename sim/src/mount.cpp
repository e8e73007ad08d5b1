// Mounting a side into a drive of its library, and dismounting it back
// into its home slot.
#include "forward.h"
#include "service.h"

using namespace rsmsim;
using namespace rsmsim::detail;

namespace rsmsim::detail {

// Moves a medium between its home slot and a drive while keeping the drive, medium and slot
// records in agreement. The exported calls start a log record, let an injected fault answer first,
// check the session and arguments, and pass on to mount or dismount. Those turn the given id into
// a side, check the state of its medium, and change the world through placeInDrive and
// takeOutOfDrive. These two leave such checks to their callers and work on the shared world, whose
// lock the exported calls hold.
void placeInDrive(DriveState& drive, PhysicalMediaState& medium, const NTMS_GUID& side, DWORD driveState)
{
    World& w = world();
    // Both removals come before the new links are written. takeOutOfDrive sends a medium back to
    // its home slot and clears its drive, so running it later would undo the mount. If the medium
    // is already in this drive, the first removal empties the drive and the second finds nothing.
    if (!isNull(medium.drive)) takeOutOfDrive(medium);
    if (PhysicalMediaState* previous = find(w.physicalMedia, drive.loadedMedia)) takeOutOfDrive(*previous);
    drive.state = driveState;
    drive.savedPartition = side;
    drive.loadedMedia = medium.common.id;
    medium.drive = drive.common.id;
    medium.mountedPartition = side;
    medium.mediaState = driveState == NTMS_DRIVESTATE_LOADED ? NTMS_MEDIASTATE_LOADED : NTMS_MEDIASTATE_MOUNTED;
    if (SlotState* slot = find(w.slots, medium.homeSlot)) slot->occupant = kNullId;
    touch(drive.common.id);
    touch(medium.common.id);
    touch(medium.homeSlot);
}

void takeOutOfDrive(PhysicalMediaState& medium)
{
    World& w = world();
    // The drive is looked up through the medium, so this must come before medium.drive is cleared
    // below. Without a drive, the medium is still set idle in its slot.
    if (DriveState* drive = find(w.drives, medium.drive)) {
        // The saved partition stays: it names the side that was last in the drive.
        drive->state = NTMS_DRIVESTATE_DISMOUNTED;
        drive->loadedMedia = kNullId;
        touch(drive->common.id);
    }
    touch(medium.common.id);
    touch(medium.homeSlot);
    medium.drive = kNullId;
    medium.mountedPartition = kNullId;
    medium.mediaState = NTMS_MEDIASTATE_IDLE;
    if (SlotState* slot = find(w.slots, medium.homeSlot)) slot->occupant = medium.common.id;
}

} // namespace rsmsim::detail

namespace {

DWORD mount(const NTMS_GUID& mediaId, NTMS_GUID& driveId)
{
    World& w = world();
    NTMS_GUID side = sideFor(mediaId);
    if (isNull(side)) return ERROR_OBJECT_NOT_FOUND;
    PhysicalMediaState& medium = w.physicalMedia.at(w.partitions.at(side).physicalMedia);
    if (!isNull(medium.drive)) return ERROR_MEDIA_UNAVAILABLE;
    LibraryState* library = find(w.libraries, medium.library);
    if (!library) return ERROR_MEDIA_OFFLINE;
    DriveState* drive = nullptr;
    if (!isNull(driveId)) {
        drive = find(w.drives, driveId);
        // A drive named by the caller must belong to the medium's library and be empty; its medium
        // is not swapped out.
        if (!drive || !same(drive->library, medium.library) || !isNull(drive->loadedMedia))
            return ERROR_DEVICE_NOT_AVAILABLE;
    } else {
        for (const auto& id : library->drives) {
            DriveState& candidate = w.drives.at(id);
            if (isNull(candidate.loadedMedia)) {
                drive = &candidate;
                break;
            }
        }
        // With a null drive id, the first empty drive in the library's order is used. If all are
        // loaded, the call answers a time-out at once.
        if (!drive) return ERROR_TIMEOUT;
        // Tells the caller which drive was chosen, as driveId refers to the caller's own variable.
        driveId = drive->common.id;
    }
    placeInDrive(*drive, medium, side, NTMS_DRIVESTATE_MOUNTED);
    return 0;
}

DWORD dismount(const NTMS_GUID& mediaId)
{
    World& w = world();
    NTMS_GUID side = sideFor(mediaId);
    if (isNull(side)) return ERROR_OBJECT_NOT_FOUND;
    PhysicalMediaState& medium = w.physicalMedia.at(w.partitions.at(side).physicalMedia);
    if (isNull(medium.drive)) return ERROR_INVALID_OPERATION;
    takeOutOfDrive(medium);
    return 0;
}

} // namespace

extern "C" {

DWORD WINAPI MountNtmsMedia(HANDLE session, LPNTMS_GUID mediaId, LPNTMS_GUID driveId, DWORD count, DWORD options,
                            int priority, DWORD timeout, LPNTMS_MOUNT_INFORMATION)
{
    RSMSIM_FORWARD(MountNtmsMedia(session, mediaId, driveId, count, options, priority, timeout));
    auto hold = lockWorld();
    Call call = startCall(Op::MountNtmsMedia, session, mediaId);
    if (driveId) {
        call.hasSecond = true;
        call.second = *driveId;
    }
    call.capacity = count;
    call.options = options;
    call.priority = priority;
    call.timeout = timeout;
    // The lambda turns each early return into call.result, so a refused call still reaches finish
    // and is logged.
    call.result = [&]() -> DWORD {
        if (auto fault = takeFault(Op::MountNtmsMedia, mediaId)) return *fault;
        if (!sessionOpen(session)) return ERROR_INVALID_HANDLE;
        if (count != 1 || !mediaId || !driveId) return ERROR_INVALID_PARAMETER;
        return mount(*mediaId, *driveId);
    }();
    return finish(call);
}

DWORD WINAPI DismountNtmsMedia(HANDLE session, LPNTMS_GUID mediaId, DWORD count, DWORD options)
{
    RSMSIM_FORWARD(DismountNtmsMedia(session, mediaId, count, options));
    auto hold = lockWorld();
    Call call = startCall(Op::DismountNtmsMedia, session, mediaId);
    call.capacity = count;
    call.options = options;
    call.result = [&]() -> DWORD {
        if (auto fault = takeFault(Op::DismountNtmsMedia, mediaId)) return *fault;
        if (!sessionOpen(session)) return ERROR_INVALID_HANDLE;
        if (count != 1 || !mediaId) return ERROR_INVALID_PARAMETER;
        return dismount(*mediaId);
    }();
    return finish(call);
}

} // extern "C"
