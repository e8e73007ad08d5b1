// Internal to the stand-in: the whole state of the modelled RSM in plain
// structs, and the helpers that keep its indexes consistent.  Everything a
// world consists of (apart from open sessions, the fault list and the call
// log) lives in World, so that it can be written out and read back whole.
#pragma once

#include <rsmsim/control.h>
#include <rsmsim/id_map.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace rsmsim::detail {

// The fields that every RSM object has.
struct ObjectCommon {
    NTMS_GUID id{};
    std::string name;
    std::string description;
    bool enabled = true;
    DWORD operationalState = NTMS_READY;
};

struct MediaTypeState {
    ObjectCommon common;
    DWORD sides = 1;
};

struct LibraryState {
    ObjectCommon common;
    DWORD libraryType = NTMS_LIBRARYTYPE_ONLINE;
    std::vector<NTMS_GUID> mediaTypes; // offered, in enumeration order
    std::vector<NTMS_GUID> drives;     // in the order they were added
    std::vector<NTMS_GUID> slots;
    std::vector<NTMS_GUID> media; // physical media whose current library this is
};

struct DriveState {
    ObjectCommon common;
    NTMS_GUID library{};
    DWORD number = 0;
    DWORD state = NTMS_DRIVESTATE_DISMOUNTED;
    std::string deviceName;
    NTMS_GUID savedPartition{}; // the side last put into the drive
    NTMS_GUID loadedMedia{};    // the physical medium in the drive now; null when the drive is free
};

struct SlotState {
    ObjectCommon common;
    NTMS_GUID library{};
    DWORD number = 0;
    NTMS_GUID occupant{}; // the physical medium in the slot now
};

struct PhysicalMediaState {
    ObjectCommon common;
    NTMS_GUID library{}; // current library; null when offline
    NTMS_GUID mediaType{};
    NTMS_GUID homeSlot{};
    NTMS_GUID pool{};
    std::uint64_t poolSeq = 0; // key in the pool's media index
    std::string barCode;
    DWORD barCodeState = NTMS_BARCODESTATE_OK;
    std::string sequenceNumber;
    DWORD mediaState = NTMS_MEDIASTATE_IDLE;
    NTMS_GUID drive{};            // the drive that holds it; null when not in a drive
    NTMS_GUID mountedPartition{}; // the side in the drive
    std::vector<NTMS_GUID> sides; // in side order
};

struct PartitionState {
    ObjectCommon common;
    NTMS_GUID physicalMedia{};
    NTMS_GUID logicalMedia{}; // null while unallocated
    DWORD state = NTMS_PARTSTATE_AVAILABLE;
    WORD side = 0;
    std::string labelId; // OmidLabelId bytes
    std::string labelType;
    std::string labelInfo;
};

// A logical media belongs to the pool of its physical medium.
struct LogicalMediaState {
    ObjectCommon common;
    std::vector<NTMS_GUID> sides;
    bool hasOmid = false; // UpdateNtmsOmidInfo was called
    DWORD omidLabelType = 0;
    std::vector<std::uint8_t> omidBytes;
};

// A physical medium as its pool lists it: the medium and its sides.
struct PoolMember {
    NTMS_GUID medium{};
    std::vector<NTMS_GUID> sides;
};

struct PoolState {
    ObjectCommon common;
    DWORD poolType = NTMS_POOLTYPE_APPLICATION;
    NTMS_GUID mediaType{}; // null: none
    NTMS_GUID parent{};    // null: a top-level pool
    DWORD allocationPolicy = 0;
    DWORD deallocationPolicy = 0;
    DWORD maxAllocates = 0;
    bool system = false; // Free, Import, Unrecognized and their media type pools
    std::vector<NTMS_GUID> children;

    // Derived from the physical media (their pool and poolSeq), so that a
    // pool's listings cost no lookups; rebuildPoolIndexes() recomputes them.
    // Media are kept in the order they entered the pool, keyed by an
    // ever-growing sequence number, so that a move in or out is O(log n).
    std::map<std::uint64_t, PoolMember> media;
    // The keys of the media none of whose sides is allocated, so that an
    // allocation finds the first of them without a walk over the others.
    std::set<std::uint64_t> unallocated;
    DWORD sideCount = 0;
    DWORD logicalMediaCount = 0;
};

struct OperatorRequestState {
    NTMS_GUID id{};
    DWORD type = 0;
    std::string text;
    NTMS_GUID arg1{};
    NTMS_GUID arg2{};
    bool wide = false;
    DWORD state = kRequestSubmitted;
    std::uint64_t submittedMs = 0; // UTC milliseconds since 1970; 0 for worlds saved without it
    std::string application;
};

struct World {
    DWORD nextId = 1;
    std::uint64_t nextPoolSeq = 1;

