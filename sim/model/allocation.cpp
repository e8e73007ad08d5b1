// Allocation: a logical media over the sides of a physical medium, drawn
// from the pool, from the Free pool by the pool's policy, or for one named
// side; deallocation gives the sides back by the pool's policy.
#include "model/operations.h"

using namespace rsmsim;
using namespace rsmsim::detail;

namespace rsmsim::detail {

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
    NTMS_GUID id = logical.common.id;
    w.logicalMedia.emplace(id, std::move(logical));
    touch(id);
    touch(medium.common.id);
    return id;
}

} // namespace rsmsim::detail

namespace {

// A medium that entered the pool first among the online ones none of whose
// sides is allocated and whose first side is Available.  An offline medium
// cannot be allocated, nor a side in the Import state but by its id.
PhysicalMediaState* firstAvailable(const PoolState& pool)
{
    World& w = world();
    for (std::uint64_t seq : pool.unallocated) {
        PhysicalMediaState& medium = w.physicalMedia.at(pool.media.at(seq).medium);
        if (!isOffline(medium) && !medium.sides.empty() &&
            w.partitions.at(medium.sides.front()).state == NTMS_PARTSTATE_AVAILABLE)
            return &medium;
    }
    return nullptr;
}

// One side becomes the logical media; with NTMS_ALLOCATE_NEW the other sides
// are reserved, so that no other application's logical media shares the
// medium.
NTMS_GUID allocateFirstSide(PhysicalMediaState& medium, DWORD options)
{
    World& w = world();
    if (options & NTMS_ALLOCATE_NEW)
        for (size_t i = 1; i < medium.sides.size(); ++i)
            w.partitions.at(medium.sides[i]).state = NTMS_PARTSTATE_RESERVED;
    return allocateSides({medium.sides.front()});
}

// From the pool, or by the pool's policy from the Free pool of its media type.
DWORD allocateFromPool(const NTMS_GUID& poolId, DWORD options, NTMS_GUID& logical)
{
    World& w = world();
    PoolState& pool = w.pools.at(poolId);
    PhysicalMediaState* medium = firstAvailable(pool);
    if (!medium && pool.allocationPolicy == NTMS_ALLOCATE_FROMSCRATCH && !isNull(pool.mediaType)) {
        NTMS_GUID scratch = systemMediaPool(w.freePool, pool.mediaType, false);
        if (!isNull(scratch) && (medium = firstAvailable(w.pools.at(scratch)))) putIntoPool(*medium, poolId);
    }
    if (!medium) return ERROR_MEDIA_UNAVAILABLE;
    logical = allocateFirstSide(*medium, options);
    return 0;
}

// NTMS_ALLOCATE_NEXT: the next side, reserved by an allocation with
// NTMS_ALLOCATE_NEW, of the medium of a logical media.
DWORD allocateNext(const NTMS_GUID& previous, NTMS_GUID& logical)
{
    World& w = world();
    const LogicalMediaState* before = find(w.logicalMedia, previous);
    if (!before || before->sides.empty()) return ERROR_INVALID_MEDIA;
    const PhysicalMediaState& medium = w.physicalMedia.at(w.partitions.at(before->sides.front()).physicalMedia);
    for (const auto& side : medium.sides)
        if (w.partitions.at(side).state == NTMS_PARTSTATE_RESERVED) {
            logical = allocateSides({side});
            return 0;
        }
    return ERROR_MEDIA_UNAVAILABLE;
}

DWORD allocateSide(const NTMS_GUID& poolId, const NTMS_GUID& sideId, NTMS_GUID& logical)
{
    World& w = world();
    PartitionState* side = find(w.partitions, sideId);
    if (!side) return ERROR_INVALID_MEDIA;
    // The side must be Available or Import.
    if (!isNull(side->logicalMedia) ||
        (side->state != NTMS_PARTSTATE_AVAILABLE && side->state != NTMS_PARTSTATE_IMPORT))
        return ERROR_MEDIA_UNAVAILABLE;
    PhysicalMediaState& medium = w.physicalMedia.at(side->physicalMedia);
    if (isOffline(medium)) return ERROR_MEDIA_OFFLINE;
    if (!same(medium.pool, poolId)) {
        // Only scratch and import media may be drawn into another pool.
        DWORD from = w.pools.at(medium.pool).poolType;
        if (from != NTMS_POOLTYPE_SCRATCH && from != NTMS_POOLTYPE_IMPORT) return ERROR_INVALID_MEDIA_POOL;
        const PoolState& pool = w.pools.at(poolId);
        if (!isNull(pool.mediaType) && !same(pool.mediaType, medium.mediaType)) return ERROR_MEDIA_INCOMPATIBLE;
        putIntoPool(medium, poolId);
    }
    logical = allocateSides({sideId});
    return 0;
}

// No media: unless told to fail at once, RSM asks the operator for new
// media and waits out the time-out; nobody answers here.
DWORD noMedia(const NTMS_GUID& poolId, DWORD options, DWORD timeout)
{
    if (options & NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE) return ERROR_MEDIA_UNAVAILABLE;
    submitOperatorRequest(NTMS_OPREQ_NEWMEDIA, "", &poolId, nullptr, false);
    noteWait(timeout);
    return ERROR_TIMEOUT;
}

} // namespace

