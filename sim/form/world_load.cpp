// The world read back from its JSON form: the loader reads the text into a
// world of its own, checks every field and every reference, and only then
// puts it in place of the current one, rebuilding what is derived
// (containers' lists, pool indexes, which side sits in which drive).  Any
// fault of the input, down to a number out of range, is refused with the
// place it is at; nothing makes the loader abort.
//
//   Loader           the header, then each list of records, then every
//                    reference and the pool tree checked whole
//   installWorldHeld the loaded world put in place, what is derived rebuilt
//   loadWorld...     the entries: from a document, from text, held or not
//   (no JSON)        the same entries refusing every world
#include "form/world_text.h"
#include "model/model.h"
#include "model/pool_indexes.h"
#include "form/startup_world.h"
#include "form/checked_json.h"
#include "form/world_json.h"
#include "form/compact_record.h"
#include "form/defined_ids.h"

#if RSMSIM_WORLD_JSON

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <set>

using namespace rsmsim::detail;

namespace rsmsim {

namespace {

using Json = WorldJson;
using namespace checked;

// From this many cartridges on, the pools' indexes are built on a thread.
constexpr size_t kIndexOnThread = 4096;

// The fixed parts of the ids that newId hands out (see model.cpp), so that
// a loaded world can be checked against the id counter.
constexpr WORD kIdMark = 0x5253;
constexpr BYTE kIdTail[8] = {0x80, 'R', 'S', 'M', 'S', 'I', 'M', 0x01};

const char* typeName(DWORD type)
{
    switch (type) {
    case NTMS_MEDIA_TYPE:
        return "media type";
    case NTMS_LIBRARY:
        return "library";
    case NTMS_DRIVE:
        return "drive";
    case NTMS_STORAGESLOT:
        return "slot";
    case NTMS_PHYSICAL_MEDIA:
        return "cartridge";
    case NTMS_PARTITION:
        return "side";
    case NTMS_LOGICAL_MEDIA:
        return "logical media";
    case NTMS_MEDIA_POOL:
        return "pool";
    case NTMS_OPREQUEST:
        return "operator request";
    default:
        return "object";
    }
}

// A reference from one object to another, checked once all are read: a
// member of a record (outer[index].member, or an element of it), or of the
// header's system pools.  A large world holds a few for each of its
// objects, so the place is kept as its parts.
struct Reference {
    NTMS_GUID id;
    const char* outer;
    const char* member;
    std::int32_t index;
    std::int32_t element;
    DWORD type;

    Place place() const { return Place{}.at(outer, index).at(member, element); }
};

// What a loader reads: the whole world, or one of its two parts read at
// the same time by two loaders and then merged (finishWith): the
// cartridges with their sides, or everything else.  A part's faults are
// found, not named: the world is then read again whole, which names them.
enum class Part { whole, allButCartridges, cartridges };

class Loader {
  public:
    explicit Loader(Part part = Part::whole) : part_(part) {}

    World load(const Json& doc)
    {
        Members top(doc, Place{});
        std::array<size_t, kRecordKindCount> counts{};
        for (int kind = 0; kind < kRecordKindCount; ++kind) {
            auto it = doc.find(kRecordKinds[kind]);
            counts[kind] = it != doc.end() && it->is_array() ? it->size() : 0;
        }
        readHeader(top, counts);
        for (int kind = 0; kind < kRecordKindCount; ++kind) {
            const Json& list = readArray(top, kRecordKinds[kind]);
            for (const auto& record : list)
                readRecord(kind, record);
        }
        top.finish();
        return finish();
    }

    // The header alone (format, version, counters, system pools), with the
    // number of records of each kind to come, so that the maps grow once.
    void readHeader(Members& top, const std::array<size_t, kRecordKindCount>& counts)
    {
        const Json& format = top.take("format");
        if (!format.is_string() || format.get<std::string>() != kWorldFormatName)
            fail("format", std::string("must be \"") + kWorldFormatName + "\"");
        std::uint64_t version = readCounter(top, "version", 0xFFFFFFFFu);
        if (version != kWorldFormatVersion)
            fail("version", std::to_string(version) + " is not a version this build reads (" +
                                std::to_string(kWorldFormatVersion) + ")");
        w_.nextId = readDword(top, "nextId");
        w_.nextPoolSeq = readCounter(top, "nextPoolSeq", UINT64_MAX);

        Members systemMembers(top.take("systemPools"), Place{}.at("systemPools"));
        NTMS_GUID* systemPools[] = {&w_.freePool, &w_.importPool, &w_.unrecognizedPool};
        const char* systemNames[] = {"free", "import", "unrecognized"};
        for (int i = 0; i < 3; ++i) {
            *systemPools[i] = readId(systemMembers, systemNames[i], false);
            refer(systemMembers.at(systemNames[i]), *systemPools[i], NTMS_MEDIA_POOL);
        }
        systemMembers.finish();
        reserveFor(counts);
    }

