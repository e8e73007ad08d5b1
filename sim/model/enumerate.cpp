// EnumerateNtmsObject: the ids of the objects of one type, in a container
// or in the whole world, in their container's order.  Counting costs
// nothing and the ids go straight into the caller's list, so that a pool
// of 100,000 sides lists as fast as memory allows.
#include "model/operations.h"

#include <algorithm>

using namespace rsmsim;
using namespace rsmsim::detail;

namespace {

// What one enumeration lists: an ordered list of ids (kept in the world, or
// gathered for this call), or a pool's media or their sides.
struct Listing {
    const std::vector<NTMS_GUID>* ids = nullptr;
    std::vector<NTMS_GUID> gathered;
    const PoolState* pool = nullptr;
    bool sides = false; // with pool: the sides of its media rather than the media

    void use(std::vector<NTMS_GUID> list)
    {
        gathered = std::move(list);
        ids = &gathered;
    }

    DWORD count() const
    {
        if (ids) return static_cast<DWORD>(ids->size());
        return sides ? pool->sideCount : static_cast<DWORD>(pool->media.size());
    }

    // The first room ids, in listing order.
    void copyTo(NTMS_GUID* out, DWORD room) const
    {
        if (ids) {
            size_t n = std::min<size_t>(room, ids->size());
            if (n) std::memcpy(out, ids->data(), n * sizeof(NTMS_GUID));
            return;
        }
        for (const auto& [seq, member] : pool->media) {
            if (!sides) {
                if (room == 0) return;
                *out++ = member.medium;
                --room;
                continue;
            }
            for (const auto& side : member.sides) {
                if (room == 0) return;
                *out++ = side;
                --room;
            }
        }
    }
};

// The objects of every library, in library order.
template <class Pick> std::vector<NTMS_GUID> fromEveryLibrary(Pick pick)
{
    World& w = world();
    std::vector<NTMS_GUID> ids;
    for (const auto& id : w.libraryOrder) {
        const auto& part = pick(w.libraries.at(id));
        ids.insert(ids.end(), part.begin(), part.end());
    }
    return ids;
}

std::vector<NTMS_GUID> everySide()
{
    World& w = world();
    std::vector<NTMS_GUID> ids;
    for (const auto& medium : fromEveryLibrary([](const LibraryState& l) -> const auto& { return l.media; })) {
        const auto& sides = w.physicalMedia.at(medium).sides;
        ids.insert(ids.end(), sides.begin(), sides.end());
    }
    return ids;
}

// The distinct logical media of some sides, in side order.
std::vector<NTMS_GUID> logicalMediaOf(const std::vector<NTMS_GUID>& sides)
{
    World& w = world();
    std::vector<NTMS_GUID> ids;
    for (const auto& side : sides) {
        const NTMS_GUID& logical = w.partitions.at(side).logicalMedia;
        if (!isNull(logical) &&
            std::none_of(ids.begin(), ids.end(), [&](const NTMS_GUID& id) { return same(id, logical); }))
            ids.push_back(logical);
    }
    return ids;
}

DWORD listWorld(DWORD type, DWORD options, Listing& listing)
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
        // The root pool is not modelled: NTMS_ENUM_ROOTPOOL lists the top pools alone.
        (void)options;
        listing.ids = &w.topPools;
        return 0;
    case NTMS_MEDIA_TYPE:
        listing.ids = &w.mediaTypeOrder;
        return 0;
    case NTMS_STORAGESLOT:
        listing.use(fromEveryLibrary([](const LibraryState& l) -> const auto& { return l.slots; }));
        return 0;
    case NTMS_PHYSICAL_MEDIA:
        listing.use(fromEveryLibrary([](const LibraryState& l) -> const auto& { return l.media; }));
        return 0;
    case NTMS_PARTITION:
        listing.use(everySide());
        return 0;
    case NTMS_LOGICAL_MEDIA:
        listing.use(logicalMediaOf(everySide()));
        return 0;
    case NTMS_OPREQUEST: {
        std::vector<NTMS_GUID> ids;
        for (const auto& request : w.operatorRequests)
            ids.push_back(request.id);
        listing.use(std::move(ids));
        return 0;
    }
    case NTMS_CHANGER:
    case NTMS_CHANGER_TYPE:
    case NTMS_COMPUTER:
    case NTMS_DRIVE_TYPE:
    case NTMS_IEDOOR:
    case NTMS_IEPORT:
    case NTMS_LIBREQUEST:
        // Objects the stand-in does not model: there are none.
        listing.use({});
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
    case NTMS_CHANGER:
    case NTMS_IEDOOR:
    case NTMS_IEPORT:
    case NTMS_LIBREQUEST:
        listing.use({});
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
    case NTMS_LOGICAL_MEDIA: {
        std::vector<NTMS_GUID> sides;
        for (const auto& [seq, member] : pool.media)
            sides.insert(sides.end(), member.sides.begin(), member.sides.end());
        listing.use(logicalMediaOf(sides));
        return 0;
    }
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

DWORD findListing(const NTMS_GUID* container, DWORD type, DWORD options, Listing& listing)
{
    if (!container) return listWorld(type, options, listing);
    World& w = world();
    if (const LibraryState* library = find(w.libraries, *container)) return listLibrary(*library, type, listing);
    if (const PoolState* pool = find(w.pools, *container)) return listPool(*pool, type, listing);
    if (const PartitionState* side = find(w.partitions, *container)) {
        if (type != NTMS_LOGICAL_MEDIA) return ERROR_INVALID_PARAMETER;
        listing.use(logicalMediaOf({side->common.id}));
        return 0;
    }
    const std::vector<NTMS_GUID>* sides = nullptr;
    if (const LogicalMediaState* logical = find(w.logicalMedia, *container)) sides = &logical->sides;
    if (const PhysicalMediaState* medium = find(w.physicalMedia, *container)) sides = &medium->sides;
    if (!sides) return ERROR_OBJECT_NOT_FOUND;
    if (type != NTMS_PARTITION) return ERROR_INVALID_PARAMETER;
    listing.ids = sides;
    return 0;
}

} // namespace

namespace rsmsim::detail {

DWORD enumerate(const NTMS_GUID* container, DWORD type, DWORD options, NTMS_GUID* list, DWORD& listSize)
{
    Listing listing;
    if (DWORD error = findListing(container, type, options, listing)) return error;
    DWORD count = listing.count();
    DWORD room = listSize;
    // A list that is too short is filled as far as it goes.
    listing.copyTo(list, room);
    listSize = count;
    return room < count ? ERROR_INSUFFICIENT_BUFFER : 0;
}

void countFaultedListing(DWORD fault, const NTMS_GUID* container, DWORD type, DWORD options, NTMS_GUID* list,
                         DWORD* listSize)
{
    // A fault answering 122 stands for more ids than there is room for: it
    // fills the list as far as it goes and reports the true count, as RSM
    // does.  One answering 0 reports the true count alone (a caller must
    // not trust a count above its room).  An error leaves the count as it
    // was.
    Listing listing;
    bool counts = fault == ERROR_INSUFFICIENT_BUFFER || fault == 0;
    if (counts && listSize && findListing(container, type, options, listing) == 0) {
        if (fault == ERROR_INSUFFICIENT_BUFFER && (list || *listSize == 0)) listing.copyTo(list, *listSize);
        *listSize = listing.count();
    }
}

} // namespace rsmsim::detail
