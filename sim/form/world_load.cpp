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
#include "form/startup_world.h"
#include "form/checked_json.h"
#include "form/world_json.h"

#if RSMSIM_WORLD_JSON

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <set>

using namespace rsmsim::detail;

namespace rsmsim {

namespace {

using Json = WorldJson;
using namespace checked;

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

// A reference from one object to another, checked once all are read.
struct Reference {
    Place where;
    NTMS_GUID id;
    DWORD type;
};

class Loader {
  public:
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
        if (kind < 0 || kind >= kRecordKindCount) fail("document", "no such list " + std::to_string(kind));
        if (kind < lastKind_) fail(Place{}.at(kRecordKinds[kind]), "comes after the list it precedes");
        lastKind_ = kind;
        Members m(record, Place{}.at(kRecordKinds[kind], read_[kind]++));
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

  private:
    World w_;
    std::array<long, kRecordKindCount> read_{}; // records read of each kind
    int lastKind_ = 0;
    std::vector<Reference> references_;
    IdMap<std::pair<DWORD, Place>> defined_; // id -> its type and where it is defined
    std::vector<NTMS_GUID> slotOrder_;
    std::vector<NTMS_GUID> mediumOrder_;
    std::vector<NTMS_GUID> poolOrder_;

    // Room for every object at once, so that a large world's maps grow once.
    void reserveFor(const std::array<size_t, kRecordKindCount>& counts)
    {
        size_t slots = counts[3], cartridges = counts[4], logical = counts[5], pools = counts[6];
        w_.physicalMedia.reserve(cartridges);
        w_.partitions.reserve(cartridges);
        w_.slots.reserve(slots);
        w_.logicalMedia.reserve(logical);
        mediumOrder_.reserve(cartridges);
        slotOrder_.reserve(slots);
        defined_.reserve(2 * cartridges + slots + logical + pools);
        references_.reserve(4 * cartridges + 2 * slots + logical);
    }

    void define(const Place& where, const NTMS_GUID& id, DWORD type)
    {
        auto [it, fresh] = defined_.emplace(id, std::make_pair(type, where));
        if (!fresh) fail(where.at("id"), "is also the id of " + it->second.second.text());
    }

    void refer(const Place& where, const NTMS_GUID& id, DWORD type)
    {
        if (!isNull(id)) references_.push_back(Reference{where, id, type});
    }

    ObjectCommon readCommon(Members& m, DWORD type)
    {
        ObjectCommon common;
        common.id = readId(m, "id", false);
        define(m.path(), common.id, type);
        common.name = readText(m, "name");
        common.description = readText(m, "description");
        common.enabled = readFlag(m, "enabled");
        common.operationalState = readDword(m, "operationalState");
        return common;
    }

    std::vector<NTMS_GUID> readIds(Members& m, const char* key, DWORD type)
    {
        const Json& list = readArray(m, key);
        std::vector<NTMS_GUID> ids;
        for (size_t i = 0; i < list.size(); ++i) {
            Place where = m.at(key, static_cast<long>(i));
            ids.push_back(idFrom(list[i], where, false));
            refer(where, ids.back(), type);
        }
        return ids;
    }

    void readMediaType(Members& m)
    {
        MediaTypeState type;
        type.common = readCommon(m, NTMS_MEDIA_TYPE);
        type.sides = readDword(m, "sides");
        if (type.sides == 0) fail(m.at("sides"), "a media type has at least one side");
        w_.mediaTypeOrder.push_back(type.common.id);
        w_.mediaTypes.emplace(type.common.id, std::move(type));
    }

    void readLibrary(Members& m)
    {
        LibraryState library;
        library.common = readCommon(m, NTMS_LIBRARY);
        library.libraryType = readDword(m, "libraryType");
        library.mediaTypes = readIds(m, "mediaTypes", NTMS_MEDIA_TYPE);
        w_.libraryOrder.push_back(library.common.id);
        w_.libraries.emplace(library.common.id, std::move(library));
    }

    void readDrive(Members& m)
    {
        DriveState drive;
        drive.common = readCommon(m, NTMS_DRIVE);
        drive.library = readId(m, "library", false);
        refer(m.at("library"), drive.library, NTMS_LIBRARY);
        drive.number = readDword(m, "number");
        drive.state = readDword(m, "state");
        drive.deviceName = readText(m, "deviceName");
        drive.savedPartition = readId(m, "savedPartition", true);
        refer(m.at("savedPartition"), drive.savedPartition, NTMS_PARTITION);
        NTMS_GUID loaded = readId(m, "loaded", true);
        refer(m.at("loaded"), loaded, NTMS_PHYSICAL_MEDIA);
        if (!isNull(loaded)) {
            if (isNull(drive.savedPartition))
                fail(m.at("savedPartition"), "a drive that holds a cartridge names the side in it");
            loads.push_back(Load{drive.common.id, loaded, drive.savedPartition, drive.state});
        }
        w_.driveOrder.push_back(drive.common.id);
        w_.drives.emplace(drive.common.id, std::move(drive));
    }

