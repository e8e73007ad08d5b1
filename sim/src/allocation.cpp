// Allocation: a logical media over the sides of a physical medium, drawn
// from the pool, from the Free pool by the pool's policy, or for one named
// side; deallocation gives the sides back by the pool's policy.
#include "forward.h"
#include "service.h"

using namespace rsmsim;
using namespace rsmsim::detail;

namespace rsmsim::detail {

// Makes one logical medium over the given sides. The list must not be empty, and its sides must be
// unallocated and of one medium, since the medium and its pool are found from the first side
// alone. The pool's count rises by one for the logical medium, not for each side: a two-sided
// medium allocated whole adds 1.
NTMS_GUID allocateSides(const std::vector<NTMS_GUID>& sides)
{
    World& w = world();
    LogicalMediaState logical;
    logical.common.id = newId(NTMS_LOGICAL_MEDIA);
    logical.sides = sides;
    for (const auto& side : sides) {
        PartitionState& partition = w.partitions.at(side);
        partition.logicalMedia = logical.common.id;
        partition.state = NTMS_PARTSTATE_ALLOCATED;
    }
    const PhysicalMediaState& medium = w.physicalMedia.at(w.partitions.at(sides.front()).physicalMedia);
    w.pools.at(medium.pool).logicalMediaCount += 1;
    noteAllocation(medium);
    // Copied out first, because logical is moved into the map by the next statement and the id is
    // still needed after it.
    NTMS_GUID id = logical.common.id;
    w.logicalMedia.emplace(id, std::move(logical));
    touch(id);
    touch(medium.common.id);
    return id;
}

} // namespace rsmsim::detail

namespace {

// The medium that entered the pool first among those with no side allocated.
PhysicalMediaState* firstUnallocated(const PoolState& pool)
{
    // unallocated holds keys of pool.media, so its first one leads to the medium; with none there
    // is nothing to read.
    if (pool.unallocated.empty()) return nullptr;
    return &world().physicalMedia.at(pool.media.at(*pool.unallocated.begin()).medium);
}

// Allocates a whole medium, all its sides under one logical medium. The pool's own media come
// first; the Free pool is tried only when the policy allows it and the pool names a media type to
// look for.
DWORD allocateNew(const NTMS_GUID& poolId, NTMS_GUID& logical)
{
    World& w = world();
    PoolState& pool = w.pools.at(poolId);
    PhysicalMediaState* medium = firstUnallocated(pool);
    if (!medium && pool.allocationPolicy == NTMS_ALLOCATE_FROMSCRATCH && !isNull(pool.mediaType)) {
        NTMS_GUID scratch = systemMediaPool(w.freePool, pool.mediaType, false);
        // Moved before allocateSides runs, which counts the logical medium in the pool that the
        // medium belongs to by then.
        if (!isNull(scratch) && (medium = firstUnallocated(w.pools.at(scratch)))) putIntoPool(*medium, poolId);
    }
    if (!medium || medium->sides.empty()) return ERROR_MEDIA_UNAVAILABLE;
    logical = allocateSides(medium->sides);
    return 0;
}

// Allocates one named side and leaves the medium's other sides as they are. Every refusal comes
// before the medium is moved, so a refused call changes nothing.
DWORD allocateSide(const NTMS_GUID& poolId, const NTMS_GUID& sideId, NTMS_GUID& logical)
{
    World& w = world();
    PartitionState* side = find(w.partitions, sideId);
    if (!side) return ERROR_OBJECT_NOT_FOUND;
    if (!isNull(side->logicalMedia)) return ERROR_MEDIA_UNAVAILABLE;
    PhysicalMediaState& medium = w.physicalMedia.at(side->physicalMedia);
    if (!same(medium.pool, poolId)) {
        // Only scratch and import media may be drawn into another pool.
        DWORD from = w.pools.at(medium.pool).poolType;
        if (from != NTMS_POOLTYPE_SCRATCH && from != NTMS_POOLTYPE_IMPORT) return ERROR_INVALID_MEDIA_POOL;
        const PoolState& pool = w.pools.at(poolId);
        // A pool without a media type takes a medium of any type.
        if (!isNull(pool.mediaType) && !same(pool.mediaType, medium.mediaType)) return ERROR_MEDIA_INCOMPATIBLE;
        // The whole medium changes pool, though only one of its sides is being allocated.
        putIntoPool(medium, poolId);
    }
    logical = allocateSides({sideId});
    return 0;
}

} // namespace

