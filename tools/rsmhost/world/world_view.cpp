// The world picture and its index, and volume designators: a name, a bar
// code or an id to a volume's ids.
#include "world/world_view.h"

#include "world/text.h"

#include <rsmsim/control.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace rsmhost {

namespace {

// Turns the world's JSON records into typed lists with indexes by id, then answers lookups and
// resolves volume designators from them. WorldView::of and WorldView::read both feed Builder::add,
// which relies on ascending kinds: libraries before their slots, drives before the cartridges they
// hold, cartridges before the logical media on their sides. The indexes store positions, so the
// lists must not be reordered or shortened afterwards. findVolume searches such a picture, while
// describeVolume asks rsmsim about two objects and needs none.
NTMS_GUID idOf(const Json& value) { return value.is_null() ? NTMS_GUID{} : parseId(value.get<std::string>()).value(); }
// A text with a character that has no byte form becomes empty here; it is not refused.
std::string textOf(const Json& value) { return utf8ToBytes(value.get<std::string>()).value_or(""); }
bool same(const NTMS_GUID& a, const NTMS_GUID& b) { return rsmsim::sameId(a, b); }
bool isNull(const NTMS_GUID& id) { return rsmsim::isNullId(id); }

// The index gives a position and not a pointer, because the lists may move in memory while they
// grow. For the same reason the returned pointer holds only until the list next changes.
template <class T> const T* at(const std::vector<T>& list, const IdIndex<size_t>& index, const NTMS_GUID& id)
{
    auto it = index.find(id);
    return it == index.end() ? nullptr : &list[it->second];
}

} // namespace

// The document must have all eight lists, even if empty, since at() throws for a missing one.
// Counting the kinds upwards gives Builder the order it needs.
WorldView WorldView::of(const Json& doc)
{
    WorldView view;
    Builder builder(view);
    for (int kind = 0; kind < 8; ++kind)
        for (const auto& record : doc.at(rsmsim::store::kKinds[kind]))
            builder.add(kind, record);
    builder.finish();
    return view;
}

bool WorldView::read(const std::string& path, WorldView& view, std::string& error)
{
    // Clears what an earlier read may have left. After a failure the view holds the records added
    // up to then, so it should be used only when this returns true.
    view = WorldView();
    Builder builder(view);
    rsmsim::store::WorldStore store;
    std::string refused;
    bool read = openWorldStore(path, store, error) &&
                store.readRecords(
                    [&](const Json&, const std::array<size_t, 8>& counts) {
                        // Counts are indexed by kind, 4 for cartridges and 3 for slots; reserving
                        // spares these lists repeated moves as they grow.
                        view.cartridges.reserve(counts[4]);
                        view.slots.reserve(counts[3]);
                        return true;
                    },
                    [&](int kind, Json& record) {
                        // A record of the wrong shape stops the read as an ordinary refusal naming
                        // its list, and the exception does not pass through the store's code.
                        try {
                            builder.add(kind, record);
                            return true;
                        } catch (const Json::exception& e) {
                            refused = std::string(rsmsim::store::kKinds[kind]) + ": " + e.what();
                            return false;
                        }
                    },
                    error);
    if (!read) {
        error = path + ": " + (refused.empty() ? error : refused);
        return false;
    }
    builder.finish();
    return true;
}

