// The operator's side of the stand-in: answering operator requests, and
// taking cartridges out of a library and putting them in by hand.  An
// answer the world cannot take (no such request, a cartridge in a drive)
// is refused with std::invalid_argument, as the other control calls do.
#include "model/operations.h"

#include <algorithm>
#include <stdexcept>

using namespace rsmsim::detail;

namespace rsmsim {

namespace {

// Never returns, so the code after a failed check can use the pointer it tested without an else
// branch.
[[noreturn]] void refuse(const std::string& what) { throw std::invalid_argument("rsmsim: " + what); }

// Null when no slot of this library has the number; the caller turns that into its own refusal.
SlotState* slotNumbered(World& w, const LibraryState& library, DWORD number)
{
    for (const auto& id : library.slots)
        if (SlotState* slot = find(w.slots, id); slot && slot->number == number) return slot;
    return nullptr;
}

// A slot whose cartridge is in a drive is kept for its return.
bool awaitsItsCartridge(const World& w, const LibraryState& library, const NTMS_GUID& slot)
{
    for (const auto& id : library.media) {
        auto it = w.physicalMedia.find(id);
        // The home slot is remembered while the cartridge is in a drive, so a non-null drive
        // together with this home slot marks the slot as reserved.
        if (it != w.physicalMedia.end() && !isNull(it->second.drive) && same(it->second.homeSlot, slot)) return true;
    }
    return false;
}

// An empty occupant is not enough. placeInDrive clears the occupant while the cartridge is in a
// drive, and takeOutOfDrive later writes it back; without the second test another cartridge could
// be put there and then be overwritten in the slot's record.
bool freeSlot(const World& w, const LibraryState& library, const SlotState& slot)
{
    return isNull(slot.occupant) && !awaitsItsCartridge(w, library, slot.common.id);
}

// Picks the lowest number, whatever the order of the list. With slots listed as 3, 1, 2 and only 1
// occupied, best becomes 3, slot 1 fails freeSlot, and slot 2 replaces 3. The number is compared
// first because freeSlot may walk all the library's media.
SlotState* firstFreeSlot(World& w, const LibraryState& library)
{
    SlotState* best = nullptr;
    for (const auto& id : library.slots)
        if (SlotState* slot = find(w.slots, id);
            slot && (!best || slot->number < best->number) && freeSlot(w, library, *slot))
            best = slot;
    return best;
}

// Searches the cartridges of the whole world, in a library or not, which is how injectCartridge
// recognizes one that was taken out earlier.
PhysicalMediaState* cartridgeWithBarCode(World& w, const std::string& barCode)
{
    for (auto& [id, medium] : w.physicalMedia)
        if (medium.barCode == barCode) return &medium;
    return nullptr;
}

} // namespace

namespace detail {

// A request is answered once: only the submitted state can change, to completed or refused. A
// second answer, or an unknown id, throws before anything is altered.
void answerOperatorRequest(const NTMS_GUID& request, bool satisfied)
{
    for (auto& kept : world().operatorRequests) {
        if (!same(kept.id, request)) continue;
        if (kept.state != kRequestSubmitted)
            refuse("operator request " + idText(request) + " is " + requestStateName(kept.state) + " already");
        kept.state = satisfied ? kRequestCompleted : kRequestRefused;
        touch(kept.id);
        return;
    }
    refuse("no operator request " + idText(request));
}

// The checks all come before the first change, so a refusal leaves the world as it was. Only the
// links to the library and slot are cut; the cartridge's record, sides and pool stay, so that
// injectCartridge can bring it back by its bar code.
void removeCartridge(const NTMS_GUID& physical)
{
    World& w = world();
    PhysicalMediaState* medium = find(w.physicalMedia, physical);
    if (!medium) refuse("no cartridge " + idText(physical));
    if (isNull(medium->library)) refuse("cartridge " + medium->barCode + " is not in a library");
    // Dismounting needs the medium's library and home slot, which are cleared below, so a mounted
    // cartridge has to go home first.
    if (!isNull(medium->drive)) refuse("cartridge " + medium->barCode + " is in a drive: dismount it first");
    LibraryState& library = w.libraries.at(medium->library);
    library.media.erase(std::remove_if(library.media.begin(), library.media.end(),
                                       [&](const NTMS_GUID& id) { return same(id, physical); }),
                        library.media.end());
    for (const auto& id : library.slots)
        if (SlotState* slot = find(w.slots, id); slot && same(slot->occupant, physical)) {
            slot->occupant = NTMS_GUID{};
            touch(slot->common.id);
        }
    // A null library is what marks the cartridge as outside; injectCartridge tests for it before
    // taking the cartridge in again.
    medium->library = NTMS_GUID{};
    medium->homeSlot = NTMS_GUID{};
    touch(physical);
}

// Settles the slot first, then finds or creates the cartridge, and links the two last. The
// explicit refusals all come before a new record is made, so none of them leaves a half-built
// cartridge behind.
NTMS_GUID injectCartridge(const NTMS_GUID& libraryId, const std::string& barCode, DWORD slotNumber)
{
    World& w = world();
    LibraryState* library = find(w.libraries, libraryId);
    if (!library) refuse("no library " + idText(libraryId));
    if (barCode.empty()) refuse("a cartridge needs a bar code");
    // Number 0 asks for the lowest free slot, so a slot numbered 0 cannot be requested by its
    // number.
    SlotState* slot = slotNumber ? slotNumbered(w, *library, slotNumber) : firstFreeSlot(w, *library);
    if (!slot)
        refuse(slotNumber ? "library " + library->common.name + " has no slot " + std::to_string(slotNumber)
                          : "library " + library->common.name + " has no free slot");
    // This matters for a slot asked for by number, as firstFreeSlot returns only free ones. It
    // also refuses a slot that looks empty because its cartridge is in a drive.
    if (!freeSlot(w, *library, *slot)) refuse("slot " + std::to_string(slot->number) + " holds a cartridge already");

    PhysicalMediaState* medium = cartridgeWithBarCode(w, barCode);
    if (medium && !isNull(medium->library)) refuse("cartridge " + barCode + " is in a library already");
    if (!medium) {
        // A cartridge the world has never seen carries no label: it is blank
        // media of the library's first media type, and goes to that type's
        // Free pool.
        if (library->mediaTypes.empty()) refuse("library " + library->common.name + " offers no media type");
        const NTMS_GUID& type = library->mediaTypes.front();
        PhysicalMediaState fresh;
        fresh.common.id = newId(NTMS_PHYSICAL_MEDIA);
        fresh.common.name = barCode;
        fresh.mediaType = type;
        fresh.barCode = barCode;
        // A media type that gives 0 sides still yields one. With 2 sides the loop makes two
        // partitions, numbered 0 and 1, each pointing back to the cartridge.
        DWORD sides = std::max<DWORD>(1, w.mediaTypes.at(type).sides);
        for (DWORD i = 0; i < sides; ++i) {
            PartitionState side;
            side.common.id = newId(NTMS_PARTITION);
            side.physicalMedia = fresh.common.id;
            side.side = static_cast<WORD>(i);
            fresh.sides.push_back(side.common.id);
            w.partitions.emplace(side.common.id, std::move(side));
        }
        // The id is copied out first because fresh is moved from in the next statement. From there
        // on medium points at the record in the map, so the links set below reach the stored
        // cartridge.
        NTMS_GUID id = fresh.common.id;
        medium = &w.physicalMedia.emplace(id, std::move(fresh)).first->second;
        putIntoPool(*medium, systemMediaPool(w.freePool, type, true));
    }
    // A returning cartridge keeps the pool that its label put it in.
    medium->library = libraryId;
    // The links run both ways and must agree: the medium names its library and slot, the library
    // lists the medium, and the slot names its occupant. removeCartridge undoes all four.
    medium->homeSlot = slot->common.id;
    library->media.push_back(medium->common.id);
    slot->occupant = medium->common.id;
    touch(slot->common.id);
    touch(medium->common.id);
    return medium->common.id;
}

} // namespace detail

// A value outside the three states gives "unknown" instead of failing. The strings are literals,
// so the caller never frees them.
const char* requestStateName(DWORD state)
{
    switch (state) {
    case kRequestSubmitted:
        return "submitted";
    case kRequestRefused:
        return "refused";
    case kRequestCompleted:
        return "completed";
    default:
        return "unknown";
    }
}

} // namespace rsmsim
