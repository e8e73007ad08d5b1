/*
 * Builds the JSON the console shows from the world, and carries out the operator's actions on it.
 * Ids arrive as text, are parsed by idOf and, where the object itself is needed, looked up by
 * existing; what cannot be served is thrown as BadInput with an HTTP status. The views walk the
 * world's maps and share cartridgeJson and poolJson, while the actions hand over to the model's
 * own functions. No lock is taken here, so the caller must keep the world still while one of these
 * functions runs.
 */
#include "web/views.h"

#include "model/operations.h"
#include "rehearsal/rehearsal.h"

#include <rsmsim/control.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace rsmsim::web {

using namespace rsmsim::detail;

namespace {

std::string text(const std::string& bytes) { return bytesToUtf8(bytes); }

// Text that does not parse as an id is the sender's mistake and gives 400, apart from the 404 that
// existing gives for a well-formed id nobody has. The message quotes at most 60 characters of the
// input, so that a long one does not fill the answer.
NTMS_GUID idOf(const std::string& designator, const char* what)
{
    std::optional<NTMS_GUID> id = parseIdText(designator);
    if (!id) throw BadInput{400, std::string("not an id of ") + what + ": " + designator.substr(0, 60)};
    return *id;
}

template <class T> T& existing(IdMap<T>& map, const std::string& designator, const char* what)
{
    // The reference returned points into the world's own map, not to a copy: it holds only as long
    // as that entry stays in the map.
    T* found = find(map, idOf(designator, what));
    if (!found) throw BadInput{404, std::string("no ") + what + " has the id " + designator};
    return *found;
}

// The operations in the order of Op.
constexpr int kOps = static_cast<int>(Op::SubmitNtmsOperatorRequestW) + 1;

const char* driveStateName(DWORD state)
{
    switch (state) {
    case NTMS_DRIVESTATE_DISMOUNTED:
        return "empty";
    case NTMS_DRIVESTATE_MOUNTED:
        return "mounted";
    case NTMS_DRIVESTATE_LOADED:
        return "loaded";
    case NTMS_DRIVESTATE_DISMOUNTABLE:
        return "dismountable";
    default:
        return "other";
    }
}

// A cartridge as the pictures show it.
Json cartridgeJson(const PhysicalMediaState& medium)
{
    World& w = world();
    Json sides = Json::array();
    // One taken side makes the whole cartridge allocated: with two sides of which only the second
    // has logical media, the cartridge reports true and the sides report false and true.
    bool allocated = false;
    for (const auto& sideId : medium.sides) {
        const PartitionState* side = find(w.partitions, sideId);
        // A side id without a partition is passed over, so sides can be shorter than medium.sides.
        if (!side) continue;
        bool taken = !isNull(side->logicalMedia);
        allocated = allocated || taken;
        sides.push_back({{"label", text(side->labelId)},
                         {"labelType", text(side->labelType)},
                         {"name", text(side->common.name)},
                         {"allocated", taken}});
    }
    // The drive is asked first, so a cartridge that sits in one is reported there whatever
    // isOffline says; slot is what remains when neither applies.
    const char* where = !isNull(medium.drive) ? "drive" : isOffline(medium) ? "offline" : "slot";
    return {{"id", idText(medium.common.id)},
            {"barCode", text(medium.barCode)},
            {"pool", idText(medium.pool)},
            {"poolPath", text(pathOf(medium.pool))},
            {"where", where},
            {"allocated", allocated},
            {"sides", std::move(sides)}};
}

// Only the limit is capped. The offset is left as it came, since the views answer one beyond the
// end with an empty page and the true total.
Page bounded(Page page) { return Page{page.offset, std::min(page.limit, kMostPerPage)}; }

bool containsFolded(const std::string& haystack, const std::string& needle)
{
    // tolower is defined only for values of unsigned char and EOF, so a byte above 127 in a signed
    // char must be cast first. The folding works byte by byte, not by whole multibyte characters.
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           }) != haystack.end();
}

bool volumeMatches(const PhysicalMediaState& medium, const std::string& search)
{
    // The cartridge's own fields are tried before its sides, which cost a lookup each. A match on
    // one side's label is enough to show the whole cartridge.
    if (search.empty() || containsFolded(medium.barCode, search) || containsFolded(medium.sequenceNumber, search))
        return true;
    for (const auto& sideId : medium.sides)
        if (const PartitionState* side = find(world().partitions, sideId);
            side && containsFolded(side->labelId, search))
            return true;
    return false;
}