namespace rsmsim::detail {

DWORD allocate(const NTMS_GUID& poolId, const NTMS_GUID* partition, NTMS_GUID& mediaId, DWORD options, DWORD timeout)
{
    // Only application pools are allocated from.
    const PoolState* pool = find(world().pools, poolId);
    if (!pool || pool->poolType != NTMS_POOLTYPE_APPLICATION) return ERROR_INVALID_MEDIA_POOL;
    NTMS_GUID logical{};
    DWORD result = partition                        ? allocateSide(poolId, *partition, logical)
                   : (options & NTMS_ALLOCATE_NEXT) ? allocateNext(mediaId, logical)
                                                    : allocateFromPool(poolId, options, logical);
    if (result == ERROR_MEDIA_UNAVAILABLE && !partition && !(options & NTMS_ALLOCATE_NEXT))
        result = noMedia(poolId, options, timeout);
    if (result == 0) mediaId = logical;
    return result;
}

DWORD deallocate(const NTMS_GUID& mediaId)
{
    World& w = world();
    LogicalMediaState* logical = find(w.logicalMedia, mediaId);
    if (!logical) return ERROR_INVALID_MEDIA;
    PhysicalMediaState& medium = w.physicalMedia.at(w.partitions.at(logical->sides.front()).physicalMedia);
    // A medium that is still in a drive is in use.
    if (!isNull(medium.drive)) return ERROR_BUSY;
    for (const auto& side : logical->sides) {
        PartitionState& partition = w.partitions.at(side);
        partition.logicalMedia = kNullId;
        partition.state = NTMS_PARTSTATE_AVAILABLE;
    }
    w.logicalMedia.erase(mediaId);
    touch(mediaId);
    touch(medium.common.id);
    noteAllocation(medium);
    PoolState& pool = w.pools.at(medium.pool);
    pool.logicalMediaCount -= 1;
    if (allSidesUnallocated(medium)) {
        // Sides that an allocation reserved are free again with the last one.
        for (const auto& side : medium.sides)
            if (w.partitions.at(side).state == NTMS_PARTSTATE_RESERVED)
                w.partitions.at(side).state = NTMS_PARTSTATE_AVAILABLE;
        // A medium goes back to scratch only once none of its sides is allocated.
        if (pool.deallocationPolicy == NTMS_DEALLOCATE_TOSCRATCH)
            putIntoPool(medium, systemMediaPool(w.freePool, medium.mediaType, true));
    }
    return 0;
}

} // namespace rsmsim::detail
