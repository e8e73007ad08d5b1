// The world picture and its index, and volume designators: a name, a bar
// code or an id to a volume's ids.
#include "world/world_view.h"

#include "world/text.h"

#include <rsmsim/control.h>

#include <algorithm>
#include <cstdio>

namespace rsmhost {

namespace {

NTMS_GUID idOf(const Json& value) { return value.is_null() ? NTMS_GUID{} : parseId(value.get<std::string>()).value(); }
std::string textOf(const Json& value) { return utf8ToBytes(value.get<std::string>()).value_or(""); }
bool same(const NTMS_GUID& a, const NTMS_GUID& b) { return rsmsim::sameId(a, b); }
bool isNull(const NTMS_GUID& id) { return rsmsim::isNullId(id); }

template <class T> const T* at(const std::vector<T>& list, const IdIndex<size_t>& index, const NTMS_GUID& id)
{
    auto it = index.find(id);
    return it == index.end() ? nullptr : &list[it->second];
}

} // namespace

WorldView WorldView::of(const Json& doc)
{
    WorldView view;
    for (const auto& type : doc.at("mediaTypes")) {
        view.mediaTypeAt_.emplace(idOf(type.at("id")), view.mediaTypes.size());
        view.mediaTypes.emplace_back(idOf(type.at("id")), textOf(type.at("name")));
    }
    for (const auto& object : doc.at("libraries")) {
        LibraryView library{idOf(object.at("id")), textOf(object.at("name")),
                            object.at("operationalState").get<DWORD>(), object.at("libraryType").get<DWORD>()};
        for (const auto& type : object.at("mediaTypes"))
            library.mediaTypes.push_back(idOf(type));
        view.libraryAt_.emplace(library.id, view.libraries.size());
        view.libraries.push_back(library);
    }
    for (const auto& object : doc.at("drives")) {
        DriveView drive{idOf(object.at("id")),           idOf(object.at("library")),      textOf(object.at("name")),
                        textOf(object.at("deviceName")), object.at("state").get<DWORD>(), idOf(object.at("loaded"))};
        view.driveAt_.emplace(drive.id, view.drives.size());
        view.drives.push_back(drive);
    }
    for (const auto& object : doc.at("slots")) {
        view.slotNumbers_.emplace(idOf(object.at("id")), object.at("number").get<DWORD>());
        view.slots.push_back(SlotView{idOf(object.at("id")), idOf(object.at("library")),
                                      object.at("number").get<DWORD>(), idOf(object.at("occupant"))});
        auto owner = view.libraryAt_.find(idOf(object.at("library")));
        if (owner != view.libraryAt_.end()) ++view.libraries[owner->second].slots;
    }
    IdIndex<NTMS_GUID> allocated; // side -> logical media
    for (const auto& object : doc.at("logicalMedia"))
        for (const auto& side : object.at("sides"))
            allocated.emplace(idOf(side), idOf(object.at("id")));
    IdIndex<NTMS_GUID> holder; // cartridge -> the drive that holds it
    for (const auto& drive : view.drives)
        if (!isNull(drive.loaded)) holder.emplace(drive.loaded, drive.id);
    view.cartridges.reserve(doc.at("cartridges").size());
    for (const auto& object : doc.at("cartridges")) {
        CartridgeView cartridge;
        cartridge.id = idOf(object.at("id"));
        cartridge.barCode = textOf(object.at("barCode"));
        cartridge.sequenceNumber = textOf(object.at("sequenceNumber"));
        cartridge.library = idOf(object.at("library"));
        cartridge.homeSlot = idOf(object.at("homeSlot"));
        cartridge.pool = idOf(object.at("pool"));
        cartridge.poolSeq = object.at("poolSeq").get<std::uint64_t>();
        if (auto it = holder.find(cartridge.id); it != holder.end()) cartridge.drive = it->second;
        for (const auto& sideObject : object.at("sides")) {
            SideView side{idOf(sideObject.at("id")), textOf(sideObject.at("labelId")),
                          textOf(sideObject.at("labelType"))};
            if (auto it = allocated.find(side.id); it != allocated.end()) side.logicalMedia = it->second;
            cartridge.sides.push_back(side);
        }
        view.cartridgeAt_.emplace(cartridge.id, view.cartridges.size());
        view.cartridges.push_back(std::move(cartridge));
    }
    for (const auto& object : doc.at("pools")) {
        PoolView pool{idOf(object.at("id")), idOf(object.at("parent")), idOf(object.at("mediaType")),
                      textOf(object.at("name")), object.at("poolType").get<DWORD>()};
        // Parents come before their children in the world's JSON form.
        if (const PoolView* parent = at(view.pools, view.poolAt_, pool.parent))
            pool.path = parent->path + "\\" + pool.path;
        view.poolAt_.emplace(pool.id, view.pools.size());
        view.pools.push_back(pool);
    }
    return view;
}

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

std::optional<DWORD> WorldView::slotNumber(const NTMS_GUID& id) const
{
    auto it = slotNumbers_.find(id);
    if (it == slotNumbers_.end()) return std::nullopt;
    return it->second;
}

const CartridgeView* WorldView::cartridge(const NTMS_GUID& id) const { return at(cartridges, cartridgeAt_, id); }

const CartridgeView* WorldView::cartridgeWithBarCode(const std::string& barCode) const
{
    for (const auto& cartridge : cartridges)
        if (!cartridge.barCode.empty() && sameText(cartridge.barCode, barCode)) return &cartridge;
    return nullptr;
}

const LibraryView* WorldView::library(const std::string& name) const
{
    for (const auto& library : libraries)
        if (sameText(library.name, name)) return &library;
    return nullptr;
}

namespace {

std::string volumeWords(const std::string& labelId, const std::string& barCode, const NTMS_GUID& cartridge)
{
    return (labelId.empty() ? std::string("unlabelled side") : labelId) + " on cartridge " +
           (barCode.empty() ? rsmsim::idText(cartridge) : barCode);
}

Volume volumeOf(const CartridgeView& cartridge, const SideView& side)
{
    return Volume{VolumeIds{side.logicalMedia, cartridge.id, side.id},
                  volumeWords(side.labelId, cartridge.barCode, cartridge.id)};
}

} // namespace

std::optional<Volume> findVolume(const WorldView& view, const std::string& designator, std::string& error)
{
    if (auto id = parseId(designator)) {
        for (const auto& cartridge : view.cartridges) {
            if (same(cartridge.id, *id)) return volumeOf(cartridge, cartridge.sides.front());
            for (const auto& side : cartridge.sides)
                if (same(side.id, *id) || same(side.logicalMedia, *id)) return volumeOf(cartridge, side);
        }
        error = "no logical media, side or cartridge has the id " + designator;
        return std::nullopt;
    }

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
    if (!rsmsim::peek(ids.partId, side) || side.dwType != NTMS_PARTITION || !rsmsim::peek(ids.pmid, cartridge) ||
        cartridge.dwType != NTMS_PHYSICAL_MEDIA || !rsmsim::sameId(side.Info.Partition.PhysicalMedia, ids.pmid))
        return "a volume no longer in the world";
    const auto& label = side.Info.Partition;
    std::string labelId(reinterpret_cast<const char*>(label.OmidLabelId),
                        std::min<size_t>(label.dwOmidLabelIdLength, sizeof label.OmidLabelId));
    const char* barCode = cartridge.Info.PhysicalMedia.szBarCode;
    return volumeWords(labelId, std::string(barCode, strnlen(barCode, sizeof cartridge.Info.PhysicalMedia.szBarCode)),
                       ids.pmid);
}

} // namespace rsmhost
