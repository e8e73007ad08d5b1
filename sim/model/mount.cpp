// Mounting a side into a drive of its library, and dismounting it back
// into its home slot.
#include "model/hardware.h"
#include "model/operations.h"

using namespace rsmsim;
using namespace rsmsim::detail;

namespace rsmsim::detail {

void placeInDrive(DriveState& drive, PhysicalMediaState& medium, const NTMS_GUID& side, DWORD driveState)
{
    World& w = world();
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

// The drive for a mount that names none: a free drive of the medium's
// library, else one whose medium waits to be dismounted (a deferred
// dismount), whose medium then goes home.
DriveState* freeDrive(const LibraryState& library)
{
    World& w = world();
    DriveState* dismountable = nullptr;
    for (const auto& id : library.drives) {
        DriveState& candidate = w.drives.at(id);
        if (!candidate.common.enabled) continue;
        if (isNull(candidate.loadedMedia)) return &candidate;
        if (!dismountable && candidate.state == NTMS_DRIVESTATE_DISMOUNTABLE) dismountable = &candidate;
    }
    return dismountable;
}

// What a mount answers when a resource is not there: at once with
// NTMS_MOUNT_ERROR_NOT_AVAILABLE, else after waiting out the time-out.
DWORD unavailable(DWORD options, DWORD timeout, DWORD afterWait)
{
    if (options & NTMS_MOUNT_ERROR_NOT_AVAILABLE) return ERROR_BUSY;
    noteWait(timeout);
    return afterWait;
}

} // namespace

namespace rsmsim::detail {

DWORD mount(const NTMS_GUID& mediaId, NTMS_GUID& driveId, DWORD options, DWORD timeout)
{
    World& w = world();
    NTMS_GUID side = sideFor(mediaId);
    if (isNull(side)) return ERROR_INVALID_MEDIA;
    const PartitionState& partition = w.partitions.at(side);
    PhysicalMediaState& medium = w.physicalMedia.at(partition.physicalMedia);
    if ((options & NTMS_MOUNT_WRITE) && partition.state == NTMS_PARTSTATE_COMPLETE) return ERROR_WRITE_PROTECT;
    if (isOffline(medium)) {
        // Without NTMS_MOUNT_ERROR_OFFLINE RSM asks the operator to bring the
        // medium and waits; nobody brings it here.
        if (options & NTMS_MOUNT_ERROR_OFFLINE) return ERROR_MEDIA_OFFLINE;
        noteWait(timeout);
        return ERROR_TIMEOUT;
    }
    const LibraryState& library = w.libraries.at(medium.library);
    if (DriveState* holder = find(w.drives, medium.drive)) {
        // A medium mounted now is in use.  One left in its drive by a
        // deferred dismount is mounted there again, unless another drive is
        // asked for: then it moves there.
        if (holder->state != NTMS_DRIVESTATE_DISMOUNTABLE) return unavailable(options, timeout, ERROR_BUSY);
        if (!(options & NTMS_MOUNT_SPECIFIC_DRIVE) || same(driveId, holder->common.id)) {
            driveId = holder->common.id;
            placeInDrive(*holder, medium, side, NTMS_DRIVESTATE_MOUNTED);
            return 0;
        }
    }
    DriveState* drive = nullptr;
    // The drive id counts only with NTMS_MOUNT_SPECIFIC_DRIVE; otherwise it
    // only receives the drive that RSM chose.
    if (options & NTMS_MOUNT_SPECIFIC_DRIVE) {
        drive = find(w.drives, driveId);
        if (!drive) return ERROR_INVALID_DRIVE;
        if (!same(drive->library, medium.library)) return ERROR_DRIVE_MEDIA_MISMATCH;
        if (!drive->common.enabled) return ERROR_RESOURCE_DISABLED;
        if (!isNull(drive->loadedMedia) && drive->state != NTMS_DRIVESTATE_DISMOUNTABLE)
            return unavailable(options, timeout, ERROR_TIMEOUT);
    } else {
        drive = freeDrive(library);
        if (!drive) return unavailable(options, timeout, ERROR_TIMEOUT);
    }
    // A library with a changer behind it records the mount once the
    // cartridge is in the drive and the drive is ready.
    if (Hardware* changer = hardwareOf(medium.library))
        if (DWORD failed = changer->mount(*drive, medium, timeout)) return failed;
    driveId = drive->common.id;
    placeInDrive(*drive, medium, side, NTMS_DRIVESTATE_MOUNTED);
    return 0;
}

DWORD dismount(const NTMS_GUID& mediaId, DWORD options)
{
    World& w = world();
    NTMS_GUID side = sideFor(mediaId);
    if (isNull(side)) return ERROR_INVALID_MEDIA;
    PhysicalMediaState& medium = w.physicalMedia.at(w.partitions.at(side).physicalMedia);
    if (isOffline(medium)) return ERROR_MEDIA_OFFLINE;
    DriveState* drive = find(w.drives, medium.drive);
    if (!drive) {
        Hardware* changer = hardwareOf(medium.library);
        return changer && changer->dismountedUnrecorded(medium) ? 0 : ERROR_INVALID_STATE;
    }
    if (options & NTMS_DISMOUNT_DEFERRED) {
        // The medium stays in the drive, which a later mount may take.
        drive->state = NTMS_DRIVESTATE_DISMOUNTABLE;
        medium.mediaState = NTMS_MEDIASTATE_LOADED;
        touch(drive->common.id);
        touch(medium.common.id);
        return 0;
    }
    if (Hardware* changer = hardwareOf(medium.library))
        if (DWORD failed = changer->dismount(*drive, medium)) return failed;
    takeOutOfDrive(medium);
    return 0;
}

} // namespace rsmsim::detail