// The picture record by record, in the order of the world's lists: logical
// media come after the cartridges whose sides they hold, so a side's
// allocation is noted when its logical media comes.
void WorldView::Builder::add(int kind, const Json& object)
{
    switch (kind) {
    case 0:
        // The size before the append is the position the new entry will get: 0 for the first.
        // Throughout this method the index is filled before the list for that reason; the other
        // way round each position would be one too high.
        view_.mediaTypeAt_.emplace(idOf(object.at("id")), view_.mediaTypes.size());
        view_.mediaTypes.emplace_back(idOf(object.at("id")), textOf(object.at("name")));
        break;
    case 1: {
        // The slot count starts at 0 and grows as the slots arrive.
        LibraryView library{idOf(object.at("id")), textOf(object.at("name")),
                            object.at("operationalState").get<DWORD>(), object.at("libraryType").get<DWORD>()};
        for (const auto& type : object.at("mediaTypes"))
            library.mediaTypes.push_back(idOf(type));
        view_.libraryAt_.emplace(library.id, view_.libraries.size());
        view_.libraries.push_back(library);
        break;
    }
    case 2: {
        DriveView drive{idOf(object.at("id")),           idOf(object.at("library")),      textOf(object.at("name")),
                        textOf(object.at("deviceName")), object.at("state").get<DWORD>(), idOf(object.at("loaded"))};
        view_.driveAt_.emplace(drive.id, view_.drives.size());
        // Empty drives are left out, as they would all share the null id as their key.
        if (!isNull(drive.loaded)) holder_.emplace(drive.loaded, drive.id);
        view_.drives.push_back(drive);
        break;
    }
    case 3: {
        view_.slotNumbers_.emplace(idOf(object.at("id")), object.at("number").get<DWORD>());
        view_.slots.push_back(SlotView{idOf(object.at("id")), idOf(object.at("library")),
                                       object.at("number").get<DWORD>(), idOf(object.at("occupant"))});
        // A slot whose library is not known is still listed but is counted for none.
        auto owner = view_.libraryAt_.find(idOf(object.at("library")));
        if (owner != view_.libraryAt_.end()) ++view_.libraries[owner->second].slots;
        break;
    }
    case 4: {
        CartridgeView cartridge;
        cartridge.id = idOf(object.at("id"));
        cartridge.barCode = textOf(object.at("barCode"));
        cartridge.sequenceNumber = textOf(object.at("sequenceNumber"));
        cartridge.library = idOf(object.at("library"));
        cartridge.homeSlot = idOf(object.at("homeSlot"));
        cartridge.pool = idOf(object.at("pool"));
        cartridge.poolSeq = object.at("poolSeq").get<std::uint64_t>();
        // The holding drive is taken from what the drive records said; it stays null for a
        // cartridge that no drive has loaded.
        if (auto it = holder_.find(cartridge.id); it != holder_.end()) cartridge.drive = it->second;
        for (const auto& sideObject : object.at("sides")) {
            SideView side{idOf(sideObject.at("id")), textOf(sideObject.at("labelId")),
                          textOf(sideObject.at("labelType"))};
            // Both numbers are positions about to be filled: the second side of the third
            // cartridge is noted as (2, 1). The cartridge itself is appended only after its sides.
            sideAt_.emplace(side.id, std::make_pair(view_.cartridges.size(), cartridge.sides.size()));
            cartridge.sides.push_back(side);
        }
        view_.cartridgeAt_.emplace(cartridge.id, view_.cartridges.size());
        view_.cartridges.push_back(std::move(cartridge));
        break;
    }
    case 5:
        // Writes the allocation back into the cartridge already in the list; a side that no
        // cartridge has is passed over.
        for (const auto& side : object.at("sides"))
            if (auto it = sideAt_.find(idOf(side)); it != sideAt_.end())
                view_.cartridges[it->second.first].sides[it->second.second].logicalMedia = idOf(object.at("id"));
        break;
    case 6: {
        // path starts as the bare name and gets the parent's full path in front, so each level
        // builds on the one before: "A", then "A\B", then "A\B\C". A null or unknown parent leaves
        // the bare name.
        PoolView pool{idOf(object.at("id")), idOf(object.at("parent")), idOf(object.at("mediaType")),
                      textOf(object.at("name")), object.at("poolType").get<DWORD>()};
        // Parents come before their children in the world's JSON form.
        if (const PoolView* parent = at(view_.pools, view_.poolAt_, pool.parent))
            pool.path = parent->path + "\\" + pool.path;
        view_.poolAt_.emplace(pool.id, view_.pools.size());
        view_.pools.push_back(pool);
        break;
    }
    default:
        break; // operator requests are not part of the picture
    }
}

// No logical media may be added after this, as their sides would no longer be found.
void WorldView::Builder::finish()
{
    // The side index served the logical media only.
    sideAt_ = IdIndex<std::pair<size_t, size_t>>();
}

// Like the other name lookups below, gives "-" for a null or unknown id, so that a table cell is
// never empty.
std::string WorldView::libraryName(const NTMS_GUID& id) const
{
    const LibraryView* library = at(libraries, libraryAt_, id);
    return library ? library->name : "-";
}

std::string WorldView::mediaTypeName(const NTMS_GUID& id) const
{
    auto it = mediaTypeAt_.find(id);
    return it == mediaTypeAt_.end() ? "-" : mediaTypes[it->second].second;
}

std::string WorldView::poolPath(const NTMS_GUID& id) const
{
    const PoolView* pool = at(pools, poolAt_, id);
    return pool ? pool->path : "-";
}

std::string WorldView::driveName(const NTMS_GUID& id) const
{
    const DriveView* drive = at(drives, driveAt_, id);
    return drive ? drive->name : "-";
}

// Nothing, and not 0, stands for an unknown slot, so that it cannot be mistaken for a slot number.
std::optional<DWORD> WorldView::slotNumber(const NTMS_GUID& id) const
{
    auto it = slotNumbers_.find(id);
    if (it == slotNumbers_.end()) return std::nullopt;
    return it->second;
}

const CartridgeView* WorldView::cartridge(const NTMS_GUID& id) const { return at(cartridges, cartridgeAt_, id); }