// Calls itself for each child, so one call yields the whole tree under id. It relies on the
// children forming a tree: a pool that was its own descendant would never finish. Each id must
// exist too, since at throws for an unknown one.
Json poolJson(const NTMS_GUID& id)
{
    World& w = world();
    const PoolState& pool = w.pools.at(id);
    Json children = Json::array();
    // Starts with the pool's own cartridges and adds each child's total, which already covers that
    // child's descendants. A pool with 3 of its own and children totalling 2 and 5 reports
    // cartridges 3 and total 10.
    std::uint64_t below = pool.media.size();
    for (const auto& child : pool.children) {
        Json node = poolJson(child);
        below += node["total"].get<std::uint64_t>();
        children.push_back(std::move(node));
    }
    return {{"id", idText(id)},
            {"name", text(pool.common.name)},
            {"path", text(pathOf(id))},
            {"system", pool.system},
            {"cartridges", pool.media.size()},
            {"sides", pool.sideCount},
            {"allocated", pool.logicalMediaCount},
            {"total", below},
            {"children", std::move(children)}};
}

} // namespace

Json librariesView()
{
    World& w = world();
    Json libraries = Json::array();
    // libraryOrder fixes the sequence in which libraries appear. The ids in it, and the drive and
    // slot ids below, are looked up with at, which throws if one has no entry.
    for (const auto& id : w.libraryOrder) {
        const LibraryState& library = w.libraries.at(id);
        Json drives = Json::array();
        for (const auto& driveId : library.drives) {
            const DriveState& drive = w.drives.at(driveId);
            // Stays JSON null when no cartridge is found for the drive, so the field is present
            // either way.
            Json holds = nullptr;
            if (const PhysicalMediaState* medium = find(w.physicalMedia, drive.loadedMedia))
                holds = cartridgeJson(*medium);
            drives.push_back({{"id", idText(driveId)},
                              {"number", drive.number},
                              {"device", text(drive.deviceName)},
                              {"state", driveStateName(drive.state)},
                              {"holds", std::move(holds)}});
        }
        size_t occupied = 0;
        for (const auto& slotId : library.slots)
            if (!isNull(w.slots.at(slotId).occupant)) ++occupied;
        bool offline = library.libraryType == NTMS_LIBRARYTYPE_OFFLINE;
        libraries.push_back({{"id", idText(id)},
                             {"name", text(library.common.name)},
                             {"offline", offline},
                             {"ready", library.common.operationalState == NTMS_READY},
                             {"slots", library.slots.size()},
                             {"occupied", occupied},
                             {"cartridges", library.media.size()},
                             // The stand-in models no import/export ports: a cartridge goes in and
                             // out by the operator's hand (inject, remove).
                             {"ports", Json::array()},
                             {"drives", std::move(drives)}});
    }
    return {{"libraries", std::move(libraries)}, {"changes", changeCount()}};
}

Json slotsView(const std::string& libraryId, Page page)
{
    page = bounded(page);
    World& w = world();
    LibraryState& library = existing(w.libraries, libraryId, "library");
    Json slots = Json::array();
    // Two bounds end the loop: the library's last slot and the page's end. With 60 slots, offset
    // 50 and limit 20, indexes 50 to 59 are shown. The number sent is the slot's own, not this
    // index.
    for (size_t i = page.offset; i < library.slots.size() && i < page.offset + page.limit; ++i) {
        const SlotState& slot = w.slots.at(library.slots[i]);
        Json holds = nullptr;
        if (const PhysicalMediaState* medium = find(w.physicalMedia, slot.occupant)) holds = cartridgeJson(*medium);
        slots.push_back({{"number", slot.number}, {"holds", std::move(holds)}});
    }
    return {
        {"library", libraryId}, {"offset", page.offset}, {"total", library.slots.size()}, {"slots", std::move(slots)}};
}