    void readSlot(Members& m)
    {
        SlotState slot;
        slot.common = readCommon(m, NTMS_STORAGESLOT);
        slot.library = readId(m, "library", false);
        refer(m.at("library"), slot.library, NTMS_LIBRARY);
        slot.number = readDword(m, "number");
        slot.occupant = readId(m, "occupant", true);
        refer(m.at("occupant"), slot.occupant, NTMS_PHYSICAL_MEDIA);
        slotOrder_.push_back(slot.common.id);
        w_.slots.emplace(slot.common.id, std::move(slot));
    }

    void readCartridge(Members& m)
    {
        PhysicalMediaState medium;
        medium.common = readCommon(m, NTMS_PHYSICAL_MEDIA);
        medium.library = readId(m, "library", true);
        refer(m.at("library"), medium.library, NTMS_LIBRARY);
        medium.mediaType = readId(m, "mediaType", false);
        refer(m.at("mediaType"), medium.mediaType, NTMS_MEDIA_TYPE);
        medium.homeSlot = readId(m, "homeSlot", true);
        refer(m.at("homeSlot"), medium.homeSlot, NTMS_STORAGESLOT);
        medium.pool = readId(m, "pool", false);
        refer(m.at("pool"), medium.pool, NTMS_MEDIA_POOL);
        medium.poolSeq = readCounter(m, "poolSeq", UINT64_MAX);
        medium.barCode = readText(m, "barCode");
        medium.barCodeState = readDword(m, "barCodeState");
        medium.sequenceNumber = readText(m, "sequenceNumber");

        const Json& sides = readArray(m, "sides");
        if (sides.empty()) fail(m.at("sides"), "a cartridge has at least one side");
        if (sides.size() > 0xFFFF) fail(m.at("sides"), "too many sides");
        for (size_t i = 0; i < sides.size(); ++i) {
            Members s(sides[i], m.at("sides", static_cast<long>(i)));
            PartitionState side;
            side.common = readCommon(s, NTMS_PARTITION);
            side.physicalMedia = medium.common.id;
            side.side = static_cast<WORD>(i);
            side.state = readDword(s, "state");
            side.labelId = readText(s, "labelId");
            side.labelType = readText(s, "labelType");
            side.labelInfo = readText(s, "labelInfo");
            s.finish();
            medium.sides.push_back(side.common.id);
            w_.partitions.emplace(side.common.id, std::move(side));
        }
        mediumOrder_.push_back(medium.common.id);
        w_.physicalMedia.emplace(medium.common.id, std::move(medium));
    }

    void readLogicalMedia(Members& m)
    {
        LogicalMediaState media;
        media.common = readCommon(m, NTMS_LOGICAL_MEDIA);
        media.sides = readIds(m, "sides", NTMS_PARTITION);
        if (media.sides.empty()) fail(m.at("sides"), "a logical media has at least one side");
        const Json& omid = m.take("omid");
        if (!omid.is_null()) {
            Members o(omid, m.at("omid"));
            media.hasOmid = true;
            media.omidLabelType = readDword(o, "labelType");
            media.omidBytes = readHex(o, "bytes");
            o.finish();
        }
        w_.logicalMedia.emplace(media.common.id, std::move(media));
    }

    void readPool(Members& m)
    {
        PoolState pool;
        pool.common = readCommon(m, NTMS_MEDIA_POOL);
        if (pool.common.name.empty() || pool.common.name.find('\\') != std::string::npos)
            fail(m.at("name"), "a pool's name is a path component: not empty, no backslash");
        pool.poolType = readDword(m, "poolType");
        pool.mediaType = readId(m, "mediaType", true);
        refer(m.at("mediaType"), pool.mediaType, NTMS_MEDIA_TYPE);
        pool.parent = readId(m, "parent", true);
        refer(m.at("parent"), pool.parent, NTMS_MEDIA_POOL);
        pool.allocationPolicy = readDword(m, "allocationPolicy");
        pool.deallocationPolicy = readDword(m, "deallocationPolicy");
        pool.maxAllocates = readDword(m, "maxAllocates");
        pool.system = readFlag(m, "system");
        poolOrder_.push_back(pool.common.id);
        w_.pools.emplace(pool.common.id, std::move(pool));
    }

