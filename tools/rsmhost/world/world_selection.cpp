// show --library, --pool and --volume: the world's JSON form narrowed
// before it is pictured, so that the tables, the map and the JSON agree.
#include "world/world_selection.h"

#include "world/text.h"
#include "world/world_view.h"

#include <rsmsim/control.h>

#include <record_form.h>

#include <functional>
#include <optional>
#include <unordered_set>

namespace rsmhost {

namespace {

using IdSet = std::unordered_set<std::string>; // ids as the JSON form writes them

// Narrows a world to what one library, pool or volume needs, working with sets of id texts.
// selectWorld seeds the sets from the named object, widens them to the libraries, pools and sides
// around the chosen cartridges, and only then filters the JSON lists, since widening still reads
// the full lists. readSelectedWorld fills the JSON and hands it to selectWorld; for a pool it
// skips most records while reading, so both must settle on the same pool. Ids are compared as
// text, so the sets must hold them exactly as the JSON writes them.
bool in(const IdSet& set, const Json& id) { return id.is_string() && set.count(id.get<std::string>()) != 0; }

// Rebuilds the list instead of erasing from it, so the kept objects stay in order and each is
// moved once. keep sees an object before it is moved away.
void keepOnly(Json& list, const std::function<bool(const Json&)>& keep)
{
    Json kept = Json::array();
    for (auto& object : list)
        if (keep(object)) kept.push_back(std::move(object));
    list = std::move(kept);
}

std::string idString(const NTMS_GUID& id) { return rsmsim::idText(id); }

} // namespace

Selected selectWorld(Json& world, const Selection& selection, std::string& error)
{
    // With no option set the world is left untouched and no picture of it is built.
    if (!selection.library && !selection.pool && !selection.volume) return Selected::All;
    WorldView view = WorldView::of(world);
    IdSet libraries, cartridges, pools;
    bool wholeLibrary = false;
    if (selection.library) {
        // The picture holds names as bytes, one per character, while the option is UTF-8: "é"
        // comes as two bytes and must become one before it can match. Text that has no such form
        // is compared as it stands.
        const LibraryView* library = view.library(utf8ToBytes(*selection.library).value_or(*selection.library));
        if (!library) {
            error = "no library is named " + *selection.library;
            return Selected::NoSuchName;
        }
        libraries.insert(idString(library->id));
        for (const auto& cartridge : view.cartridges)
            if (rsmsim::sameId(cartridge.library, library->id)) cartridges.insert(idString(cartridge.id));
        // From here on the named library stays the only one, and its drives are kept whether
        // loaded or not.
        wholeLibrary = true;
    } else if (selection.pool) {
        const std::string path = utf8ToBytes(*selection.pool).value_or(*selection.pool);
        const PoolView* pool = nullptr;
        // There is no break, so the last pool with this path wins. readSelectedWorld searches in
        // the same way; if the two differed, it would decode the cartridges of one pool and this
        // would select another.
        for (const auto& one : view.pools)
            if (sameText(one.path, path)) pool = &one;
        if (!pool) {
            error = "no pool has the path " + *selection.pool;
            return Selected::NoSuchName;
        }
        pools.insert(idString(pool->id));
        // Only cartridges directly in this pool count, not those in pools below it. An empty pool
        // therefore leaves no libraries, drives or slots in the result.
        for (const auto& cartridge : view.cartridges)
            if (rsmsim::sameId(cartridge.pool, pool->id)) cartridges.insert(idString(cartridge.id));
    } else {
        std::optional<Volume> volume = findVolume(view, *selection.volume, error);
        if (!volume) return Selected::NoSuchName;
        // The whole cartridge is selected, so its other sides stay in the result too.
        cartridges.insert(idString(volume->ids.pmid));
    }
    // What surrounds the cartridges: their libraries, pools and sides.
    IdSet sides;
    for (const auto& cartridge : world.at("cartridges")) {
        if (!in(cartridges, cartridge.at("id"))) continue;
        // A cartridge's library or pool may be null in the JSON; such a member adds nothing to the
        // sets.
        if (!wholeLibrary && cartridge.at("library").is_string())
            libraries.insert(cartridge.at("library").get<std::string>());
        if (cartridge.at("pool").is_string()) pools.insert(cartridge.at("pool").get<std::string>());
        for (const auto& side : cartridge.at("sides"))
            sides.insert(side.at("id").get<std::string>());
    }
    // A pool's parents name it.
    IdIndex<Json> parentOf;
    for (const auto& pool : world.at("pools"))
        parentOf[*parseId(pool.at("id").get<std::string>())] = pool.at("parent");
    // Walks a copy, because inserting into the set while iterating over it could rehash it and
    // invalidate the iterator. Each walk climbs until a parent is null: for C under B under A,
    // starting from C adds B and then A.
    for (IdSet start = pools; const auto& id : start)
        for (Json parent = parentOf[*parseId(id)]; parent.is_string();
             parent = parentOf[*parseId(parent.get<std::string>())])
            pools.insert(parent.get<std::string>());

    keepOnly(world.at("libraries"), [&](const Json& o) { return in(libraries, o.at("id")); });
    // For a pool or a volume a drive stays only if it holds a chosen cartridge; an empty drive has
    // null in "loaded", which in() never matches.
    keepOnly(world.at("drives"), [&](const Json& o) {
        return wholeLibrary ? in(libraries, o.at("library")) : in(cartridges, o.at("loaded"));
    });
    // A library keeps all its slots, so that its count and its map stay whole.
    keepOnly(world.at("slots"), [&](const Json& o) { return in(libraries, o.at("library")); });
    keepOnly(world.at("cartridges"), [&](const Json& o) { return in(cartridges, o.at("id")); });
    keepOnly(world.at("pools"), [&](const Json& o) { return in(pools, o.at("id")); });
    // One chosen side is enough to keep a logical media. Its "sides" are plain ids, unlike those
    // of a cartridge, which are objects with an "id".
    keepOnly(world.at("logicalMedia"), [&](const Json& o) {
        for (const auto& side : o.at("sides"))
            if (in(sides, side)) return true;
        return false;
    });
    return Selected::Some;
}

bool readSelectedWorld(const std::string& path, const Selection& selection, Json& world, Selected& selected,
                       std::string& error)
{
    // True means only that the database was read; the caller must still look at selected, which
    // can be NoSuchName with error set.
    if (!selection.pool) {
        if (!readWorldDocument(path, world, error)) return false;
        selected = selectWorld(world, selection, error);
        return true;
    }
    // Kind by kind, in one read: the pools first, so that the pool's
    // cartridges are known as they come and no other is decoded; the slots
    // last, those of the cartridges' libraries only, and none read at all
    // when no cartridge is in the pool; the other lists, a few records,
    // whole.
    const int kSlots = 3, kCartridges = 4, kPools = 6;
    const std::vector<int> order = {kPools, 0, 1, 2, kCartridges, 5, 7, kSlots};
    // Returning false from the record callback ends the read and makes it look failed. This flag
    // marks the one stop that is intended.
    bool enough = false;
    std::string poolId;
    std::unordered_set<std::string> libraries;
    std::string fault;
    // Takes one id out of a record that is still encoded, so that a record can be passed over
    // without decoding it. When the member is missing it sets fault and returns false, which ends
    // the read.
    auto idOf = [&](int kind, const std::string& row, const std::uint8_t* body, size_t size, const char* name,
                    std::string& value) {
        std::optional<std::string> id = rsmsim::store::idMember(kind, body, size, name);
        if (!id) fault = "records[" + row + "]: the record has no " + name + " that reads";
        value = id.value_or("");
        return id.has_value();
    };
    rsmsim::store::WorldStore store;
    std::string value;
    bool read = openWorldStore(path, store, error) &&
                store.readRowsOfKinds(
                    [&](const Json& header, const std::array<size_t, 8>&) {
                        world = header;
                        // Every list must exist from the start: WorldView::of is called below
                        // while most are still unread, and it looks up all eight.
                        for (const char* kind : rsmsim::store::kKinds)
                            world[kind] = Json::array();
                        return true;
                    },
                    order,
                    [&](int kind, const std::string& row, const std::uint8_t* body, size_t size) {
                        if (kind == kCartridges) {
                            // Done once, at the first cartridge, when all pools are already in
                            // world. The "-" for an unknown path is not empty, so the search is
                            // not repeated, and it equals no id, so every cartridge is passed
                            // over.
                            if (poolId.empty()) {
                                // The pool by its path, as the picture names it.
                                const std::string wanted = utf8ToBytes(*selection.pool).value_or(*selection.pool);
                                for (const auto& pool : WorldView::of(world).pools)
                                    if (sameText(pool.path, wanted)) poolId = rsmsim::idText(pool.id);
                                if (poolId.empty()) poolId = "-"; // no such pool: selectWorld says so
                            }
                            if (!idOf(kind, row, body, size, "pool", value)) return false;
                            // Returning true here steps over the record and goes on with the next.
                            if (value != poolId) return true;
                            if (!idOf(kind, row, body, size, "library", value)) return false;
                            libraries.insert(value);
                        } else if (kind == kSlots) {
                            // The assignment yields true, so this returns false and sets enough in
                            // one step.
                            if (libraries.empty()) return !(enough = true); // ends the read
                            if (!idOf(kind, row, body, size, "library", value)) return false;
                            if (!libraries.count(value)) return true;
                        }
                        Json record;
                        if (!rsmsim::store::decodeBody(kind, body, size, record, fault)) {
                            fault = "records[" + row + "]: " + fault;
                            return false;
                        }
                        world[rsmsim::store::kKinds[kind]].push_back(std::move(record));
                        return true;
                    },
                    error);
    // A fault noted in the callback says more than the store's own error, so it goes first.
    if (!read && !enough) {
        error = path + ": " + (fault.empty() ? error : fault);
        return false;
    }
    // An intended early stop may have left text in error; it must not be taken for the selection's
    // answer.
    error.clear();
    selected = selectWorld(world, selection, error);
    return true;
}

} // namespace rsmhost