    // The next record of its kind's list; the lists come in their order.
    void readRecord(int kind, const Json& record)
    {
        Members m(record, nextPlace(kind));
        switch (kind) {
        case 0:
            readMediaType(m);
            break;
        case 1:
            readLibrary(m);
            break;
        case 2:
            readDrive(m);
            break;
        case 3:
            readSlot(m);
            break;
        case 4:
            readCartridge(m);
            break;
        case 5:
            readLogicalMedia(m);
            break;
        case 6:
            readPool(m);
            break;
        default:
            readRequest(m);
            break;
        }
        m.finish();
    }

    // The same in the compact form, from the row named row.
    void readCompactRecord(int kind, const std::uint8_t* body, size_t size, const std::string& row)
    {
        Place where = nextPlace(kind);
        compact::Reader in(body, size);
        in.byte(); // the mark
        std::uint8_t stored = in.byte();
        if (in.ok() && stored != kind)
            in.refuse("a record of kind " + std::to_string(stored) + " in a row of kind " + std::to_string(kind));
        if (in.ok()) readCompactFields(kind, in, where);
        if (!in.ok()) fail("records[" + row + "]", "the compact record is damaged: " + in.fault());
    }

    // The checks of the cartridges' part that need nothing of the other.
    void finishCartridges()
    {
        if (misplaced_) fail(misplaced_->first, misplaced_->second);
        checkPoolPlaces();
        checkIdCounter();
    }

    // The world whole from this part and the cartridges' part, once both
    // are read: the ids of one looked up in the other's, every reference
    // settled against both, the cartridges' maps and lists taken over,
    // then the checks of the whole world.
    World finishWith(Loader& cartridges)
    {
        const DefinedIds& fewer = defined_.size() < cartridges.defined_.size() ? defined_ : cartridges.defined_;
        const DefinedIds& more = &fewer == &defined_ ? cartridges.defined_ : defined_;
        fewer.each([&](const DefinedIds::Definition& definition) {
            if (findNear(more, definition.id)) fail(definition.place().at("id"), "is defined twice");
        });
        other_ = &cartridges.defined_;
        cartridges.other_ = &defined_;
        cartridges.checkReferences();
        for (const auto& [slot, library] : cartridges.homeSlots_) {
            const DefinedIds::Definition* found = defined_.find(slot);
            if (!found || found->type != NTMS_STORAGESLOT || !same(slotLibraries_[found->index], library))
                fail("cartridges", "a home slot that is no slot of the cartridge's library");
        }
        for (auto& [library, media] : cartridges.libraryMedia_) {
            LibraryState* into = find(w_.libraries, library);
            if (!into) fail("cartridges", "a cartridge of no library");
            into->media = std::move(media);
        }
        w_.physicalMedia = std::move(cartridges.w_.physicalMedia);
        w_.partitions = std::move(cartridges.w_.partitions);
        offline = std::move(cartridges.offline);
        poolIndexes_ = std::move(cartridges.poolIndexes_);
        return finish();
    }

    // Every reference and the pool tree, checked once all records are read.
    World finish()
    {
        checkReferences();
        checkIdCounter();
        linkContainers();
        checkPlacement();
        checkLogicalMedia();
        checkPools();
        return std::move(w_);
    }

    // Drives that hold a cartridge, to be put back by placeInDrive once the
    // world is in place: drive, cartridge, side, drive state.
    struct Load {
        NTMS_GUID drive;
        NTMS_GUID medium;
        NTMS_GUID side;
        DWORD state;
    };
    std::vector<Load> loads;
    // Cartridges that name no library (files of an older form).
    std::vector<NTMS_GUID> offline;

    // The pools' indexes, built as the cartridges are read.
    PoolIndexBuilder& poolIndexes()
    {
        if (!poolIndexes_) poolIndexes_ = std::make_unique<PoolIndexBuilder>(false);
        return *poolIndexes_;
    }

  private:
    Part part_;
    World w_;
    // (After the world, so that it is gone before the world it reads.)
    std::unique_ptr<PoolIndexBuilder> poolIndexes_;
    std::array<long, kRecordKindCount> read_{}; // records read of each kind
    int lastKind_ = 0;
    std::vector<Reference> references_;
    DefinedIds defined_;
    std::vector<NTMS_GUID> mediumOrder_;
    std::vector<NTMS_GUID> slotLibraries_; // the library of each slot, by its index in its list
    // Each cartridge's place in its pool and its index in its list, and the
    // first cartridge out of place, named once every reference is known good.
    std::vector<std::pair<std::uint64_t, size_t>> seqs_;
    std::optional<std::pair<Place, const char*>> misplaced_;
    std::vector<NTMS_GUID> poolOrder_;
    std::vector<PartitionState> sidesRead_; // a compact cartridge's sides, as read
    // The cartridges' part: each home slot with its cartridge's library,
    // and the media of each library, in the order read.
    std::vector<std::pair<NTMS_GUID, NTMS_GUID>> homeSlots_;
    std::vector<std::pair<NTMS_GUID, std::vector<NTMS_GUID>>> libraryMedia_;
    // The ids the other part defines, once both are read.
    const DefinedIds* other_ = nullptr;