Json offlineView(Page page)
{
    page = bounded(page);
    World& w = world();
    Json cartridges = Json::array();
    size_t total = 0;
    // Offline media are in the offline library, or (taken out by the
    // operator, or read from an older world) in none.
    for (const auto& [id, medium] : w.physicalMedia) {
        if (!isNull(medium.library) && !isOffline(medium)) continue;
        // Here total is still the count of earlier matches, and so this cartridge's index. With
        // offset 2 and limit 2 the third and fourth are taken; the walk goes on after the page is
        // full because the answer carries the full total.
        if (total >= page.offset && cartridges.size() < page.limit) cartridges.push_back(cartridgeJson(medium));
        ++total;
    }
    return {{"offset", page.offset}, {"total", total}, {"cartridges", std::move(cartridges)}};
}

Json poolsView()
{
    Json top = Json::array();
    for (const auto& id : world().topPools)
        top.push_back(poolJson(id));
    return {{"pools", std::move(top)}, {"changes", changeCount()}};
}

Json volumesView(const std::string& poolId, const std::string& search, Page page)
{
    page = bounded(page);
    World& w = world();
    PoolState& pool = existing(w.pools, poolId, "pool");
    // The world's strings are compared as stored bytes, so the search is brought into that form
    // first. Text that cannot be converted is searched for as it was typed.
    std::string wanted = utf8ToBytes(search).value_or(search);
    Json volumes = Json::array();
    // Adds to the common picture of a cartridge what only this list shows: its sequence number and
    // the name of its library, if it is in one.
    auto show = [&](const PhysicalMediaState& medium) {
        Json row = cartridgeJson(medium);
        row["sequence"] = text(medium.sequenceNumber);
        const LibraryState* library = find(w.libraries, medium.library);
        row["library"] = library ? text(library->common.name) : "";
        volumes.push_back(std::move(row));
    };
    size_t matched = 0;
    if (wanted.empty()) {
        // A page of the pool as it is: a walk to the offset, no lookups.
        matched = pool.media.size();
        auto it = pool.media.begin();
        for (size_t skipped = 0; skipped < page.offset && it != pool.media.end(); ++skipped)
            ++it;
        for (; it != pool.media.end() && volumes.size() < page.limit; ++it)
            if (const PhysicalMediaState* medium = find(w.physicalMedia, it->second.medium)) show(*medium);
    } else {
        for (const auto& [seq, member] : pool.media) {
            const PhysicalMediaState* medium = find(w.physicalMedia, member.medium);
            if (!medium || !volumeMatches(*medium, wanted)) continue;
            // matched is compared before it is raised, so it serves as the index among the matches
            // and not among the pool's members. With offset 10 the first ten matches are counted
            // but not shown, and after a full page the rest are still counted for the answer.
            if (matched >= page.offset && volumes.size() < page.limit) show(*medium);
            ++matched;
        }
    }
    return {{"pool", poolId},
            {"path", text(pathOf(pool.common.id))},
            {"offset", page.offset},
            {"matched", matched},
            {"volumes", std::move(volumes)}};
}

Json requestsView(std::int64_t nowMs)
{
    Json requests = Json::array();
    // Numbers follow the position in the world's list, from 1, and answered requests take one as
    // well, so an open request's number does not shift when another is answered.
    int number = 0;
    for (const auto& request : world().operatorRequests) {
        ++number;
        // The age runs from the submission the world keeps, as `rsmhost
        // requests` tells it; a request of a world saved before it kept the
        // time has none (nor one from a clock set ahead of this one).
        auto submitted = static_cast<std::int64_t>(request.submittedMs);
        // With nowMs 4000, a submission at 1000 gives an age of 3000; one at 5000 or at 0 gives
        // null for both time and age, so no negative age is sent.
        bool known = submitted > 0 && submitted <= nowMs;
        requests.push_back({{"number", number},
                            {"id", idText(request.id)},
                            {"type", requestTypeName(request.type)},
                            {"text", text(request.text)},
                            {"state", requestStateName(request.state)},
                            {"open", request.state == kRequestSubmitted},
                            {"submittedMs", known ? Json(submitted) : Json(nullptr)},
                            {"ageMs", known ? Json(nowMs - submitted) : Json(nullptr)}});
    }
    return {{"requests", std::move(requests)}, {"changes", changeCount()}};
}

