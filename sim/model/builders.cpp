// The world builders and readers of the control API.  A builder given an
// object that does not exist throws std::invalid_argument: that is a fault
// in the test, not a case of the modelled service.
#include "model/operations.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

using namespace rsmsim::detail;

namespace rsmsim {

namespace {

// Never returns, which is what lets existing dereference its pointer after the null check.
[[noreturn]] void refuse(const std::string& what) { throw std::invalid_argument("rsmsim: " + what); }

// Answers a reference into the world's own map, so assigning through it changes the world
// directly, as setDriveState does. An id that is not in the map ends in the exception, whose
// message names the kind of object and the id.
template <class T> T& existing(IdMap<T>& map, const NTMS_GUID& id, const char* what)
{
    T* object = find(map, id);
    if (!object) refuse(std::string("no ") + what + " " + idText(id));
    return *object;
}

// Looks at the immediate parent alone; a parent that is not among the pools counts as false.
// addPool hands the answer on to createPool.
bool belowSystemPool(const NTMS_GUID& parent)
{
    const PoolState* pool = find(world().pools, parent);
    return pool && pool->system;
}

} // namespace

namespace detail {

NTMS_GUID addMediaType(const std::string& name, DWORD sides)
{
    World& w = world();
    MediaTypeState type;
    type.common.id = newId(NTMS_MEDIA_TYPE);
    type.common.name = name;
    // At least one side, because addCartridge makes no fewer sides than the type has and
    // allocation starts from a medium's first side: 0 becomes 1, while 2 stays 2.
    type.sides = std::max<DWORD>(sides, 1);
    NTMS_GUID id = type.common.id;
    w.mediaTypes.emplace(id, std::move(type));
    w.mediaTypeOrder.push_back(id);
    touch(id);
    return id;
}

NTMS_GUID addLibrary(const LibrarySpec& spec)
{
    World& w = world();
    // All media types are checked before anything is created, so a refusal leaves no half-made
    // library behind.
    for (const auto& type : spec.mediaTypes)
        existing(w.mediaTypes, type, "media type");
    LibraryState library;
    library.common.id = newId(NTMS_LIBRARY);
    library.common.name = spec.name;
    library.common.operationalState = spec.operationalState;
    library.libraryType = spec.libraryType;
    library.mediaTypes = spec.mediaTypes;
    NTMS_GUID id = library.common.id;
    w.libraries.emplace(id, std::move(library));
    // World-wide listings of slots and media walk libraryOrder, so a library left out of it would
    // hide its contents from them.
    w.libraryOrder.push_back(id);
    touch(id);
    return id;
}

void addLibraryMediaType(const NTMS_GUID& library, const NTMS_GUID& mediaType)
{
    World& w = world();
    existing(w.mediaTypes, mediaType, "media type");
    existing(w.libraries, library, "library").mediaTypes.push_back(mediaType);
    touch(library);
}

void setLibraryState(const NTMS_GUID& library, DWORD operationalState)
{
    existing(world().libraries, library, "library").common.operationalState = operationalState;
    touch(library);
}

NTMS_GUID addDrive(const NTMS_GUID& library, const std::string& deviceName)
{
    World& w = world();
    LibraryState& owner = existing(w.libraries, library, "library");
    DriveState drive;
    drive.common.id = newId(NTMS_DRIVE);
    // The number is the count of drives the library already has, taken before this one joins: its
    // third drive gets number 2 and the name "Drive 2".
    drive.number = static_cast<DWORD>(owner.drives.size());
    drive.common.name = "Drive " + std::to_string(drive.number);
    drive.library = library;
    drive.deviceName = deviceName;
    NTMS_GUID id = drive.common.id;
    w.drives.emplace(id, std::move(drive));
    // A listing of the library reads this list and a listing of the world reads driveOrder, so the
    // drive must be entered in both.
    owner.drives.push_back(id);
    w.driveOrder.push_back(id);
    touch(id);
    return id;
}

// Unlike a drive, a slot takes its number from the caller. It is entered in its library's list
// alone, from which the world-wide listing gathers the slots.
NTMS_GUID addSlot(const NTMS_GUID& library, DWORD number)
{
    World& w = world();
    LibraryState& owner = existing(w.libraries, library, "library");
    SlotState slot;
    slot.common.id = newId(NTMS_STORAGESLOT);
    slot.common.name = "Slot " + std::to_string(number);
    slot.library = library;
    slot.number = number;
    NTMS_GUID id = slot.common.id;
    w.slots.emplace(id, std::move(slot));
    owner.slots.push_back(id);
    touch(id);
    return id;
}

NTMS_GUID addPool(const std::string& path, DWORD poolType, const NTMS_GUID* mediaType)
{
    World& w = world();
    if (mediaType) existing(w.mediaTypes, *mediaType, "media type");
    PathResult found = resolvePoolPath(path);
    // Intermediate pools are not created on the way: the parent must already exist.
    if (found.error || !found.parentExists) refuse("no parent for pool path " + path);
    // A path that already names a pool answers that pool as it is; poolType and mediaType are then
    // not applied to it.
    if (!isNull(found.pool)) return found.pool;
    return createPool(found.parent, found.lastName, poolType, mediaType ? *mediaType : kNullId,
                      belowSystemPool(found.parent));
}

// A path that fails to resolve and a path that names no pool both answer nullopt, where addPool
// would throw for a missing parent.
std::optional<NTMS_GUID> findPool(const std::string& path)
{
    PathResult found = resolvePoolPath(path);
    if (found.error || isNull(found.pool)) return std::nullopt;
    return found.pool;
}

NTMS_GUID freePool(const NTMS_GUID& mediaType)
{
    existing(world().mediaTypes, mediaType, "media type");
    return systemMediaPool(world().freePool, mediaType, true);
}

NTMS_GUID importPool(const NTMS_GUID& mediaType)
{
    existing(world().mediaTypes, mediaType, "media type");
    return systemMediaPool(world().importPool, mediaType, true);
}

// Checks every id in the spec first, then stores the sides, the medium, its slot and library
// entries, its pool membership and last its allocations. Each later step looks up what an earlier
// one stored.
Cartridge addCartridge(const CartridgeSpec& spec)
{
    World& w = world();
    const MediaTypeState& type = existing(w.mediaTypes, spec.mediaType, "media type");
    if (!isNull(spec.library)) existing(w.libraries, spec.library, "library");
    if (!isNull(spec.pool)) existing(w.pools, spec.pool, "pool");
    SlotState* slot = nullptr;
    if (!isNull(spec.homeSlot)) {
        slot = &existing(w.slots, spec.homeSlot, "slot");
        // This also refuses a home slot for an offline cartridge: its library id is null, while
        // every slot made by addSlot belongs to an existing library.
        if (!same(slot->library, spec.library)) refuse("home slot outside the cartridge's library");
    }

    // An offline cartridge is in RSM's offline library.
    NTMS_GUID library = isNull(spec.library) ? offlineLibrary() : spec.library;
    PhysicalMediaState medium;
    medium.common.id = newId(NTMS_PHYSICAL_MEDIA);
    medium.common.name = spec.barCode;
    medium.library = library;
    medium.mediaType = spec.mediaType;
    medium.homeSlot = spec.homeSlot;
    medium.barCode = spec.barCode;
    medium.barCodeState = spec.barCodeState;
    medium.sequenceNumber = spec.sequenceNumber;

    // A cartridge has as many sides as its media type, or more when the
    // spec lists more; sides the spec does not list get the default label.
    std::vector<SideSpec> sides = spec.sides;
    // Only ever grows the list: one listed side of a two-sided type gains a default second, while
    // three listed sides of that type stay three.
    if (sides.size() < type.sides) sides.resize(type.sides);
    Cartridge made;
    made.physical = medium.common.id;
    for (size_t i = 0; i < sides.size(); ++i) {
        PartitionState side;
        side.common.id = newId(NTMS_PARTITION);
        side.common.name = sides[i].name;
        side.physicalMedia = medium.common.id;
        side.side = static_cast<WORD>(i);
        side.labelId = sides[i].labelId;
        side.labelType = sides[i].labelType;
        medium.sides.push_back(side.common.id);
        made.sides.push_back(side.common.id);
        w.partitions.emplace(side.common.id, std::move(side));
    }

    NTMS_GUID id = medium.common.id;
    // The local medium is moved from here, so the pool step must work on the stored object.
    PhysicalMediaState& kept = w.physicalMedia.emplace(id, std::move(medium)).first->second;
    if (slot) {
        slot->occupant = id;
        touch(slot->common.id);
    }
    w.libraries.at(library).media.push_back(id);
    putIntoPool(kept, isNull(spec.pool) ? systemMediaPool(w.freePool, spec.mediaType, true) : spec.pool);
    // Must follow putIntoPool, since allocateSides looks up the medium's pool to count the logical
    // media. Each side gets a logical media of its own, so a two-sided cartridge yields two, in
    // the order of made.sides.
    if (spec.allocated)
        for (const auto& side : made.sides)
            made.logicalMedia.push_back(allocateSides({side}));
    return made;
}

// The caller names a side, and the medium to load is found through it.
void loadDrive(const NTMS_GUID& drive, const NTMS_GUID& side, DWORD state)
{
    World& w = world();
    DriveState& target = existing(w.drives, drive, "drive");
    PartitionState& partition = existing(w.partitions, side, "side");
    placeInDrive(target, w.physicalMedia.at(partition.physicalMedia), side, state);
}

// The type decides whether allocate accepts the pool: any type but NTMS_POOLTYPE_APPLICATION makes
// it answer ERROR_INVALID_MEDIA_POOL.
void setPoolType(const NTMS_GUID& pool, DWORD poolType)
{
    existing(world().pools, pool, "pool").poolType = poolType;
    touch(pool);
}

// Sets the state alone; a medium in the drive stays where it is.
void setDriveState(const NTMS_GUID& drive, DWORD state)
{
    existing(world().drives, drive, "drive").state = state;
    touch(drive);
}

bool peek(const NTMS_GUID& id, NTMS_OBJECTINFORMATIONA& out)
{
    DWORD type = typeOf(id);
    // An unknown id leaves out untouched.
    if (type == NTMS_UNKNOWN) return false;
    // Sparse records are RSM's answers; a peek is the whole record.
    std::memset(&out, 0, sizeof out);
    fillInformation(id, type, out);
    return true;
}

} // namespace detail

} // namespace rsmsim