    Place nextPlace(int kind)
    {
        if (kind < 0 || kind >= kRecordKindCount) fail("document", "no such list " + std::to_string(kind));
        if (kind < lastKind_) fail(Place{}.at(kRecordKinds[kind]), "comes after the list it precedes");
        lastKind_ = kind;
        return Place{}.at(kRecordKinds[kind], read_[kind]++);
    }

    // Room for every object at once, so that a large world's maps grow once.
    void reserveFor(std::array<size_t, kRecordKindCount> counts)
    {
        // Each part makes room for its own records only.
        if (part_ != Part::whole)
            for (int kind = 0; kind < kRecordKindCount; ++kind)
                if ((kind == 4) != (part_ == Part::cartridges)) counts[kind] = 0;
        size_t slots = counts[3], cartridges = counts[4], logical = counts[5];
        // A large world's pool indexes are built on a thread of their own
        // while the rest is read.
        if (!poolIndexes_ && cartridges > 0)
            poolIndexes_ = std::make_unique<PoolIndexBuilder>(cartridges >= kIndexOnThread);
        w_.physicalMedia.reserve(cartridges);
        w_.partitions.reserve(cartridges);
        w_.slots.reserve(slots);
        w_.logicalMedia.reserve(logical);
        mediumOrder_.reserve(cartridges);
        seqs_.reserve(cartridges);
        slotLibraries_.reserve(slots);
        size_t ids = 0;
        for (size_t count : counts)
            ids += count;
        // The stand-in's ids are numbered by one counter across all kinds,
        // and the table places an id by its number: a part's table that
        // spans the counter gives every id of the world a place of its own,
        // so that a look for an id of the other part (a slot's cartridge)
        // ends at once instead of walking this part's run of ids.
        size_t span = part_ == Part::whole ? 0 : static_cast<size_t>(w_.nextId);
        defined_.reserve(std::max(ids + cartridges, span)); // a side or so for each cartridge
        references_.reserve(part_ == Part::cartridges ? 64 : 4 * cartridges + 2 * slots + logical);
        if (part_ == Part::cartridges) homeSlots_.reserve(cartridges);
    }

    void define(const Place& where, const NTMS_GUID& id, DWORD type)
    {
        DefinedIds::Definition definition{id, static_cast<std::int32_t>(where.outerIndex),
                                          where.inner ? static_cast<std::int32_t>(where.innerIndex) : -1,
                                          static_cast<std::uint8_t>(lastKind_), static_cast<std::uint8_t>(type)};
        if (const DefinedIds::Definition* before = defined_.define(definition))
            fail(where.at("id"), "is also the id of " + before->place().text());
    }

    void refer(const Place& where, const NTMS_GUID& id, DWORD type)
    {
        if (isNull(id)) return;
        // An object already read settles the reference now: ids are never
        // taken back.  Only the others wait for the end, and of a run of
        // references to one object (cartridges to their pool) the first,
        // which would be named first, stands for the rest.
        if (const DefinedIds::Definition* found = defined_.find(id);
            found && found->type == static_cast<std::uint8_t>(type))
            return;
        if (!references_.empty() && same(references_.back().id, id) && references_.back().type == type) return;
        // The cartridges' part names no fault: one reference to each
        // object will do, and a cartridge names its library, media type and
        // pool in turn, each as the cartridge before it mostly did.
        if (part_ == Part::cartridges)
            for (size_t back = 1; back <= std::min<size_t>(4, references_.size()); ++back) {
                const Reference& before = references_[references_.size() - back];
                if (same(before.id, id) && before.type == type) return;
            }
        references_.push_back(Reference{id, where.outer, where.inner, static_cast<std::int32_t>(where.outerIndex),
                                        static_cast<std::int32_t>(where.innerIndex), type});
    }

    // ---- the JSON form: each member read and checked, then the object admitted

    ObjectCommon readCommon(Members& m)
    {
        ObjectCommon common;
        common.id = readId(m, "id", false);
        common.name = readText(m, "name");
        common.description = readText(m, "description");
        common.enabled = readFlag(m, "enabled");
        common.operationalState = readDword(m, "operationalState");
        return common;
    }

    std::vector<NTMS_GUID> readIds(Members& m, const char* key)
    {
        const Json& list = readArray(m, key);
        std::vector<NTMS_GUID> ids;
        ids.reserve(list.size());
        for (size_t i = 0; i < list.size(); ++i)
            ids.push_back(idFrom(list[i], m.at(key, static_cast<long>(i)), false));
        return ids;
    }

    void readMediaType(Members& m)
    {
        MediaTypeState type;
        type.common = readCommon(m);
        type.sides = readDword(m, "sides");
        admitMediaType(std::move(type), m.path());
    }

    void readLibrary(Members& m)
    {
        LibraryState library;
        library.common = readCommon(m);
        library.libraryType = readDword(m, "libraryType");
        library.mediaTypes = readIds(m, "mediaTypes");
        admitLibrary(std::move(library), m.path());
    }

    void readDrive(Members& m)
    {
        DriveState drive;
        drive.common = readCommon(m);
        drive.library = readId(m, "library", false);
        drive.number = readDword(m, "number");
        drive.state = readDword(m, "state");
        drive.deviceName = readText(m, "deviceName");
        drive.savedPartition = readId(m, "savedPartition", true);
        NTMS_GUID loaded = readId(m, "loaded", true);
        admitDrive(std::move(drive), loaded, m.path());
    }