    void readRequest(Members& m)
    {
        OperatorRequestState request;
        request.id = readId(m, "id", false);
        define(m.path(), request.id, NTMS_OPREQUEST);
        request.type = readDword(m, "type");
        request.text = readText(m, "text");
        request.arg1 = readId(m, "arg1", true);
        request.arg2 = readId(m, "arg2", true);
        request.wide = readFlag(m, "wide");
        // Worlds written before requests were answered hold open ones only.
        if (m.has("state")) {
            request.state = readDword(m, "state");
            if (request.state != kRequestSubmitted && request.state != kRequestRefused &&
                request.state != kRequestCompleted)
                fail(m.at("state"), "must be 1 (submitted), 5 (refused) or 6 (completed)");
        }
        // ... and before they kept when and by whom they were submitted.
        if (m.has("submitted")) request.submittedMs = readCounter(m, "submitted", UINT64_MAX);
        if (m.has("application")) request.application = readText(m, "application");
        w_.operatorRequests.push_back(std::move(request));
    }

    void checkReferences() const
    {
        for (const auto& reference : references_) {
            auto it = defined_.find(reference.id);
            if (it == defined_.end() || it->second.first != reference.type)
                fail(reference.where, std::string("no such ") + typeName(reference.type) + " " + idText(reference.id));
        }
    }

    // newId counts up from nextId; an id of its form at or above the counter
    // would be handed out a second time.
    void checkIdCounter() const
    {
        for (const auto& [id, definition] : defined_)
            if (id.Data2 == kIdMark && std::memcmp(id.Data4, kIdTail, sizeof kIdTail) == 0 && id.Data1 >= w_.nextId)
                fail("nextId", "must be above the counter of every id, and the id of " + definition.second.text() +
                                   " is " + idText(id));
    }

    // The containers' lists follow the order of the objects in the text.
    void linkContainers()
    {
        for (const auto& id : w_.driveOrder)
            w_.libraries.at(w_.drives.at(id).library).drives.push_back(id);
        for (const auto& id : slotOrder_)
            w_.libraries.at(w_.slots.at(id).library).slots.push_back(id);
        for (const auto& id : mediumOrder_) {
            const PhysicalMediaState& medium = w_.physicalMedia.at(id);
            if (!isNull(medium.library)) w_.libraries.at(medium.library).media.push_back(id);
        }
        for (const auto& id : poolOrder_) {
            const NTMS_GUID& parent = w_.pools.at(id).parent;
            (isNull(parent) ? w_.topPools : w_.pools.at(parent).children).push_back(id);
        }
    }

    // Where the object with this id is written, such as "cartridges[3]".
    // The index of a cartridge in its list, so that of two at one place the later is named.
    long order(const NTMS_GUID& id) const { return placeOf(id).outerIndex; }

    std::string whereOf(const NTMS_GUID& id) const { return defined_.at(id).second.text(); }
    const Place& placeOf(const NTMS_GUID& id) const { return defined_.at(id).second; }

    void checkPlacement()
    {
        std::vector<std::pair<std::uint64_t, NTMS_GUID>> seqs; // a cartridge's place in its pool, and the cartridge
        seqs.reserve(mediumOrder_.size());
        for (const auto& id : mediumOrder_) {
            const PhysicalMediaState& medium = w_.physicalMedia.at(id);
            const Place& where = placeOf(id);
            if (!isNull(medium.homeSlot) && !same(w_.slots.at(medium.homeSlot).library, medium.library))
                fail(where.at("homeSlot"), "the home slot lies outside the cartridge's library");
            if (medium.poolSeq == 0 || medium.poolSeq >= w_.nextPoolSeq)
                fail(where.at("poolSeq"), "must lie from 1 to below nextPoolSeq");
            seqs.emplace_back(medium.poolSeq, id);
        }
        std::sort(seqs.begin(), seqs.end(), [this](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : order(a.second) < order(b.second);
        });
        for (size_t i = 1; i < seqs.size(); ++i)
            if (seqs[i].first == seqs[i - 1].first)
                fail(placeOf(seqs[i].second).at("poolSeq"), "is also another cartridge's");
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

    void checkLogicalMedia()
    {
        for (auto& [id, media] : w_.logicalMedia) {
            const Place& where = placeOf(id);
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
    rebuildPoolIndexes();
    // A file that names no library for an offline cartridge: it is in RSM's
    // offline library, in the order the cartridges were made.
    std::vector<NTMS_GUID> offline;
    for (const auto& [id, medium] : w.physicalMedia)
        if (isNull(medium.library)) offline.push_back(id);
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