    IdMap<MediaTypeState> mediaTypes;
    IdMap<LibraryState> libraries;
    IdMap<DriveState> drives;
    IdMap<SlotState> slots;
    IdMap<PhysicalMediaState> physicalMedia;
    IdMap<PartitionState> partitions;
    IdMap<LogicalMediaState> logicalMedia;
    IdMap<PoolState> pools;
    std::vector<OperatorRequestState> operatorRequests;

    // Enumeration orders of the objects listed without a container.
    std::vector<NTMS_GUID> mediaTypeOrder;
    std::vector<NTMS_GUID> libraryOrder;
    std::vector<NTMS_GUID> driveOrder;
    std::vector<NTMS_GUID> topPools;

    NTMS_GUID freePool{};
    NTMS_GUID importPool{};
    NTMS_GUID unrecognizedPool{};
};

// The process-wide world and the one lock that guards it, the sessions,
// the faults and the call log.
World& world();
std::unique_lock<std::mutex> lockWorld();

// Puts the world back to its first state: no objects but the three system
// pools, the id counter at its start.
void resetWorld();

NTMS_GUID newId(DWORD objectType);

// What changed since the changes were last taken, for a store that writes
// only what changed: the ids of objects created, changed or removed, or
// everything (a reset, a world read in whole).  Kept only while tracking
// is on, so that an in-process world does not gather them; all three need
// the world's lock.
struct Changes {
    std::vector<NTMS_GUID> ids;
    bool everything = false;
    bool any() const { return everything || !ids.empty(); }
};
void touch(const NTMS_GUID& id);
void touchEverything();
void trackChanges(bool on);
Changes takeChanges();
DWORD typeOf(const NTMS_GUID& id); // NTMS_UNKNOWN when there is no such object

template <class T> T* find(IdMap<T>& map, const NTMS_GUID& id)
{
    auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

bool sameName(const std::string& a, const std::string& b); // without regard to letter case
bool same(const NTMS_GUID& a, const NTMS_GUID& b);
bool isNull(const NTMS_GUID& id);

// Offline media are in RSM's offline library (or, in a world read back from
// an older file, in no library at all); that library is made on first use.
bool isOffline(const PhysicalMediaState& medium);
NTMS_GUID offlineLibrary();

// Pools.
struct PathResult {
    DWORD error = 0;    // ERROR_INVALID_PARAMETER for a malformed path
    NTMS_GUID pool{};   // the pool the path names; null when absent
    NTMS_GUID parent{}; // the parent of the last component; null for a top-level path
    bool parentExists = false;
    std::string lastName;
};
PathResult resolvePoolPath(const std::string& path);
NTMS_GUID createPool(const NTMS_GUID& parent, const std::string& name, DWORD poolType, const NTMS_GUID& mediaType,
                     bool system);
// The media type pool below Free or Import, created on first use when asked.
NTMS_GUID systemMediaPool(const NTMS_GUID& systemPool, const NTMS_GUID& mediaType, bool create);
std::string pathOf(const NTMS_GUID& pool);

// Media membership.
void putIntoPool(PhysicalMediaState& medium, const NTMS_GUID& pool);
// Recomputes every pool's media index and counts from the physical media,
// for a world that was read back from outside.
void rebuildPoolIndexes();
DWORD logicalMediaOf(const PhysicalMediaState& medium); // distinct logical media on its sides
bool allSidesUnallocated(const PhysicalMediaState& medium);
// Keeps the medium's place in its pool's index of unallocated media after
// its sides were allocated or given back.
void noteAllocation(const PhysicalMediaState& medium);

// A new logical media over these sides (all of one medium, unallocated).
NTMS_GUID allocateSides(const std::vector<NTMS_GUID>& sides);

// Puts a side into a drive: the drive reports driveState and the side as its
// saved partition, the medium leaves its slot.  Takes it out again.
void placeInDrive(DriveState& drive, PhysicalMediaState& medium, const NTMS_GUID& side, DWORD driveState);
void takeOutOfDrive(PhysicalMediaState& medium);

// The side that a mount or dismount names: a side id, or the first side of
// a logical media.  Null when the id is neither.
NTMS_GUID sideFor(const NTMS_GUID& mediaId);

// Fills an object information record as GetNtmsObjectInformationA does;
// the caller has checked that the object exists and has the type asked for.
void fillInformation(const NTMS_GUID& id, DWORD type, NTMS_OBJECTINFORMATIONA& info);
// Switches full-width texts off again (reset()).
void resetTextWidths();

// The pause of an operation that waits out its time-out: noted while it
// holds the world, taken by the frame around it (rehearsal.h) or by a
// service, which hands it back to its client.  One per thread.
void noteWait(DWORD milliseconds);
DWORD takeWait();

// Copies a text into a fixed field, cut to fit and always NUL-terminated.
void copyText(char* field, size_t size, const std::string& text);

} // namespace rsmsim::detail