    void readSlot(Members& m)
    {
        SlotState slot;
        slot.common = readCommon(m);
        slot.library = readId(m, "library", false);
        slot.number = readDword(m, "number");
        slot.occupant = readId(m, "occupant", true);
        admitSlot(std::move(slot), m.path());
    }

    void readCartridge(Members& m)
    {
        PhysicalMediaState medium;
        medium.common = readCommon(m);
        medium.library = readId(m, "library", true);
        medium.mediaType = readId(m, "mediaType", false);
        medium.homeSlot = readId(m, "homeSlot", true);
        medium.pool = readId(m, "pool", false);
        medium.poolSeq = readCounter(m, "poolSeq", UINT64_MAX);
        medium.barCode = readText(m, "barCode");
        medium.barCodeState = readDword(m, "barCodeState");
        medium.sequenceNumber = readText(m, "sequenceNumber");

        const Json& list = readArray(m, "sides");
        if (list.size() > 0xFFFF) fail(m.at("sides"), "too many sides");
        std::vector<PartitionState> sides(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            Members s(list[i], m.at("sides", static_cast<long>(i)));
            sides[i].common = readCommon(s);
            sides[i].state = readDword(s, "state");
            sides[i].labelId = readText(s, "labelId");
            sides[i].labelType = readText(s, "labelType");
            sides[i].labelInfo = readText(s, "labelInfo");
            s.finish();
        }
        admitCartridge(std::move(medium), sides, m.path());
    }

    void readLogicalMedia(Members& m)
    {
        LogicalMediaState media;
        media.common = readCommon(m);
        media.sides = readIds(m, "sides");
        const Json& omid = m.take("omid");
        if (!omid.is_null()) {
            Members o(omid, m.at("omid"));
            media.hasOmid = true;
            media.omidLabelType = readDword(o, "labelType");
            media.omidBytes = readHex(o, "bytes");
            o.finish();
        }
        admitLogicalMedia(std::move(media), m.path());
    }

    void readPool(Members& m)
    {
        PoolState pool;
        pool.common = readCommon(m);
        pool.poolType = readDword(m, "poolType");
        pool.mediaType = readId(m, "mediaType", true);
        pool.parent = readId(m, "parent", true);
        pool.allocationPolicy = readDword(m, "allocationPolicy");
        pool.deallocationPolicy = readDword(m, "deallocationPolicy");
        pool.maxAllocates = readDword(m, "maxAllocates");
        pool.system = readFlag(m, "system");
        admitPool(std::move(pool), m.path());
    }

    void readRequest(Members& m)
    {
        OperatorRequestState request;
        request.id = readId(m, "id", false);
        request.type = readDword(m, "type");
        request.text = readText(m, "text");
        request.arg1 = readId(m, "arg1", true);
        request.arg2 = readId(m, "arg2", true);
        request.wide = readFlag(m, "wide");
        // Worlds written before requests were answered hold open ones only.
        if (m.has("state")) request.state = readDword(m, "state");
        // ... and before they kept when and by whom they were submitted.
        if (m.has("submitted")) request.submittedMs = readCounter(m, "submitted", UINT64_MAX);
        if (m.has("application")) request.application = readText(m, "application");
        admitRequest(std::move(request), m.path());
    }

    // ---- the compact form: the fields laid out, then the same checks

    void readCompactFields(int kind, compact::Reader& in, const Place& where)
    {
        switch (kind) {
        case 0: {
            MediaTypeState type;
            compact::readMediaType(in, type);
            if (finishCompact(in)) admitMediaType(std::move(type), where);
            break;
        }
        case 1: {
            LibraryState library;
            compact::readLibrary(in, library);
            if (finishCompact(in)) admitLibrary(std::move(library), where);
            break;
        }
        case 2: {
            DriveState drive;
            NTMS_GUID loaded{};
            compact::readDrive(in, drive, loaded);
            if (finishCompact(in)) {
                required(where.at("library"), drive.library);
                admitDrive(std::move(drive), loaded, where);
            }
            break;
        }
        case 3: {
            SlotState slot;
            compact::readSlot(in, slot);
            if (finishCompact(in)) {
                required(where.at("library"), slot.library);
                admitSlot(std::move(slot), where);
            }
            break;
        }
        case 4: {
            PhysicalMediaState medium;
            // (Its room kept from one cartridge to the next.)
            std::vector<PartitionState>& sides = sidesRead_;
            sides.clear();
            compact::readCartridge(in, medium, sides);
            if (finishCompact(in)) {
                required(where.at("mediaType"), medium.mediaType);
                required(where.at("pool"), medium.pool);
                if (sides.size() > 0xFFFF) fail(where.at("sides"), "too many sides");
                admitCartridge(std::move(medium), sides, where);
            }
            break;
        }
        case 5: {
            LogicalMediaState media;
            compact::readLogicalMedia(in, media);
            if (finishCompact(in)) admitLogicalMedia(std::move(media), where);
            break;
        }
        case 6: {
            PoolState pool;
            compact::readPool(in, pool);
            if (finishCompact(in)) admitPool(std::move(pool), where);
            break;
        }
        default: {
            OperatorRequestState request;
            compact::readRequest(in, request);
            if (finishCompact(in)) admitRequest(std::move(request), where);
            break;
        }
        }
    }

