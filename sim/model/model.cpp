// The object store: the world, its lock, ids, and the helpers that keep
// pool membership and the enumeration orders consistent.
//
//   world      the world, its lock, change tracking, the noted pause, ids
//   pools      paths, system media pools, membership and its indexes
//   sides      which side a mount names; fixed text fields
#include "model/model.h"

#include <algorithm>
#include <cctype>

namespace rsmsim::detail {

namespace {

// The fixed tail of every id the stand-in hands out.
constexpr BYTE kIdTail[8] = {0x80, 'R', 'S', 'M', 'S', 'I', 'M', 0x01};
// This mark and the tail are the same in every id from newId(), so two of them differ only in the
// counter and the type.
constexpr WORD kIdMark = 0x5253;

// A plain mutex that the same thread must not lock twice. The functions here use the world without
// locking it, so the caller has to hold lockWorld() already.
std::mutex worldLock;

bool tracking = false;
Changes pending;

// One value per thread, so a wait noted by one thread cannot be taken by another, and no lock is
// needed for it.
thread_local DWORD notedWait = 0;
// Grows with each touch, whether or not tracking is on, and resetWorld() does not set it back.
// Compare two readings to see whether something was touched in between.
std::uint64_t changeCounter = 0;

} // namespace

// A second call replaces the first value and does not add to it: 500 and then 200 leaves 200.
// takeWait() returns that 200 once and 0 afterwards, while notedWaitNow() reads it without
// clearing it.
void noteWait(DWORD milliseconds) { notedWait = milliseconds; }

DWORD takeWait()
{
    DWORD wait = notedWait;
    notedWait = 0;
    return wait;
}

DWORD notedWaitNow() { return notedWait; }

std::uint64_t changeCount() { return changeCounter; }

void touch(const NTMS_GUID& id)
{
    ++changeCounter;
    // A null id counts as a change but is not listed. Ids are not checked for repeats, so an
    // object touched twice is listed twice.
    if (tracking && !pending.everything && !isNull(id)) pending.ids.push_back(id);
}

void touchEverything()
{
    ++changeCounter;
    if (!tracking) return;
    // Single ids add nothing once everything is marked as changed, so they are dropped here and
    // touch() adds no more until the changes are taken.
    pending.ids.clear();
    pending.everything = true;
}

// Changes gathered so far are discarded on every call, even one that turns on tracking that is
// already on. Take them first if they still matter.
void trackChanges(bool on)
{
    tracking = on;
    pending = Changes{};
}

Changes takeChanges()
{
    Changes taken = std::move(pending);
    // Moving from pending empties the list but only copies the flag, so without this line
    // everything would stay true for the next round.
    pending = Changes{};
    return taken;
}

World& world()
{
    static World w;
    return w;
}

std::unique_lock<std::mutex> lockWorld() { return std::unique_lock<std::mutex>(worldLock); }

// The world is replaced before the pools are made, so the id counter starts at 1 again: Free gets
// Data1 = 1, Import 2 and Unrecognized 3. Pointers and references into the old world's objects
// must not be used after this.
void resetWorld()
{
    World& w = world();
    w = World{};
    w.freePool = createPool(kNullId, "Free", NTMS_POOLTYPE_SCRATCH, kNullId, true);
    w.importPool = createPool(kNullId, "Import", NTMS_POOLTYPE_IMPORT, kNullId, true);
    w.unrecognizedPool = createPool(kNullId, "Unrecognized", NTMS_POOLTYPE_FOREIGN, kNullId, true);
    // Comes last so that the three ids touched by createPool() are folded into the one mark for
    // everything.
    touchEverything();
}

// Data1 comes from a counter shared by all object types, so the first object made after a reset
// has Data1 = 4 whatever its type. The type in Data3 is only informative here, as typeOf() does
// not read it.
NTMS_GUID newId(DWORD objectType)
{
    NTMS_GUID id{};
    id.Data1 = world().nextId++;
    id.Data2 = kIdMark;
    id.Data3 = static_cast<WORD>(objectType);
    std::memcpy(id.Data4, kIdTail, sizeof kIdTail);
    return id;
}

// Decides by which store holds the id, so the id of a removed object gives NTMS_UNKNOWN even
// though its Data3 still names a type.
DWORD typeOf(const NTMS_GUID& id)
{
    World& w = world();
    if (w.partitions.count(id)) return NTMS_PARTITION;
    if (w.physicalMedia.count(id)) return NTMS_PHYSICAL_MEDIA;
    if (w.logicalMedia.count(id)) return NTMS_LOGICAL_MEDIA;
    if (w.pools.count(id)) return NTMS_MEDIA_POOL;
    if (w.drives.count(id)) return NTMS_DRIVE;
    if (w.slots.count(id)) return NTMS_STORAGESLOT;
    if (w.libraries.count(id)) return NTMS_LIBRARY;
    if (w.mediaTypes.count(id)) return NTMS_MEDIA_TYPE;
    for (const auto& request : w.operatorRequests)
        if (same(request.id, id)) return NTMS_OPREQUEST;
    return NTMS_UNKNOWN;
}

bool sameName(const std::string& a, const std::string& b)
{
    // The sizes must be compared first, because std::equal takes only the start of b and would
    // read past its end if b were shorter. The casts in the lambda are needed because std::tolower
    // is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool same(const NTMS_GUID& a, const NTMS_GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool isNull(const NTMS_GUID& id) { return same(id, kNullId); }

bool isOffline(const PhysicalMediaState& medium)
{
    const LibraryState* library = find(world().libraries, medium.library);
    // A null library id is not found in the map, so a medium without a library counts as offline
    // too.
    return !library || library->libraryType == NTMS_LIBRARYTYPE_OFFLINE;
}

NTMS_GUID offlineLibrary()
{
    World& w = world();
    for (const auto& id : w.libraryOrder)
        if (w.libraries.at(id).libraryType == NTMS_LIBRARYTYPE_OFFLINE) return id;
    LibraryState library;
    library.common.id = newId(NTMS_LIBRARY);
    library.common.name = "Offline Media";
    library.libraryType = NTMS_LIBRARYTYPE_OFFLINE;
    // The id is copied out before the library is moved into the map and is used for the order, the
    // touch and the result.
    NTMS_GUID id = library.common.id;
    w.libraries.emplace(id, std::move(library));
    w.libraryOrder.push_back(id);
    touch(id);
    return id;
}

namespace {

NTMS_GUID childNamed(const std::vector<NTMS_GUID>& pools, const std::string& name)
{
    World& w = world();
    for (const auto& id : pools)
        if (sameName(w.pools.at(id).common.name, name)) return id;
    return kNullId;
}

} // namespace

// Splits the path first and then walks down from the top-level pools. For "A\B\C" it steps through
// A and B, leaves B in parent and looks for C among B's children. A path that is well formed but
// names no pool is not an error: pool is null, and parentExists tells whether the last component
// could be created there.
PathResult resolvePoolPath(const std::string& path)
{
    PathResult result;
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = path.find('\\', start);
        parts.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // An empty component (a leading, doubled or trailing separator, or an
    // empty path) is a name of invalid syntax: ERROR_INVALID_NAME.
    for (const auto& part : parts)
        if (part.empty()) {
            result.error = 123;
            return result;
        }

    World& w = world();
    result.lastName = parts.back();
    result.parentExists = true;
    const std::vector<NTMS_GUID>* level = &w.topPools;
    // Stops before the last component, so for a single name like "Free" the loop does not run,
    // parent stays null and parentExists stays true.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        NTMS_GUID next = childNamed(*level, parts[i]);
        if (isNull(next)) {
            // The parent field now holds the deepest pool that was found. If B is missing in
            // "A\B\C", that is A, so parentExists has to be checked before parent is used.
            result.parentExists = false;
            return result;
        }
        result.parent = next;
        level = &w.pools.at(next).children;
    }
    result.pool = childNamed(*level, result.lastName);
    return result;
}

// Does not look for a sibling of the same name; the caller has to do that. A parent that is not
// null must exist.
NTMS_GUID createPool(const NTMS_GUID& parent, const std::string& name, DWORD poolType, const NTMS_GUID& mediaType,
                     bool system)
{
    World& w = world();
    PoolState pool;
    pool.common.id = newId(NTMS_MEDIA_POOL);
    pool.common.name = name;
    pool.poolType = poolType;
    pool.mediaType = mediaType;
    pool.parent = parent;
    pool.system = system;
    NTMS_GUID id = pool.common.id;
    w.pools.emplace(id, std::move(pool));
    touch(id);
    if (isNull(parent))
        w.topPools.push_back(id);
    else
        w.pools.at(parent).children.push_back(id);
    return id;
}

NTMS_GUID systemMediaPool(const NTMS_GUID& systemPool, const NTMS_GUID& mediaType, bool create)
{
    World& w = world();
    PoolState& top = w.pools.at(systemPool);
    // The match is by media type and not by name, since storeInformation() lets a pool be renamed.
    for (const auto& child : top.children)
        if (same(w.pools.at(child).mediaType, mediaType)) return child;
    if (!create) return kNullId;
    const MediaTypeState* type = find(w.mediaTypes, mediaType);
    std::string name = type ? type->common.name : idText(mediaType);
    return createPool(systemPool, name, top.poolType, mediaType, true);
}

std::string pathOf(const NTMS_GUID& pool)
{
    World& w = world();
    std::string path;
    // Builds the path from the end by putting each ancestor in front. The walk ends when the
    // parent is null, because no pool has that id; an unknown pool gives an empty path.
    for (const PoolState* p = find(w.pools, pool); p; p = find(w.pools, p->parent))
        path = path.empty() ? p->common.name : p->common.name + "\\" + path;
    return path;
}

// Sides that share a logical media count once: two sides of the same one give 1, two sides of
// different ones give 2, and free sides add nothing.
DWORD logicalMediaOf(const PhysicalMediaState& medium)
{
    World& w = world();
    std::vector<NTMS_GUID> seen;
    for (const auto& side : medium.sides) {
        const NTMS_GUID& logical = w.partitions.at(side).logicalMedia;
        if (isNull(logical)) continue;
        if (std::none_of(seen.begin(), seen.end(), [&](const NTMS_GUID& s) { return same(s, logical); }))
            seen.push_back(logical);
    }
    return static_cast<DWORD>(seen.size());
}

bool allSidesUnallocated(const PhysicalMediaState& medium)
{
    World& w = world();
    // A medium without sides also counts as unallocated, since std::all_of is true for an empty
    // range.
    return std::all_of(medium.sides.begin(), medium.sides.end(),
                       [&](const NTMS_GUID& side) { return isNull(w.partitions.at(side).logicalMedia); });
}

namespace {

// Adds to the counts without checking for membership, so the medium must not be in the pool's
// index yet. The side list is copied into the entry and does not follow later changes to
// medium.sides.
void enterIndex(PoolState& pool, const PhysicalMediaState& medium)
{
    // Media that come in the order of their places go to the end at once.
    pool.media.emplace_hint(pool.media.end(), medium.poolSeq, PoolMember{medium.common.id, medium.sides});
    if (allSidesUnallocated(medium)) pool.unallocated.insert(pool.unallocated.end(), medium.poolSeq);
    pool.sideCount += static_cast<DWORD>(medium.sides.size());
    pool.logicalMediaCount += logicalMediaOf(medium);
}

} // namespace

void putIntoPool(PhysicalMediaState& medium, const NTMS_GUID& pool)
{
    World& w = world();
    // The old entries must go before pool and poolSeq are overwritten, because they are found by
    // those values. What is subtracted is worked out from the medium's present sides and logical
    // media, so these must still agree with what the pool has counted.
    if (PoolState* old = find(w.pools, medium.pool)) {
        old->media.erase(medium.poolSeq);
        old->unallocated.erase(medium.poolSeq);
        old->sideCount -= static_cast<DWORD>(medium.sides.size());
        old->logicalMediaCount -= logicalMediaOf(medium);
    }
    medium.pool = pool;
    // A fresh number puts the medium at the end of the pool's order, even when it enters the pool
    // it was already in.
    medium.poolSeq = w.nextPoolSeq++;
    PoolState& entered = w.pools.at(pool);
    // Media that RSM puts into Import have their free sides in the Import
    // state; in Free they are available (RSM writes them a free label).
    for (const auto& id : medium.sides) {
        PartitionState& side = w.partitions.at(id);
        if (!isNull(side.logicalMedia)) continue;
        // Only a system pool of type Import marks free sides as Import, while every scratch pool
        // turns them back to available. Allocated sides were skipped above and keep their state.
        if (entered.system && entered.poolType == NTMS_POOLTYPE_IMPORT && side.state == NTMS_PARTSTATE_AVAILABLE)
            side.state = NTMS_PARTSTATE_IMPORT;
        else if (entered.poolType == NTMS_POOLTYPE_SCRATCH && side.state == NTMS_PARTSTATE_IMPORT)
            side.state = NTMS_PARTSTATE_AVAILABLE;
        else
            continue;
        touch(id);
    }
    enterIndex(entered, medium);
    touch(medium.common.id);
}

// Call it after the sides' logicalMedia fields have changed, since it reads them. It may be
// repeated without harm, and it corrects only the set of unallocated media, not the pool's counts.
void noteAllocation(const PhysicalMediaState& medium)
{
    PoolState* pool = find(world().pools, medium.pool);
    if (!pool) return;
    if (allSidesUnallocated(medium))
        pool->unallocated.insert(medium.poolSeq);
    else
        pool->unallocated.erase(medium.poolSeq);
}

void rebuildPoolIndexes()
{
    World& w = world();
    for (auto& [id, pool] : w.pools) {
        pool.media.clear();
        pool.unallocated.clear();
        pool.sideCount = 0;
        pool.logicalMediaCount = 0;
    }
    std::vector<const PhysicalMediaState*> media;
    media.reserve(w.physicalMedia.size());
    for (const auto& [id, medium] : w.physicalMedia)
        media.push_back(&medium);
    // Sorting by poolSeq restores the order in which media entered their pools and makes the end
    // hint in enterIndex() right each time.
    std::sort(media.begin(), media.end(), [](const auto* a, const auto* b) { return a->poolSeq < b->poolSeq; });
    // A medium whose pool is null or unknown ends up in no index. The numbers in poolSeq are
    // reused as they are and nextPoolSeq is not adjusted here.
    for (const auto* medium : media)
        if (PoolState* pool = find(w.pools, medium->pool)) enterIndex(*pool, *medium);
}

// The id of a physical medium gives null, as does a logical media without sides.
NTMS_GUID sideFor(const NTMS_GUID& mediaId)
{
    World& w = world();
    if (w.partitions.count(mediaId)) return mediaId;
    if (const LogicalMediaState* logical = find(w.logicalMedia, mediaId))
        if (!logical->sides.empty()) return logical->sides.front();
    return kNullId;
}

void copyText(char* field, size_t size, const std::string& text)
{
    // Without this return, size - 1 would wrap to a huge value. In a field of 8 bytes "Import" is
    // copied whole and followed by 2 zero bytes, while a text of 10 characters is cut to 7 and one
    // NUL.
    if (size == 0) return;
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, size - n);
}

} // namespace rsmsim::detail
