// Media pools: creation and opening by path, deletion, and moving a
// physical medium from one pool to another.
#include "model/operations.h"

#include <algorithm>

using namespace rsmsim;
using namespace rsmsim::detail;

namespace {

// Pool names are bounded: a longer path component is an invalid name.
bool nameFits(const std::string& name) { return name.size() < NTMS_OBJECTNAME_LENGTH; }

// The state rules of a move: a medium in a drive is in use; allocated,
// completed or reserved media stay out of Free; Import and Unrecognized
// media go only to Free; only media all of whose sides are in the Import
// state go to Import.
DWORD moveRefused(const PhysicalMediaState& medium, const PoolState& to)
{
    World& w = world();
    if (!isNull(medium.drive)) return ERROR_BUSY;
    auto anySide = [&](auto test) {
        return std::any_of(medium.sides.begin(), medium.sides.end(),
                           [&](const NTMS_GUID& side) { return test(w.partitions.at(side).state); });
    };
    if (to.poolType == NTMS_POOLTYPE_SCRATCH && anySide([](DWORD state) {
            return state == NTMS_PARTSTATE_ALLOCATED || state == NTMS_PARTSTATE_COMPLETE ||
                   state == NTMS_PARTSTATE_RESERVED;
        }))
        return ERROR_INVALID_MEDIA_POOL;
    DWORD from = w.pools.at(medium.pool).poolType;
    if ((from == NTMS_POOLTYPE_IMPORT || from == NTMS_POOLTYPE_FOREIGN) && from != to.poolType &&
        to.poolType != NTMS_POOLTYPE_SCRATCH)
        return ERROR_INVALID_MEDIA_POOL;
    if (to.poolType == NTMS_POOLTYPE_IMPORT && from != NTMS_POOLTYPE_IMPORT &&
        anySide([](DWORD state) { return state != NTMS_PARTSTATE_IMPORT; }))
        return ERROR_INVALID_MEDIA_POOL;
    return 0;
}

} // namespace

namespace rsmsim::detail {

DWORD createOrOpenPool(const PathResult& path, const NTMS_GUID* mediaType, DWORD action, NTMS_GUID& id)
{
    if (action != NTMS_OPEN_EXISTING && action != NTMS_CREATE_NEW && action != NTMS_OPEN_ALWAYS)
        return ERROR_INVALID_PARAMETER;
    if (path.error) return path.error;
    if (!path.parentExists) return ERROR_OBJECT_NOT_FOUND;
    if (!isNull(path.pool)) {
        if (action == NTMS_CREATE_NEW) return ERROR_ALREADY_EXISTS;
        id = path.pool;
        return 0;
    }
    if (action == NTMS_OPEN_EXISTING) return ERROR_OBJECT_NOT_FOUND;
    if (!nameFits(path.lastName)) return ERROR_INVALID_NAME;
    if (mediaType && !world().mediaTypes.count(*mediaType)) return ERROR_INVALID_MEDIA;
    id = createPool(path.parent, path.lastName, NTMS_POOLTYPE_APPLICATION, mediaType ? *mediaType : kNullId, false);
    return 0;
}

DWORD deletePool(const NTMS_GUID& poolId)
{
    World& w = world();
    // Free, Import and Unrecognized and their pools are RSM's own.
    PoolState* pool = find(w.pools, poolId);
    if (!pool || pool->system) return ERROR_INVALID_MEDIA_POOL;
    if (!pool->media.empty() || !pool->children.empty()) return ERROR_NOT_EMPTY;
    auto& siblings = isNull(pool->parent) ? w.topPools : w.pools.at(pool->parent).children;
    siblings.erase(
        std::remove_if(siblings.begin(), siblings.end(), [&](const NTMS_GUID& id) { return same(id, poolId); }),
        siblings.end());
    w.pools.erase(poolId);
    touch(poolId);
    return 0;
}

DWORD moveToPool(const NTMS_GUID& mediaId, const NTMS_GUID& poolId)
{
    World& w = world();
    PhysicalMediaState* medium = find(w.physicalMedia, mediaId);
    if (!medium) return ERROR_INVALID_MEDIA;
    PoolState* pool = find(w.pools, poolId);
    if (!pool) return ERROR_INVALID_MEDIA_POOL;
    if (!isNull(pool->mediaType) && !same(pool->mediaType, medium->mediaType)) return ERROR_MEDIA_INCOMPATIBLE;
    if (DWORD refused = moveRefused(*medium, *pool)) return refused;
    if (!same(medium->pool, poolId)) putIntoPool(*medium, poolId);
    return 0;
}

} // namespace rsmsim::detail