    static bool finishCompact(compact::Reader& in)
    {
        in.finish();
        return in.ok();
    }

    static void required(const Place& where, const NTMS_GUID& id)
    {
        if (isNull(id)) fail(where, "must not be the null id");
    }

    // ---- admitting an object read in either form

    void admitCommon(const ObjectCommon& common, const Place& where, DWORD type)
    {
        required(where.at("id"), common.id);
        define(where, common.id, type);
    }

    void referAll(const Place& where, const char* key, const std::vector<NTMS_GUID>& ids, DWORD type)
    {
        for (size_t i = 0; i < ids.size(); ++i) {
            Place at = where.at(key, static_cast<long>(i));
            required(at, ids[i]);
            refer(at, ids[i], type);
        }
    }

    void admitMediaType(MediaTypeState type, const Place& where)
    {
        admitCommon(type.common, where, NTMS_MEDIA_TYPE);
        if (type.sides == 0) fail(where.at("sides"), "a media type has at least one side");
        w_.mediaTypeOrder.push_back(type.common.id);
        w_.mediaTypes.emplace(type.common.id, std::move(type));
    }

    void admitLibrary(LibraryState library, const Place& where)
    {
        admitCommon(library.common, where, NTMS_LIBRARY);
        referAll(where, "mediaTypes", library.mediaTypes, NTMS_MEDIA_TYPE);
        w_.libraryOrder.push_back(library.common.id);
        w_.libraries.emplace(library.common.id, std::move(library));
    }

    void admitDrive(DriveState drive, const NTMS_GUID& loaded, const Place& where)
    {
        admitCommon(drive.common, where, NTMS_DRIVE);
        refer(where.at("library"), drive.library, NTMS_LIBRARY);
        refer(where.at("savedPartition"), drive.savedPartition, NTMS_PARTITION);
        refer(where.at("loaded"), loaded, NTMS_PHYSICAL_MEDIA);
        if (!isNull(loaded)) {
            if (isNull(drive.savedPartition))
                fail(where.at("savedPartition"), "a drive that holds a cartridge names the side in it");
            loads.push_back(Load{drive.common.id, loaded, drive.savedPartition, drive.state});
        }
        w_.driveOrder.push_back(drive.common.id);
        w_.drives.emplace(drive.common.id, std::move(drive));
    }

    void admitSlot(SlotState slot, const Place& where)
    {
        admitCommon(slot.common, where, NTMS_STORAGESLOT);
        refer(where.at("library"), slot.library, NTMS_LIBRARY);
        refer(where.at("occupant"), slot.occupant, NTMS_PHYSICAL_MEDIA);
        // Into its library's list at once, in the order of the list (a slot
        // of no library fails the reference check).
        if (LibraryState* library = find(w_.libraries, slot.library)) library->slots.push_back(slot.common.id);
        slotLibraries_.push_back(slot.library);
        w_.slots.emplace(slot.common.id, std::move(slot));
    }

    void admitCartridge(PhysicalMediaState&& medium, std::vector<PartitionState>& sides, const Place& where)
    {
        admitCommon(medium.common, where, NTMS_PHYSICAL_MEDIA);
        refer(where.at("library"), medium.library, NTMS_LIBRARY);
        refer(where.at("mediaType"), medium.mediaType, NTMS_MEDIA_TYPE);
        // (The cartridges' part sees no slots: the merge checks each home
        // slot and its library at once.)
        if (part_ != Part::cartridges)
            refer(where.at("homeSlot"), medium.homeSlot, NTMS_STORAGESLOT);
        else if (!isNull(medium.homeSlot))
            homeSlots_.emplace_back(medium.homeSlot, medium.library);
        refer(where.at("pool"), medium.pool, NTMS_MEDIA_POOL);
        if (sides.empty()) fail(where.at("sides"), "a cartridge has at least one side");
        medium.sides.reserve(sides.size());
        for (size_t i = 0; i < sides.size(); ++i) {
            PartitionState& side = sides[i];
            admitCommon(side.common, where.at("sides", static_cast<long>(i)), NTMS_PARTITION);
            side.physicalMedia = medium.common.id;
            side.side = static_cast<WORD>(i);
            medium.sides.push_back(side.common.id);
            w_.partitions.emplace(side.common.id, std::move(side));
        }
        size_t index = mediumOrder_.size();
        if (!misplaced_) {
            // (A home slot that is no slot fails the reference check first.)
            const DefinedIds::Definition* slot = isNull(medium.homeSlot) ? nullptr : defined_.find(medium.homeSlot);
            if (slot && slot->type == NTMS_STORAGESLOT && !same(slotLibraries_[slot->index], medium.library))
                misplaced_.emplace(where.at("homeSlot"), "the home slot lies outside the cartridge's library");
            else if (medium.poolSeq == 0 || medium.poolSeq >= w_.nextPoolSeq)
                misplaced_.emplace(where.at("poolSeq"), "must lie from 1 to below nextPoolSeq");
        }
        seqs_.emplace_back(medium.poolSeq, index);
        if (isNull(medium.library))
            offline.push_back(medium.common.id);
        else if (part_ == Part::cartridges)
            mediaOfLibrary(medium.library).push_back(medium.common.id);
        else if (LibraryState* library = find(w_.libraries, medium.library))
            library->media.push_back(medium.common.id);
        mediumOrder_.push_back(medium.common.id);
        auto [admitted, fresh] = w_.physicalMedia.emplace(medium.common.id, std::move(medium));
        if (fresh) poolIndexes().add(&admitted->second);
    }