Json faultsView()
{
    Json pending = Json::array();
    for (const Fault& fault : detail::pendingFaults()) {
        // A fault of this kind makes a listing come back empty and carries no error code, so its
        // operation and result are written out here and not taken from op and result.
        if (fault.emptyListing) {
            pending.push_back({{"op", "EnumerateNtmsObject"},
                               {"result", 0},
                               {"resultName", "empty listing"},
                               {"nth", fault.nth},
                               {"seen", fault.seen}});
            continue;
        }
        // anyOp is asked first: when it is set, the fault is not tied to the operation in op.
        pending.push_back({{"op", fault.anyOp ? "any operation" : opName(fault.op)},
                           {"result", fault.result},
                           {"resultName", resultName(fault.result)},
                           {"nth", fault.nth},
                           {"seen", fault.seen}});
    }
    return {{"pending", std::move(pending)}};
}

Json faultOps()
{
    // The names come from opName, the same source rehearseFault compares with, so a name from this
    // list is accepted there as it stands.
    Json ops = Json::array();
    for (int i = 0; i < kOps; ++i)
        ops.push_back(opName(static_cast<Op>(i)));
    return ops;
}

void answerRequest(const std::string& request, bool satisfied)
{
    // Parsed outside the try, so that a malformed id keeps its 400. What the model refuses with
    // invalid_argument becomes 409 with the model's own words; other exceptions pass through.
    NTMS_GUID id = idOf(request, "operator request");
    try {
        rsmsim::answerOperatorRequest(id, satisfied);
    } catch (const std::invalid_argument& refused) {
        throw BadInput{409, refused.what()};
    }
}

void removeCartridge(const std::string& cartridge)
{
    NTMS_GUID id = idOf(cartridge, "cartridge");
    try {
        // The qualifier is needed: inside this namespace the bare name finds this function, which
        // takes text, and not the model's, which takes an id.
        rsmsim::removeCartridge(id);
    } catch (const std::invalid_argument& refused) {
        throw BadInput{409, refused.what()};
    }
}

Json injectCartridge(const std::string& library, const std::string& barCode, std::uint32_t slot)
{
    NTMS_GUID id = idOf(library, "library");
    std::optional<std::string> bytes = utf8ToBytes(barCode);
    // The length is measured on the converted bytes, so conversion has to come first; text that
    // cannot be converted is refused with the same answer as an empty or overlong one.
    if (!bytes || bytes->empty() || bytes->size() > 64) throw BadInput{400, "a bar code is 1 to 64 characters"};
    try {
        return {{"cartridge", idText(rsmsim::injectCartridge(id, *bytes, slot))}};
    } catch (const std::invalid_argument& refused) {
        throw BadInput{409, refused.what()};
    }
}

std::uint32_t moveCartridge(const std::string& cartridge, const std::string& pool)
{
    World& w = world();
    // Both ids are resolved before anything moves, so a bad cartridge or pool is answered with 400
    // or 404 and the world is unchanged.
    PhysicalMediaState& medium = existing(w.physicalMedia, cartridge, "cartridge");
    PoolState& target = existing(w.pools, pool, "pool");
    // The outcome of the move is returned as a code for the caller to read, unlike the actions
    // above, which report a refusal by throwing.
    return detail::moveToPool(medium.common.id, target.common.id);
}

void rehearseFault(const std::string& op, std::uint32_t result, std::uint32_t nth, std::uint32_t count)
{
    int index = 0;
    // Names are compared exactly, case included. The search ends at kOps, which is derived from
    // the last operation counted; one added to Op behind that would be neither found here nor
    // listed by faultOps.
    while (index < kOps && op != opName(static_cast<Op>(index)))
        ++index;
    if (index == kOps) throw BadInput{400, "no operation is named " + op.substr(0, 60)};
    // Bounds how many faults one request can plant, since each answered call takes a fault of its
    // own. It is checked before nth is looked at, so count must be in range even where it is not
    // used.
    if (count == 0 || count > 1000) throw BadInput{400, "a fault answers 1 to 1000 calls in a row"};
    // The cast holds because index is below kOps by now. With nth 3 and count 2, two faults are
    // planted, for the 3rd and the 4th call; with nth 0 a single fault is planted with 0 passed
    // on, and count has no effect.
    Op which = static_cast<Op>(index);
    // Each fault counts its calls from now: the K faults answer the nth to
    // the (n+K-1)th call, as rsmhost fail plants them.
    for (std::uint32_t i = 0; i < (nth == 0 ? 1 : count); ++i)
        rsmsim::injectFault(which, result, nth == 0 ? 0 : nth + i);
}

// Without the qualifier this would call itself without end, since both functions have the same
// name and no parameters.
void clearFaults() { rsmsim::clearFaults(); }

} // namespace rsmsim::web