// Goes through the cartridges one by one and returns the first match. Cartridges without a bar
// code are passed over, so an empty search text finds nothing.
const CartridgeView* WorldView::cartridgeWithBarCode(const std::string& barCode) const
{
    for (const auto& cartridge : cartridges)
        if (!cartridge.barCode.empty() && sameText(cartridge.barCode, barCode)) return &cartridge;
    return nullptr;
}

// The name must already be in bytes, as the list holds it; the first match is returned.
const LibraryView* WorldView::library(const std::string& name) const
{
    for (const auto& library : libraries)
        if (sameText(library.name, name)) return &library;
    return nullptr;
}

namespace {

// Falls back to words that still identify the volume: with neither label nor bar code the result
// is "unlabelled side on cartridge " and the cartridge's id.
std::string volumeWords(const std::string& labelId, const std::string& barCode, const NTMS_GUID& cartridge)
{
    return (labelId.empty() ? std::string("unlabelled side") : labelId) + " on cartridge " +
           (barCode.empty() ? rsmsim::idText(cartridge) : barCode);
}

// The logical media id is null when the side is not allocated, so a volume found this way need not
// have one.
Volume volumeOf(const CartridgeView& cartridge, const SideView& side)
{
    return Volume{VolumeIds{side.logicalMedia, cartridge.id, side.id},
                  volumeWords(side.labelId, cartridge.barCode, cartridge.id)};
}

} // namespace

std::optional<Volume> findVolume(const WorldView& view, const std::string& designator, std::string& error)
{
    // A designator that parses as an id is looked up as an id only; if it is unknown, labels and
    // bar codes are not tried.
    if (auto id = parseId(designator)) {
        for (const auto& cartridge : view.cartridges) {
            if (same(cartridge.id, *id)) return volumeOf(cartridge, cartridge.sides.front());
            for (const auto& side : cartridge.sides)
                if (same(side.id, *id) || same(side.logicalMedia, *id)) return volumeOf(cartridge, side);
        }
        error = "no logical media, side or cartridge has the id " + designator;
        return std::nullopt;
    }

    // Allocated sides outrank the rest. With a label on three sides of which one is allocated,
    // that one is the answer; with two allocated the error speaks of 2 sides, with none allocated
    // of 3.
    std::vector<Volume> labelled;
    std::vector<Volume> allocated;
    for (const auto& cartridge : view.cartridges)
        for (const auto& side : cartridge.sides)
            if (!side.labelId.empty() && sameText(side.labelId, designator)) {
                labelled.push_back(volumeOf(cartridge, side));
                if (!isNull(side.logicalMedia)) allocated.push_back(labelled.back());
            }
    const std::vector<Volume>& found = allocated.empty() ? labelled : allocated;
    if (found.size() == 1) return found.front();
    if (found.size() > 1) {
        error = designator + " is the label of " + std::to_string(found.size()) + " sides; name the volume by its id";
        return std::nullopt;
    }
    // Reached only when no side has the label, so a label hides an equal bar code on another
    // cartridge.
    for (const auto& cartridge : view.cartridges)
        if (!cartridge.barCode.empty() && sameText(cartridge.barCode, designator))
            return volumeOf(cartridge, cartridge.sides.front());
    error = "no volume is labelled " + designator + " and no cartridge has that bar code";
    return std::nullopt;
}

std::string describeVolume(const VolumeIds& ids)
{
    NTMS_OBJECTINFORMATIONA side;
    NTMS_OBJECTINFORMATIONA cartridge;
    // The ids may be older than the world, so both objects must exist, be of the expected kinds
    // and still belong together. The logical media id is not looked at.
    if (!rsmsim::peek(ids.partId, side) || side.dwType != NTMS_PARTITION || !rsmsim::peek(ids.pmid, cartridge) ||
        cartridge.dwType != NTMS_PHYSICAL_MEDIA || !rsmsim::sameId(side.Info.Partition.PhysicalMedia, ids.pmid))
        return "a volume no longer in the world";
    const auto& label = side.Info.Partition;
    // The label id is a counted field without a promised NUL; the length is capped at the field's
    // size so that the copy stays inside it.
    std::string labelId(reinterpret_cast<const char*>(label.OmidLabelId),
                        std::min<size_t>(label.dwOmidLabelIdLength, sizeof label.OmidLabelId));
    const char* barCode = cartridge.Info.PhysicalMedia.szBarCode;
    // strnlen stops at the field's end in case the bar code fills it with no room for a NUL.
    return volumeWords(labelId, std::string(barCode, strnlen(barCode, sizeof cartridge.Info.PhysicalMedia.szBarCode)),
                       ids.pmid);
}

} // namespace rsmhost