    // The cartridges' part's list of a library's media; a world has a few
    // libraries, and a library's cartridges mostly come one after another.
    std::vector<NTMS_GUID>& mediaOfLibrary(const NTMS_GUID& library)
    {
        if (!libraryMedia_.empty() && same(libraryMedia_.back().first, library)) return libraryMedia_.back().second;
        for (auto& [id, media] : libraryMedia_)
            if (same(id, library)) return media;
        return libraryMedia_.emplace_back(library, std::vector<NTMS_GUID>()).second;
    }

    void admitLogicalMedia(LogicalMediaState media, const Place& where)
    {
        admitCommon(media.common, where, NTMS_LOGICAL_MEDIA);
        referAll(where, "sides", media.sides, NTMS_PARTITION);
        if (media.sides.empty()) fail(where.at("sides"), "a logical media has at least one side");
        w_.logicalMedia.emplace(media.common.id, std::move(media));
    }

    void admitPool(PoolState pool, const Place& where)
    {
        admitCommon(pool.common, where, NTMS_MEDIA_POOL);
        if (pool.common.name.empty() || pool.common.name.find('\\') != std::string::npos)
            fail(where.at("name"), "a pool's name is a path component: not empty, no backslash");
        refer(where.at("mediaType"), pool.mediaType, NTMS_MEDIA_TYPE);
        refer(where.at("parent"), pool.parent, NTMS_MEDIA_POOL);
        poolOrder_.push_back(pool.common.id);
        w_.pools.emplace(pool.common.id, std::move(pool));
    }

    void admitRequest(OperatorRequestState request, const Place& where)
    {
        required(where.at("id"), request.id);
        define(where, request.id, NTMS_OPREQUEST);
        if (request.state != kRequestSubmitted && request.state != kRequestRefused &&
            request.state != kRequestCompleted)
            fail(where.at("state"), "must be 1 (submitted), 5 (refused) or 6 (completed)");
        w_.operatorRequests.push_back(std::move(request));
    }

    // The id's definition in a part's table, looked for near where it
    // would be: a look that runs long leaves it in doubt, and the part is
    // refused (the whole way, which looks for ids of its own only, decides).
    static const DefinedIds::Definition* findNear(const DefinedIds& ids, const NTMS_GUID& id)
    {
        const DefinedIds::Definition* found = nullptr;
        if (!ids.findNear(id, found)) fail("document", "an id that the parts cannot settle");
        return found;
    }

    void checkReferences() const
    {
        for (const auto& reference : references_) {
            // (Merging two parts, a reference to the other part's object
            // is looked for in both tables.)
            const DefinedIds::Definition* found =
                other_ ? findNear(defined_, reference.id) : defined_.find(reference.id);
            if (!found && other_) found = findNear(*other_, reference.id);
            if (!found || found->type != static_cast<std::uint8_t>(reference.type))
                fail(reference.place(),
                     std::string("no such ") + typeName(reference.type) + " " + idText(reference.id));
        }
    }

    // newId counts up from nextId; an id of its form at or above the counter
    // would be handed out a second time.
    void checkIdCounter() const
    {
        defined_.each([&](const DefinedIds::Definition& definition) {
            const NTMS_GUID& id = definition.id;
            if (id.Data2 == kIdMark && std::memcmp(id.Data4, kIdTail, sizeof kIdTail) == 0 && id.Data1 >= w_.nextId)
                fail("nextId", "must be above the counter of every id, and the id of " + definition.place().text() +
                                   " is " + idText(id));
        });
    }

    // The containers' lists follow the order of the objects in the text.
    void linkContainers()
    {
        for (const auto& id : w_.driveOrder)
            w_.libraries.at(w_.drives.at(id).library).drives.push_back(id);
        // (Slots and cartridges joined their libraries as they were read.)
        for (const auto& id : poolOrder_) {
            const NTMS_GUID& parent = w_.pools.at(id).parent;
            (isNull(parent) ? w_.topPools : w_.pools.at(parent).children).push_back(id);
        }
    }

    // Where the object with this id is written, such as "cartridges[3]".
    std::string whereOf(const NTMS_GUID& id) const { return defined_.find(id)->place().text(); }