extern "C" {

DWORD WINAPI AllocateNtmsMedia(HANDLE session, LPNTMS_GUID mediaPool, LPNTMS_GUID partition, LPNTMS_GUID mediaId,
                               DWORD options, DWORD timeout, LPNTMS_ALLOCATION_INFORMATION)
{
    RSMSIM_FORWARD(AllocateNtmsMedia(session, mediaPool, partition, mediaId, options, timeout));
    auto hold = lockWorld();
    Call call = startCall(Op::AllocateNtmsMedia, session, mediaPool);
    if (partition) {
        call.hasSecond = true;
        call.second = *partition;
    }
    call.options = options;
    call.timeout = timeout;
    // Run on the spot, so that each early return ends up in call.result and finish sees every
    // outcome.
    call.result = [&]() -> DWORD {
        // Taken before the arguments are checked, so a fault is returned even for a closed session
        // or a null pool.
        if (auto fault = takeFault(Op::AllocateNtmsMedia, mediaPool)) return *fault;
        if (!sessionOpen(session)) return ERROR_INVALID_HANDLE;
        if (!mediaPool || !mediaId) return ERROR_INVALID_PARAMETER;
        // Both helpers look the pool up with at(), which throws for an unknown id, so it is
        // checked here.
        if (!world().pools.count(*mediaPool)) return ERROR_OBJECT_NOT_FOUND;
        NTMS_GUID logical{};
        DWORD result = partition ? allocateSide(*mediaPool, *partition, logical) : allocateNew(*mediaPool, logical);
        // The caller's id is written only on success.
        if (result == 0) *mediaId = logical;
        return result;
    }();
    return finish(call);
}

DWORD WINAPI DeallocateNtmsMedia(HANDLE session, LPNTMS_GUID mediaId, DWORD options)
{
    RSMSIM_FORWARD(DeallocateNtmsMedia(session, mediaId, options));
    auto hold = lockWorld();
    Call call = startCall(Op::DeallocateNtmsMedia, session, mediaId);
    call.options = options;
    call.result = [&]() -> DWORD {
        if (auto fault = takeFault(Op::DeallocateNtmsMedia, mediaId)) return *fault;
        if (!sessionOpen(session)) return ERROR_INVALID_HANDLE;
        if (!mediaId) return ERROR_INVALID_PARAMETER;
        World& w = world();
        LogicalMediaState* logical = find(w.logicalMedia, *mediaId);
        if (!logical) return ERROR_OBJECT_NOT_FOUND;
        // Found through the logical medium's first side while that record still exists; the erase
        // below ends the life of what logical points to.
        PhysicalMediaState& medium = w.physicalMedia.at(w.partitions.at(logical->sides.front()).physicalMedia);
        for (const auto& side : logical->sides) {
            PartitionState& partition = w.partitions.at(side);
            partition.logicalMedia = kNullId;
            partition.state = NTMS_PARTSTATE_AVAILABLE;
        }
        w.logicalMedia.erase(*mediaId);
        touch(*mediaId);
        touch(medium.common.id);
        noteAllocation(medium);
        PoolState& pool = w.pools.at(medium.pool);
        // Counted down in the pool the medium is in now, before it may move to scratch. With two
        // sides allocated singly the count is 2: the first deallocation makes it 1 and the medium
        // stays, the second makes it 0 and the medium may go.
        pool.logicalMediaCount -= 1;
        // A medium goes back to scratch only once none of its sides is allocated.
        if (pool.deallocationPolicy == NTMS_DEALLOCATE_TOSCRATCH && allSidesUnallocated(medium))
            putIntoPool(medium, systemMediaPool(w.freePool, medium.mediaType, true));
        return 0;
    }();
    return finish(call);
}

} // extern "C"
