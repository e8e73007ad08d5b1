// Object information: GetNtmsObjectInformationA fills the record of any
// object; SetNtmsObjectInformationA stores what an application may change.
#include "model/operations.h"

#include <algorithm>

using namespace rsmsim;
using namespace rsmsim::detail;

namespace rsmsim::detail {

namespace {

// Neither switch is part of World, so resetWorld() leaves both as they are and resetTextWidths()
// is what clears them. They act when a record is filled and change nothing in the stored texts.
bool fullWidthTexts = false;
bool sparseRecords = false;

// A text in a fixed field: cut to keep its NUL, or, while full-width texts
// are on, taking the whole field when it is long enough.  A sparse record
// gets the text and its NUL only; the rest of the field is left alone.
void fillText(char* field, size_t size, const std::string& text)
{
    // In a field of 8 bytes a text of 8 or more characters fills all 8 and leaves no NUL, so a
    // reader has to stop at the field's size. A text of 7 characters fails this test and keeps its
    // NUL through one of the branches below.
    if (fullWidthTexts && text.size() >= size) {
        std::memcpy(field, text.data(), size);
    } else if (sparseRecords) {
        // The field must have at least one byte, since size - 1 would wrap at zero; the callers
        // pass the sizeof of a record's array.
        size_t length = std::min(text.size(), size - 1);
        std::memcpy(field, text.data(), length);
        field[length] = '\0';
    } else {
        // copyText also zeroes the rest of the field, which is the difference from the sparse
        // branch.
        copyText(field, size, text);
    }
}

void fillCommon(const ObjectCommon& common, NTMS_OBJECTINFORMATIONA& info)
{
    info.ObjectGuid = common.id;
    info.Enabled = common.enabled ? TRUE : FALSE;
    info.dwOperationalState = common.operationalState;
    fillText(info.szName, sizeof info.szName, common.name);
    fillText(info.szDescription, sizeof info.szDescription, common.description);
}

void fillDrive(const DriveState& drive, NTMS_OBJECTINFORMATIONA& info)
{
    fillCommon(drive.common, info);
    auto& part = info.Info.Drive;
    part.Number = drive.number;
    part.State = drive.state;
    fillText(part.szDeviceName, sizeof part.szDeviceName, drive.deviceName);
    part.SavedPartitionId = drive.savedPartition;
    part.Library = drive.library;
}

void fillLibrary(const LibraryState& library, NTMS_OBJECTINFORMATIONA& info)
{
    fillCommon(library.common, info);
    auto& part = info.Info.Library;
    part.LibraryType = library.libraryType;
    part.BarCodeReaderInstalled = TRUE;
    part.dwNumberOfDrives = static_cast<DWORD>(library.drives.size());
    part.dwNumberOfSlots = static_cast<DWORD>(library.slots.size());
    part.dwNumberOfMedia = static_cast<DWORD>(library.media.size());
    part.dwNumberOfMediaTypes = static_cast<DWORD>(library.mediaTypes.size());
}

void fillSlot(const SlotState& slot, NTMS_OBJECTINFORMATIONA& info)
{
    fillCommon(slot.common, info);
    auto& part = info.Info.StorageSlot;
    part.Number = slot.number;
    // The state is worked out from the occupant on every read, so these are the only two values a
    // slot can report.
    part.State = isNull(slot.occupant) ? NTMS_SLOTSTATE_EMPTY : NTMS_SLOTSTATE_FULL;
    part.Library = slot.library;
}

// The order of the tests decides the location: a drive wins over everything else, then a missing
// library makes the location unknown, then the home slot is named, and the library itself is the
// last resort. A medium with both a drive and a home slot therefore reports the drive as its
// Location and still names the slot in HomeSlot.
void fillPhysical(const PhysicalMediaState& medium, NTMS_OBJECTINFORMATIONA& info)
{
    fillCommon(medium.common, info);
    auto& part = info.Info.PhysicalMedia;
    part.CurrentLibrary = medium.library;
    part.MediaPool = medium.pool;
    if (!isNull(medium.drive)) {
        part.Location = medium.drive;
        part.LocationType = NTMS_DRIVE;
    } else if (isNull(medium.library)) {
        // Location is not written here. It reads as null in a cleared record, while a sparse
        // record keeps whatever the caller had in it.
        part.LocationType = NTMS_UNKNOWN;
    } else if (!isNull(medium.homeSlot)) {
        part.Location = medium.homeSlot;
        part.LocationType = NTMS_STORAGESLOT;
    } else {
        part.Location = medium.library;
        part.LocationType = NTMS_LIBRARY;
    }
    part.MediaType = medium.mediaType;
    part.HomeSlot = medium.homeSlot;
    fillText(part.szBarCode, sizeof part.szBarCode, medium.barCode);
    part.BarCodeState = medium.barCodeState;
    fillText(part.szSequenceNumber, sizeof part.szSequenceNumber, medium.sequenceNumber);
    part.MediaState = medium.mediaState;
    part.dwNumberOfPartitions = static_cast<DWORD>(medium.sides.size());
    part.MountedPartition = medium.mountedPartition;
}

void fillLogical(const LogicalMediaState& logical, NTMS_OBJECTINFORMATIONA& info)
{
    World& w = world();
    fillCommon(logical.common, info);
    auto& part = info.Info.LogicalMedia;
    // A logical media stores no pool, so the way to it leads over its first side to the physical
    // medium and that medium's pool. Without sides there is no such way and MediaPool is left
    // unwritten.
    if (!logical.sides.empty())
        part.MediaPool = w.physicalMedia.at(w.partitions.at(logical.sides.front()).physicalMedia).pool;
    part.dwNumberOfPartitions = static_cast<DWORD>(logical.sides.size());
}

void fillPartition(const PartitionState& side, NTMS_OBJECTINFORMATIONA& info)
{
    fillCommon(side.common, info);
    auto& part = info.Info.Partition;
    part.PhysicalMedia = side.physicalMedia;
    part.LogicalMedia = side.logicalMedia;
    part.State = side.state;
    part.Side = side.side;
    // The label id is read as a text, so it keeps a NUL within its field
    // unless full-width texts are on.
    size_t room = fullWidthTexts ? sizeof part.OmidLabelId : sizeof part.OmidLabelId - 1;
    // The id is cut to the room and the length reported below is the length after the cut. With a
    // field of N bytes, a longer id gives N - 1 bytes and a NUL, or N bytes and no NUL while
    // full-width texts are on.
    size_t length = std::min(side.labelId.size(), room);
    std::memcpy(part.OmidLabelId, side.labelId.data(), length);
    // When the id fills the whole field, length is one past its last index, so the NUL must be
    // left out.
    if (length < sizeof part.OmidLabelId) part.OmidLabelId[length] = 0;
    part.dwOmidLabelIdLength = static_cast<DWORD>(length);
    fillText(part.szOmidLabelType, sizeof part.szOmidLabelType, side.labelType);
    fillText(part.szOmidLabelInfo, sizeof part.szOmidLabelInfo, side.labelInfo);
}

void fillPool(const PoolState& pool, NTMS_OBJECTINFORMATIONA& info)
{
    fillCommon(pool.common, info);
    auto& part = info.Info.MediaPool;
    part.PoolType = pool.poolType;
    part.MediaType = pool.mediaType;
    part.Parent = pool.parent;
    part.AllocationPolicy = pool.allocationPolicy;
    part.DeallocationPolicy = pool.deallocationPolicy;
    part.dwMaxAllocates = pool.maxAllocates;
    part.dwNumberOfPhysicalMedia = static_cast<DWORD>(pool.media.size());
    // This count is kept up to date in the pool, unlike the sizes around it, which are taken from
    // containers. All of them cover this pool alone and leave out what its child pools hold.
    part.dwNumberOfLogicalMedia = pool.logicalMediaCount;
    part.dwNumberOfMediaPools = static_cast<DWORD>(pool.children.size());
}

// A request has no name or description of its own; its part says what it
// asks, of which objects, and who asked.
void fillOperatorRequest(const OperatorRequestState& request, NTMS_OBJECTINFORMATIONA& info)
{
    info.ObjectGuid = request.id;
    info.Enabled = TRUE;
    // The empty texts are written explicitly because a sparse record was not cleared first and
    // would otherwise show the caller's old bytes.
    fillText(info.szName, sizeof info.szName, "");
    fillText(info.szDescription, sizeof info.szDescription, "");
    auto& part = info.Info.OpRequest;
    part.Request = request.type;
    part.Submitted = requestTime(request.submittedMs);
    part.State = request.state;
    fillText(part.szMessage, sizeof part.szMessage, request.text);
    // The type is looked up at the time of the read. If the object has been removed since the
    // request was made, the type reads NTMS_UNKNOWN while Arg1 still carries the id.
    part.Arg1Type = isNull(request.arg1) ? DWORD{NTMS_UNKNOWN} : typeOf(request.arg1);
    part.Arg1 = request.arg1;
    part.Arg2Type = isNull(request.arg2) ? DWORD{NTMS_UNKNOWN} : typeOf(request.arg2);
    part.Arg2 = request.arg2;
    fillText(part.szApplication, sizeof part.szApplication, request.application);
    fillText(part.szUser, sizeof part.szUser, kRequestUser);
    fillText(part.szComputer, sizeof part.szComputer, kRequestComputer);
}

void fillMediaType(const MediaTypeState& type, NTMS_OBJECTINFORMATIONA& info)
{
    fillCommon(type.common, info);
    info.Info.MediaType.NumberOfSides = type.sides;
}

// Gives a pointer into the world itself, so a write through it changes the object. The type must
// be the one typeOf() gave for this id, because it selects the map that is searched. Operator
// requests have no ObjectCommon and end in the null default.
ObjectCommon* commonOf(const NTMS_GUID& id, DWORD type)
{
    World& w = world();
    switch (type) {
    case NTMS_DRIVE:
        return &w.drives.at(id).common;
    case NTMS_LIBRARY:
        return &w.libraries.at(id).common;
    case NTMS_STORAGESLOT:
        return &w.slots.at(id).common;
    case NTMS_PHYSICAL_MEDIA:
        return &w.physicalMedia.at(id).common;
    case NTMS_LOGICAL_MEDIA:
        return &w.logicalMedia.at(id).common;
    case NTMS_PARTITION:
        return &w.partitions.at(id).common;
    case NTMS_MEDIA_POOL:
        return &w.pools.at(id).common;
    case NTMS_MEDIA_TYPE:
        return &w.mediaTypes.at(id).common;
    default:
        return nullptr;
    }
}

// Checks in a fixed order: the record's size, then whether the object exists, then whether the
// caller named its real type. A drive's id with dwType set to NTMS_STORAGESLOT gives
// ERROR_INVALID_PARAMETER, not ERROR_OBJECT_NOT_FOUND. On success it returns 0 and type holds the
// object's type.
DWORD checkRecord(const NTMS_GUID& id, const NTMS_OBJECTINFORMATIONA& info, DWORD& type)
{
    if (info.dwSize != sizeof(NTMS_OBJECTINFORMATIONA)) return ERROR_INVALID_PARAMETER;
    type = typeOf(id);
    if (type == NTMS_UNKNOWN) return ERROR_OBJECT_NOT_FOUND;
    if (info.dwType != type) return ERROR_INVALID_PARAMETER;
    return 0;
}

// The search for the NUL stops at the field's end, so a field filled to its last byte gives its
// whole content and does not run on into the next field.
std::string fieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Takes over the name and description, and for a pool also its two policies and the allocation
// limit; the rest of the record is ignored. Every check comes before the first assignment, so a
// refused call changes nothing and touches nothing.
DWORD storeInformation(const NTMS_GUID& id, DWORD type, const NTMS_OBJECTINFORMATIONA& info)
{
    World& w = world();
    std::string name = fieldText(info.szName, sizeof info.szName);
    std::string description = fieldText(info.szDescription, sizeof info.szDescription);
    if (type == NTMS_MEDIA_POOL) {
        // A pool's name is a path component: it must stay usable in paths and
        // unique among its siblings.
        PoolState& pool = w.pools.at(id);
        // resolvePoolPath() splits at backslashes and refuses empty components, so a pool with
        // such a name could not be reached by any path.
        if (name.empty() || name.find('\\') != std::string::npos) return ERROR_INVALID_PARAMETER;
        const auto& siblings = isNull(pool.parent) ? w.topPools : w.pools.at(pool.parent).children;
        // The pool itself is skipped, so it may keep its name or change only its letter case:
        // "Data" can become "DATA". If a sibling is called "data", the same change is refused.
        for (const auto& sibling : siblings)
            if (!same(sibling, id) && sameName(w.pools.at(sibling).common.name, name)) return ERROR_ALREADY_EXISTS;
        pool.allocationPolicy = info.Info.MediaPool.AllocationPolicy;
        pool.deallocationPolicy = info.Info.MediaPool.DeallocationPolicy;
        pool.maxAllocates = info.Info.MediaPool.dwMaxAllocates;
    }
    // For an operator request the pointer is null and no text is stored, yet the call still
    // succeeds and marks the request as changed.
    if (ObjectCommon* common = commonOf(id, type)) {
        common->name = name;
        common->description = description;
    }
    touch(id);
    return 0;
}

} // namespace

void resetTextWidths()
{
    fullWidthTexts = false;
    sparseRecords = false;
}

void useFullWidthTexts(bool on) { fullWidthTexts = on; }

void useSparseRecords(bool on) { sparseRecords = on; }

// The record is both input and output: its dwSize and dwType are checked before fillInformation()
// overwrites them. On an error it is left as the caller passed it.
DWORD readInformation(const NTMS_GUID& id, NTMS_OBJECTINFORMATIONA& info)
{
    DWORD type = NTMS_UNKNOWN;
    if (DWORD error = checkRecord(id, info, type)) return error;
    fillInformation(id, type, info);
    return 0;
}

// A record that came from readInformation() for the same id passes the check as it is, since its
// size and type were filled in there.
DWORD writeInformation(const NTMS_GUID& id, const NTMS_OBJECTINFORMATIONA& info)
{
    DWORD type = NTMS_UNKNOWN;
    if (DWORD error = checkRecord(id, info, type)) return error;
    return storeInformation(id, type, info);
}

void fillInformation(const NTMS_GUID& id, DWORD type, NTMS_OBJECTINFORMATIONA& info)
{
    World& w = world();
    // In a sparse record, the fields that no fill function writes keep the caller's content. In
    // the usual case the clearing also wipes dwSize and dwType, which is why both are set again
    // afterwards.
    if (!sparseRecords) std::memset(&info, 0, sizeof info);
    info.dwSize = sizeof info;
    info.dwType = type;
    switch (type) {
    case NTMS_DRIVE:
        fillDrive(w.drives.at(id), info);
        break;
    case NTMS_LIBRARY:
        fillLibrary(w.libraries.at(id), info);
        break;
    case NTMS_STORAGESLOT:
        fillSlot(w.slots.at(id), info);
        break;
    case NTMS_PHYSICAL_MEDIA:
        fillPhysical(w.physicalMedia.at(id), info);
        break;
    case NTMS_LOGICAL_MEDIA:
        fillLogical(w.logicalMedia.at(id), info);
        break;
    case NTMS_PARTITION:
        fillPartition(w.partitions.at(id), info);
        break;
    case NTMS_MEDIA_POOL:
        fillPool(w.pools.at(id), info);
        break;
    case NTMS_MEDIA_TYPE:
        fillMediaType(w.mediaTypes.at(id), info);
        break;
    case NTMS_OPREQUEST:
        // Requests are kept in a vector, not in a map by id, so they are searched one by one. If
        // none matches, only the size and type are set.
        for (const auto& request : w.operatorRequests)
            if (same(request.id, id)) fillOperatorRequest(request, info);
        break;
    default:
        info.ObjectGuid = id;
        info.Enabled = TRUE;
        break;
    }
}

} // namespace rsmsim::detail