    void checkPlacement()
    {
        if (misplaced_) fail(misplaced_->first, misplaced_->second);
        checkPoolPlaces();

        IdMap<NTMS_GUID> holder; // cartridge -> drive
        for (const auto& load : loads) {
            const std::string where = whereOf(load.drive);
            const PhysicalMediaState& medium = w_.physicalMedia.at(load.medium);
            if (std::none_of(medium.sides.begin(), medium.sides.end(),
                             [&](const NTMS_GUID& side) { return same(side, load.side); }))
                fail(where + ".savedPartition", "is no side of the cartridge in the drive");
            if (!holder.emplace(load.medium, load.drive).second)
                fail(where + ".loaded", "the cartridge is in another drive as well");
        }
    }

    // Of two cartridges at one place in their pool, the later is named.
    void checkPoolPlaces()
    {
        std::vector<std::pair<std::uint64_t, size_t>>& seqs = seqs_;
        // (A world is mostly read in the order of its places.)
        if (!std::is_sorted(seqs.begin(), seqs.end())) std::sort(seqs.begin(), seqs.end());
        for (size_t i = 1; i < seqs.size(); ++i)
            if (seqs[i].first == seqs[i - 1].first)
                fail(Place{}.at(kRecordKinds[4], static_cast<long>(seqs[i].second)).at("poolSeq"),
                     "is also another cartridge's");
    }

    void checkLogicalMedia()
    {
        for (auto& [id, media] : w_.logicalMedia) {
            const Place where = defined_.find(id)->place();
            const NTMS_GUID& medium = w_.partitions.at(media.sides.front()).physicalMedia;
            for (const auto& sideId : media.sides) {
                PartitionState& side = w_.partitions.at(sideId);
                if (!same(side.physicalMedia, medium))
                    fail(where.at("sides"), "the sides of a logical media lie on one cartridge");
                if (!isNull(side.logicalMedia))
                    fail(where.at("sides"), "the side " + idText(sideId) + " belongs to another logical media too");
                side.logicalMedia = id;
            }
        }
    }

    void checkPools() const
    {
        for (const auto& id : poolOrder_) {
            const std::string where = whereOf(id);
            size_t steps = 0;
            for (NTMS_GUID at = w_.pools.at(id).parent; !isNull(at); at = w_.pools.at(at).parent)
                if (++steps > poolOrder_.size()) fail(where + ".parent", "the pool is its own ancestor");
        }
        auto checkSiblings = [&](const std::vector<NTMS_GUID>& level) {
            for (size_t i = 0; i < level.size(); ++i)
                for (size_t j = 0; j < i; ++j)
                    if (sameName(w_.pools.at(level[i]).common.name, w_.pools.at(level[j]).common.name)) {
                        fail(whereOf(level[i]) + ".name", "another pool of the same parent has this name");
                    }
        };
        checkSiblings(w_.topPools);
        for (const auto& [id, pool] : w_.pools)
            checkSiblings(pool.children);
        const std::pair<const char*, NTMS_GUID> systemPools[] = {
            {"free", w_.freePool}, {"import", w_.importPool}, {"unrecognized", w_.unrecognizedPool}};
        for (const auto& [name, id] : systemPools) {
            const PoolState& pool = w_.pools.at(id);
            if (!isNull(pool.parent) || !pool.system)
                fail(std::string("systemPools.") + name, "must name a top-level system pool");
        }
    }
};

} // namespace

namespace detail {

namespace {

// Puts the world a loader read in place, rebuilding what is derived; the
// caller holds the world's lock.
void installLoaded(Loader& loader, World loaded)
{
    World& w = world();
    w = std::move(loaded);
    loader.poolIndexes().install(w);
    // A file that names no library for an offline cartridge: it is in RSM's
    // offline library, in the order the cartridges were made.
    std::vector<NTMS_GUID>& offline = loader.offline;
    std::sort(offline.begin(), offline.end(), [](const NTMS_GUID& a, const NTMS_GUID& b) { return a.Data1 < b.Data1; });
    for (const auto& id : offline) {
        NTMS_GUID library = offlineLibrary();
        w.physicalMedia.at(id).library = library;
        w.libraries.at(library).media.push_back(id);
    }
    for (const auto& load : loader.loads) {
        DriveState& drive = w.drives.at(load.drive);
        placeInDrive(drive, w.physicalMedia.at(load.medium), load.side, load.state);
    }
    touchEverything();
}

// Runs one step of a load: a fault of the input becomes the error, and so
// does a check that should have come first and did not (refused rather
// than ended).
template <class Step> bool guarded(std::string& error, Step step)
{
    try {
        step();
        return true;
    } catch (const LoadError& e) {
        error = e.message;
    } catch (const std::exception& e) {
        error = std::string("document: cannot be read (") + e.what() + ")";
    }
    return false;
}

} // namespace

// Puts the world that doc holds in place; the caller holds the world's lock.
bool installWorldHeld(const WorldJson& doc, std::string& error)
{
    Loader loader;
    World loaded;
    if (!guarded(error, [&] { loaded = loader.load(doc); })) return false;
    installLoaded(loader, std::move(loaded));
    error.clear();
    return true;
}

struct StreamedWorld::Reading {
    Loader loader;
};

StreamedWorld::StreamedWorld() : reading_(std::make_unique<Reading>()) {}
StreamedWorld::~StreamedWorld() = default;

bool StreamedWorld::begin(const WorldJson& header, const std::array<size_t, kRecordKindCount>& counts,
                          std::string& error)
{
    return guarded(error, [&] {
        Members top(header, Place{});
        reading_->loader.readHeader(top, counts);
        top.finish();
    });
}

bool StreamedWorld::add(int kind, const WorldJson& record, std::string& error)
{
    return guarded(error, [&] { reading_->loader.readRecord(kind, record); });
}

bool StreamedWorld::addStored(int kind, const std::string& row, const std::uint8_t* body, size_t size,
                              std::string& error)
{
    return guarded(error, [&] {
        if (store::compact::isCompactBody(body, size)) {
            reading_->loader.readCompactRecord(kind, body, size, row);
            return;
        }
        // A row of the older form: the record's JSON in MessagePack.
        WorldJson record = WorldJson::from_msgpack(body, body + size, true, false);
        if (record.is_discarded()) fail("records[" + row + "]", "the body is no record");
        reading_->loader.readRecord(kind, record);
    });
}

bool StreamedWorld::install(std::string& error)
{
    World loaded;
    if (!guarded(error, [&] { loaded = reading_->loader.finish(); })) return false;
    auto hold = lockWorld();
    settleStartupWorld();
    installLoaded(reading_->loader, std::move(loaded));
    error.clear();
    return true;
}

// Each part's loader begins (its header read, room made for its records)
// at the part's first record, on the thread that reads the part: the room
// of both parts, for a million cartridges some hundreds of megabytes, is
// made at once.
struct SplitWorld::Reading {
    WorldJson header;
    std::array<size_t, kRecordKindCount> counts{};
    Loader rest{Part::allButCartridges};
    Loader cartridges{Part::cartridges};
    bool restBegun = false;
    bool cartridgesBegun = false;

