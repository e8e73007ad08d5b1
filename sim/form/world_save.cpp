// The world as JSON: saveWorld writes every object of the model with the
// facts that cannot be derived, in an order that does not depend on
// hashing; recordOf writes the one record that holds an object, for a store
// that keeps the world record by record.
//
// Texts in the model are bytes of the ANSI code page; JSON texts are
// Unicode.  Each byte is written as the character of the same value
// (U+0000 to U+00FF), so that every byte survives the round trip and plain
// ASCII stays as it is.
#include "form/world_text.h"
#include "model/model.h"
#include "form/world_json.h"
#include "form/compact_record.h"

#include <string>

#if RSMSIM_WORLD_JSON

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>

using namespace rsmsim::detail;

namespace rsmsim {

namespace {

using Json = WorldJson;

// A reference to nothing goes out as JSON null, so a reader never meets the null id as if it were
// the text of a real one.
Json idJson(const NTMS_GUID& id) { return isNull(id) ? Json(nullptr) : Json(idText(id)); }

// Each byte gives two lower-case digits, the high half first, so the text is twice as long as the
// bytes: 0x0A 0xFF becomes "0aff", and no bytes give an empty text.
std::string hexBytes(const std::vector<std::uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

// The members shared by every kind but the operator request, and by the sides within a cartridge.
// Callers add their own members to the object returned.
Json commonJson(const ObjectCommon& common)
{
    Json object;
    object["id"] = idJson(common.id);
    // The conversion is needed because dump() throws by default on a text that is not valid UTF-8.
    // A name holding the byte 0xE9 goes out as U+00E9, in UTF-8 the two bytes C3 A9.
    object["name"] = bytesToUtf8(common.name);
    object["description"] = bytesToUtf8(common.description);
    object["enabled"] = common.enabled;
    object["operationalState"] = common.operationalState;
    return object;
}

Json idsJson(const std::vector<NTMS_GUID>& ids)
{
    // Made an array at once, since a default-made Json is null and an empty list would otherwise
    // be written as null instead of [].
    Json list = Json::array();
    for (const auto& id : ids)
        list.push_back(idJson(id));
    return list;
}

// ---- one record of each kind --------------------------------------------------

Json mediaTypeJson(const MediaTypeState& type)
{
    Json object = commonJson(type.common);
    object["sides"] = type.sides;
    return object;
}

Json libraryJson(const LibraryState& library)
{
    Json object = commonJson(library.common);
    object["libraryType"] = library.libraryType;
    // The library's slots and media are not written here: each slot and cartridge names its
    // library, and their order within the library shows only in the order of their own lists (see
    // concatenated).
    object["mediaTypes"] = idsJson(library.mediaTypes);
    return object;
}

Json driveJson(const DriveState& drive)
{
    Json object = commonJson(drive.common);
    object["library"] = idJson(drive.library);
    object["number"] = drive.number;
    object["state"] = drive.state;
    object["deviceName"] = bytesToUtf8(drive.deviceName);
    object["savedPartition"] = idJson(drive.savedPartition);
    object["loaded"] = idJson(drive.loadedMedia);
    return object;
}

Json slotJson(const SlotState& slot)
{
    Json object = commonJson(slot.common);
    object["library"] = idJson(slot.library);
    object["number"] = slot.number;
    object["occupant"] = idJson(slot.occupant);
    return object;
}

// The sides are written inside the cartridge because they have no records of their own; the world
// is needed to look them up. Every id in medium.sides must be in w.partitions, as at() throws for
// one that is not.
Json cartridgeJson(const World& w, const PhysicalMediaState& medium)
{
    Json object = commonJson(medium.common);
    object["library"] = idJson(medium.library);
    object["mediaType"] = idJson(medium.mediaType);
    object["homeSlot"] = idJson(medium.homeSlot);
    object["pool"] = idJson(medium.pool);
    object["poolSeq"] = medium.poolSeq;
    object["barCode"] = bytesToUtf8(medium.barCode);
    object["barCodeState"] = medium.barCodeState;
    object["sequenceNumber"] = bytesToUtf8(medium.sequenceNumber);
    // The reference points into object. Keep sides the last member added: with a JSON type that
    // holds its members in a vector, adding another could move them and leave the reference
    // dangling.
    Json& sides = object["sides"] = Json::array();
    for (const auto& sideId : medium.sides) {
        const PartitionState& side = w.partitions.at(sideId);
        Json sideObject = commonJson(side.common);
        sideObject["state"] = side.state;
        sideObject["labelId"] = bytesToUtf8(side.labelId);
        sideObject["labelType"] = bytesToUtf8(side.labelType);
        sideObject["labelInfo"] = bytesToUtf8(side.labelInfo);
        sides.push_back(sideObject);
    }
    return object;
}

Json logicalMediaJson(const LogicalMediaState& media)
{
    Json object = commonJson(media.common);
    object["sides"] = idsJson(media.sides);
    // Null stands for no omid at all, so an omid with no bytes, written with "bytes" as an empty
    // text, stays distinct from it.
    object["omid"] =
        media.hasOmid ? Json{{"labelType", media.omidLabelType}, {"bytes", hexBytes(media.omidBytes)}} : Json(nullptr);
    return object;
}

Json poolJson(const PoolState& pool)
{
    Json object = commonJson(pool.common);
    object["poolType"] = pool.poolType;
    object["mediaType"] = idJson(pool.mediaType);
    // The tree is carried by this link alone. The pool's children are not written; their order is
    // the order in which poolsInTreeOrder puts the records.
    object["parent"] = idJson(pool.parent);
    object["allocationPolicy"] = pool.allocationPolicy;
    object["deallocationPolicy"] = pool.deallocationPolicy;
    object["maxAllocates"] = pool.maxAllocates;
    object["system"] = pool.system;
    return object;
}

Json requestJson(const OperatorRequestState& request)
{
    // The JSON library makes an object of this list only because every element is a pair that
    // starts with a text. One element of another shape would turn the whole into an array.
    return {{"id", idJson(request.id)},
            {"type", request.type},
            {"text", bytesToUtf8(request.text)},
            {"arg1", idJson(request.arg1)},
            {"arg2", idJson(request.arg2)},
            {"wide", request.wide},
            {"state", request.state},
            {"submitted", request.submittedMs},
            {"application", bytesToUtf8(request.application)}};
}

// ---- the orders of the lists ----------------------------------------------------

// The ids of a map: first those of the order given, then any others by
// their text, so that the output does not depend on hashing.
template <class T> std::vector<NTMS_GUID> ordered(const IdMap<T>& map, const std::vector<NTMS_GUID>& order)
{
    // The result holds each id of the map exactly once, whatever order holds: ids the map lacks
    // are dropped and a repeated id keeps its first place. With a map of A, B, C, D and the order
    // C, X, C, A, the result is C, A, B, D.
    std::vector<NTMS_GUID> ids;
    IdMap<bool> seen;
    for (const auto& id : order)
        if (map.count(id) && seen.emplace(id, true).second) ids.push_back(id);
    // Objects that the order leaves out are still written, so a gap in an order list loses no
    // record.
    std::vector<NTMS_GUID> rest;
    for (const auto& [id, object] : map)
        if (!seen.count(id)) rest.push_back(id);
    std::sort(rest.begin(), rest.end(), [](const NTMS_GUID& a, const NTMS_GUID& b) { return idText(a) < idText(b); });
    ids.insert(ids.end(), rest.begin(), rest.end());
    return ids;
}

// Joins one id list of every library, picked by a pointer to member such as &LibraryState::slots,
// in library order. With s1, s2 in the first library, s3 in the second and s4 in none, the result
// is s1, s2, s3, s4, the last added by ordered().
template <class T, class Member> std::vector<NTMS_GUID> concatenated(const World& w, const IdMap<T>& map, Member member)
{
    std::vector<NTMS_GUID> order;
    for (const auto& library : ordered(w.libraries, w.libraryOrder)) {
        const auto& ids = w.libraries.at(library).*member;
        order.insert(order.end(), ids.begin(), ids.end());
    }
    return ordered(map, order);
}

// Parents before their children, siblings in their order.
std::vector<NTMS_GUID> poolsInTreeOrder(const World& w)
{
    std::vector<NTMS_GUID> order;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(const std::vector<NTMS_GUID>&)> visit = [&](const std::vector<NTMS_GUID>& level) {
        for (const auto& id : level) {
            order.push_back(id);
            // Recursing right after the push puts a whole subtree before the next sibling. Every
            // child must be in w.pools, or at() throws, and the children must form no cycle, or
            // the recursion would not end.
            visit(w.pools.at(id).children);
        }
    };
    visit(w.topPools);
    // Pools that cannot be reached from topPools come last, sorted by the text of their ids and
    // not by parent.
    return ordered(w.pools, order);
}

} // namespace

namespace detail {

// The part of the world that is not a list of records. worldJson adds the lists to it, while
// worldRecordsHeld keeps its text beside the records.
WorldJson worldHeaderJson(const World& w)
{
    Json doc;
    doc["format"] = kWorldFormatName;
    doc["version"] = kWorldFormatVersion;
    doc["nextId"] = w.nextId;
    doc["nextPoolSeq"] = w.nextPoolSeq;
    doc["systemPools"] = {
        {"free", idJson(w.freePool)}, {"import", idJson(w.importPool)}, {"unrecognized", idJson(w.unrecognizedPool)}};
    return doc;
}

namespace {

// Every record of the world in the order of the lists: its kind and the
// object it is made from, so that the records can be written on several
// threads at once.
struct RecordSource {
    // The index into kRecordKinds, which also decides the type that object is cast back to.
    int kind;
    // Not owned: it points into the World the sources were made from, so that world must stay
    // unchanged while the source is in use.
    const void* object;
};

// The kind numbers given here must agree with kRecordKinds, recordJson, recordBody and
// storedRecordOf; a change to one has to be made in all of them. Partitions get no source, as they
// are written within their cartridges.
std::vector<RecordSource> recordSources(const World& w)
{
    std::vector<RecordSource> sources;
    // The sum is exact, since ordered() returns each object of a map once.
    sources.reserve(w.mediaTypes.size() + w.libraries.size() + w.drives.size() + w.slots.size() +
                    w.physicalMedia.size() + w.logicalMedia.size() + w.pools.size() + w.operatorRequests.size());
    for (const auto& id : ordered(w.mediaTypes, w.mediaTypeOrder))
        sources.push_back({0, &w.mediaTypes.at(id)});
    for (const auto& id : ordered(w.libraries, w.libraryOrder))
        sources.push_back({1, &w.libraries.at(id)});
    for (const auto& id : ordered(w.drives, w.driveOrder))
        sources.push_back({2, &w.drives.at(id)});
    for (const auto& id : concatenated(w, w.slots, &LibraryState::slots))
        sources.push_back({3, &w.slots.at(id)});
    for (const auto& id : concatenated(w, w.physicalMedia, &LibraryState::media))
        sources.push_back({4, &w.physicalMedia.at(id)});
    // No order is kept for logical media, so the empty list leaves them all sorted by the text of
    // their ids.
    for (const auto& id : ordered(w.logicalMedia, {}))
        sources.push_back({5, &w.logicalMedia.at(id)});
    for (const auto& id : poolsInTreeOrder(w))
        sources.push_back({6, &w.pools.at(id)});
    // Taken by reference, because the address stored must be that of the world's own element and
    // not of a loop copy.
    for (const auto& request : w.operatorRequests)
        sources.push_back({7, &request});
    return sources;
}

Json recordJson(const World& w, const RecordSource& source)
{
    switch (source.kind) {
    case 0:
        return mediaTypeJson(*static_cast<const MediaTypeState*>(source.object));
    case 1:
        return libraryJson(*static_cast<const LibraryState*>(source.object));
    case 2:
        return driveJson(*static_cast<const DriveState*>(source.object));
    case 3:
        return slotJson(*static_cast<const SlotState*>(source.object));
    case 4:
        return cartridgeJson(w, *static_cast<const PhysicalMediaState*>(source.object));
    case 5:
        return logicalMediaJson(*static_cast<const LogicalMediaState*>(source.object));
    case 6:
        return poolJson(*static_cast<const PoolState*>(source.object));
    // Kind 7. Any number without a case lands here too, so a new kind needs its own case, or its
    // object would be cast to a request.
    default:
        return requestJson(*static_cast<const OperatorRequestState*>(source.object));
    }
}

// The record in the store's compact form, and the id of its object.
std::vector<std::uint8_t> recordBody(const World& w, const RecordSource& source, NTMS_GUID& id)
{
    // The cases match those of recordJson. The id is read from the object itself and handed back
    // through the parameter, because the store keeps it beside the body.
    switch (source.kind) {
    case 0: {
        const auto& type = *static_cast<const MediaTypeState*>(source.object);
        id = type.common.id;
        return compact::mediaTypeBody(type);
    }
    case 1: {
        const auto& library = *static_cast<const LibraryState*>(source.object);
        id = library.common.id;
        return compact::libraryBody(library);
    }
    case 2: {
        const auto& drive = *static_cast<const DriveState*>(source.object);
        id = drive.common.id;
        return compact::driveBody(drive);
    }
    case 3: {
        const auto& slot = *static_cast<const SlotState*>(source.object);
        id = slot.common.id;
        return compact::slotBody(slot);
    }
    case 4: {
        const auto& medium = *static_cast<const PhysicalMediaState*>(source.object);
        id = medium.common.id;
        return compact::cartridgeBody(w, medium);
    }
    case 5: {
        const auto& media = *static_cast<const LogicalMediaState*>(source.object);
        id = media.common.id;
        return compact::logicalMediaBody(media);
    }
    case 6: {
        const auto& pool = *static_cast<const PoolState*>(source.object);
        id = pool.common.id;
        return compact::poolBody(pool);
    }
    default: {
        const auto& request = *static_cast<const OperatorRequestState*>(source.object);
        // A request has no common part; its id is a member of its own.
        id = request.id;
        return compact::requestBody(request);
    }
    }
}

} // namespace

WorldJson worldJson(const World& w)
{
    Json doc = worldHeaderJson(w);
    // Every list is made before any record is added, so a kind without records is still written as
    // []. The one-pass reader gives up a text in which a list is missing.
    for (const char* kind : kRecordKinds)
        doc[kind] = Json::array();
    for (const auto& source : recordSources(w))
        doc[kRecordKinds[source.kind]].push_back(recordJson(w, source));
    return doc;
}

WorldRecords worldRecordsHeld()
{
    const World& w = world();
    // The sources point into w, so the world must not change until the last body has been written.
    std::vector<RecordSource> sources = recordSources(w);
    WorldRecords out;
    out.header = worldHeaderJson(w).dump();
    // Sized once and filled by index, so the records keep the order of the sources: grouped by
    // kind, in list order within each.
    out.records.resize(sources.size());
    // On this thread alone: a compact record takes less to write than the
    // memory of other threads' heaps takes to grow.
    for (size_t i = 0; i < sources.size(); ++i) {
        NTMS_GUID id{};
        // Has to come before the id is turned into text below, since this call is what fills it.
        out.records[i].body = recordBody(w, sources[i], id);
        out.records[i].kind = sources[i].kind;
        out.records[i].id = idText(id);
    }
    return out;
}

// Splits a text into header and records without checking that it is a sound world. A text that is
// not a JSON object gives a result with no records and an empty header, but a record whose id is
// missing or not a text makes at() or get() throw.
WorldRecords worldRecordsOfText(const std::string& text)
{
    WorldRecords out;
    // With false as the last argument a faulty text gives a discarded value instead of an
    // exception. That value is not an object, so the next check catches it together with arrays
    // and plain values.
    Json doc = Json::parse(text, nullptr, false);
    if (!doc.is_object()) return out;
    Json header = Json::object();
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        // The place of the name in kRecordKinds becomes the record's kind; a member with any other
        // name is kept in the header as it stands.
        const auto* kind = std::find_if(std::begin(kRecordKinds), std::end(kRecordKinds),
                                        [&](const char* name) { return it.key() == name; });
        if (kind == std::end(kRecordKinds)) {
            header[it.key()] = it.value();
            continue;
        }
        // In the older form, which the store reads as well (and a service
        // turns into the compact one as it opens the world).
        for (const auto& record : it.value())
            out.records.push_back(WorldRecords::Record{static_cast<int>(kind - std::begin(kRecordKinds)),
                                                       record.at("id").get<std::string>(), Json::to_msgpack(record)});
    }
    // The lists may be met in another order than kRecordKinds, so the records are brought into the
    // order of their kinds, as worldRecordsHeld gives them. The sort must be stable, because the
    // order within a list carries meaning, such as that of sibling pools.
    std::stable_sort(out.records.begin(), out.records.end(),
                     [](const auto& a, const auto& b) { return a.kind < b.kind; });
    out.header = header.dump();
    return out;
}

// Tries one map after another, the first hit deciding the kind; the numbers passed to record() are
// those of recordSources.
std::optional<WorldRecords::Record> storedRecordOf(const World& w, const NTMS_GUID& id)
{
    auto record = [&](int kind, const void* object) {
        NTMS_GUID recordId{};
        std::vector<std::uint8_t> body = recordBody(w, RecordSource{kind, object}, recordId);
        return std::optional<WorldRecords::Record>(WorldRecords::Record{kind, idText(recordId), std::move(body)});
    };
    if (auto it = w.mediaTypes.find(id); it != w.mediaTypes.end()) return record(0, &it->second);
    if (auto it = w.libraries.find(id); it != w.libraries.end()) return record(1, &it->second);
    if (auto it = w.drives.find(id); it != w.drives.end()) return record(2, &it->second);
    if (auto it = w.slots.find(id); it != w.slots.end()) return record(3, &it->second);
    // A side leads to the record of its cartridge: the second call finds the physical medium, and
    // the record then bears the cartridge's id and not the one asked for.
    if (auto it = w.partitions.find(id); it != w.partitions.end()) return storedRecordOf(w, it->second.physicalMedia);
    if (auto it = w.physicalMedia.find(id); it != w.physicalMedia.end()) return record(4, &it->second);
    if (auto it = w.logicalMedia.find(id); it != w.logicalMedia.end()) return record(5, &it->second);
    if (auto it = w.pools.find(id); it != w.pools.end()) return record(6, &it->second);
    // The requests are not held in a map by id, so they are searched one by one, after all the
    // maps.
    for (const auto& request : w.operatorRequests)
        if (same(request.id, id)) return record(7, &request);
    return std::nullopt;
}

std::string worldTextHeld() { return worldJson(world()).dump(2) + "\n"; }

} // namespace detail

} // namespace rsmsim

#else // built without a JSON parser: worlds cannot be written

namespace rsmsim::detail {

// These keep the same signatures as the functions above, so callers need no condition of their
// own. In such a build an empty result says nothing about the world: storedRecordOf returns
// nothing even for an id that exists.
std::string worldTextHeld() { return std::string(); }
WorldRecords worldRecordsHeld() { return {}; }
std::optional<WorldRecords::Record> storedRecordOf(const World&, const NTMS_GUID&) { return std::nullopt; }
WorldRecords worldRecordsOfText(const std::string&) { return {}; }

} // namespace rsmsim::detail

#endif
