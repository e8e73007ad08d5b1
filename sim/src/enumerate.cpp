// EnumerateNtmsObject: the ids of the objects of one type, in a container
// or in the whole world, in their container's order.  Counting costs
// nothing and the ids go straight into the caller's list, so that a pool
// of 100,000 sides lists as fast as memory allows.
#include "forward.h"
#include "service.h"

using namespace rsmsim;
using namespace rsmsim::detail;

namespace {

// What one enumeration lists: an ordered list of ids, or a pool's media or
// their sides.
struct Listing {
    const std::vector<NTMS_GUID>* ids = nullptr;
    const PoolState* pool = nullptr;
    bool sides = false; // with pool: the sides of its media rather than the media

    DWORD count() const
    {
        if (ids) return static_cast<DWORD>(ids->size());
        return sides ? pool->sideCount : static_cast<DWORD>(pool->media.size());
    }

    void copyTo(NTMS_GUID* out) const
    {
        if (ids) {
            if (!ids->empty()) std::memcpy(out, ids->data(), ids->size() * sizeof(NTMS_GUID));
            return;
        }
        for (const auto& [seq, member] : pool->media) {
            if (!sides) {
                *out++ = member.medium;
                continue;
            }
            for (const auto& side : member.sides)
                *out++ = side;
        }
    }
};

DWORD listWorld(DWORD type, Listing& listing)
{
    World& w = world();
    switch (type) {
    case NTMS_LIBRARY:
        listing.ids = &w.libraryOrder;
        return 0;
    case NTMS_DRIVE:
        listing.ids = &w.driveOrder;
        return 0;
    case NTMS_MEDIA_POOL:
        listing.ids = &w.topPools;
        return 0;
    case NTMS_MEDIA_TYPE:
        listing.ids = &w.mediaTypeOrder;
        return 0;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

DWORD listLibrary(const LibraryState& library, DWORD type, Listing& listing)
{
    switch (type) {
    case NTMS_MEDIA_TYPE:
        listing.ids = &library.mediaTypes;
        return 0;
    case NTMS_DRIVE:
        listing.ids = &library.drives;
        return 0;
    case NTMS_STORAGESLOT:
        listing.ids = &library.slots;
        return 0;
    case NTMS_PHYSICAL_MEDIA:
        listing.ids = &library.media;
        return 0;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

DWORD listPool(const PoolState& pool, DWORD type, Listing& listing)
{
    switch (type) {
    case NTMS_MEDIA_POOL:
        listing.ids = &pool.children;
        return 0;
    case NTMS_PHYSICAL_MEDIA:
        listing.pool = &pool;
        return 0;
    case NTMS_PARTITION:
        listing.pool = &pool;
        listing.sides = true;
        return 0;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

DWORD findListing(const NTMS_GUID* container, DWORD type, Listing& listing)
{
    if (!container) return listWorld(type, listing);
    World& w = world();
    if (const LibraryState* library = find(w.libraries, *container)) return listLibrary(*library, type, listing);
    if (const PoolState* pool = find(w.pools, *container)) return listPool(*pool, type, listing);
    const std::vector<NTMS_GUID>* sides = nullptr;
    if (const LogicalMediaState* logical = find(w.logicalMedia, *container)) sides = &logical->sides;
    if (const PhysicalMediaState* medium = find(w.physicalMedia, *container)) sides = &medium->sides;
    if (!sides) return ERROR_OBJECT_NOT_FOUND;
    if (type != NTMS_PARTITION) return ERROR_INVALID_PARAMETER;
    listing.ids = sides;
    return 0;
}

} // namespace

extern "C" {

DWORD WINAPI EnumerateNtmsObject(HANDLE session, const LPNTMS_GUID containerId, LPNTMS_GUID list, LPDWORD listSize,
                                 DWORD type, [[maybe_unused]] DWORD options)
{
    RSMSIM_FORWARD(EnumerateNtmsObject(session, containerId, list, listSize, type, options));
    auto hold = lockWorld();
    Call call = startCall(Op::EnumerateNtmsObject, session, containerId);
    call.type = type;
    if (listSize) call.capacity = *listSize;
    call.result = [&]() -> DWORD {
        Listing listing;
        if (auto fault = takeFault(Op::EnumerateNtmsObject, containerId)) {
            // The count stays true, so that a caller's enlargement can be tested.
            if (listSize && findListing(containerId, type, listing) == 0) *listSize = listing.count();
            return *fault;
        }
        if (!sessionOpen(session)) return ERROR_INVALID_HANDLE;
        if (!listSize || (!list && *listSize > 0)) return ERROR_INVALID_PARAMETER;
        if (takeEmptyListing(containerId)) {
            *listSize = 0;
            return 0;
        }
        if (DWORD error = findListing(containerId, type, listing)) return error;
        DWORD count = listing.count();
        DWORD room = *listSize;
        *listSize = count;
        if (room < count) return ERROR_INSUFFICIENT_BUFFER;
        listing.copyTo(list);
        return 0;
    }();
    if (listSize) call.count = *listSize;
    return finish(call);
}

} // extern "C"