    void begin(Loader& loader, bool& begun)
    {
        if (begun) return;
        begun = true;
        Members top(header, Place{});
        loader.readHeader(top, counts);
        top.finish();
    }
};

SplitWorld::SplitWorld() : reading_(std::make_unique<Reading>()) {}
SplitWorld::~SplitWorld() = default;

namespace {

// (A fault is not named here: the row's id is not needed.)
const std::string kUnnamedRow;

} // namespace

bool SplitWorld::begin(const WorldJson& header, const std::array<size_t, kRecordKindCount>& counts)
{
    if (counts[4] < kCartridgesWorthIt) return false;
    reading_->header = header;
    reading_->counts = counts;
    return true;
}

bool SplitWorld::add(int kind, const std::uint8_t* body, size_t size)
{
    std::string ignored;
    Reading& r = *reading_;
    return kind != 4 && store::compact::isCompactBody(body, size) && guarded(ignored, [&] {
               r.begin(r.rest, r.restBegun);
               r.rest.readCompactRecord(kind, body, size, kUnnamedRow);
           });
}

bool SplitWorld::addCartridge(const std::uint8_t* body, size_t size)
{
    std::string ignored;
    Reading& r = *reading_;
    return store::compact::isCompactBody(body, size) && guarded(ignored, [&] {
               r.begin(r.cartridges, r.cartridgesBegun);
               r.cartridges.readCompactRecord(4, body, size, kUnnamedRow);
           });
}

bool SplitWorld::install()
{
    World loaded;
    std::string ignored;
    Reading& r = *reading_;
    if (!guarded(ignored, [&] {
            // (A part with no records at all begins here.)
            r.begin(r.rest, r.restBegun);
            r.begin(r.cartridges, r.cartridgesBegun);
            r.cartridges.finishCartridges();
            loaded = r.rest.finishWith(r.cartridges);
        }))
        return false;
    auto hold = lockWorld();
    settleStartupWorld();
    installLoaded(r.rest, std::move(loaded));
    return true;
}

bool loadWorldJson(const WorldJson& doc, std::string& error)
{
    auto hold = lockWorld();
    settleStartupWorld();
    return installWorldHeld(doc, error);
}

bool loadWorldHeld(const std::string& json, std::string& error)
{
    WorldJson doc;
    return parseWorldText(json, doc, error) && installWorldHeld(doc, error);
}

bool loadWorldText(const std::string& json, std::string& error)
{
    WorldJson doc;
    bool parsed = parseWorldText(json, doc, error);
    auto hold = lockWorld();
    // A world set by a control call, or refused, stands: no starting world
    // is read after it.
    settleStartupWorld();
    return parsed && installWorldHeld(doc, error);
}

} // namespace detail

} // namespace rsmsim

#else // built without a JSON parser: worlds cannot be read

namespace rsmsim {

namespace detail {

bool loadWorldHeld(const std::string&, std::string& error)
{
    error = "this build of the stand-in reads no world files (it was built without nlohmann-json)";
    return false;
}

bool loadWorldText(const std::string& json, std::string& error)
{
    auto hold = lockWorld();
    settleStartupWorld();
    return loadWorldHeld(json, error);
}

} // namespace detail

} // namespace rsmsim

#endif
