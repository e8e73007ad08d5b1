// The hardware of a world's libraries that sit behind a SCSI changer.
//
//   (changer_binding.h: a binding checked and stored, a fault's result)
//   pairing       which element each slot, drive and port of the world is
//   inventory     the element map against the world, applied in one step
//   moves         mount, dismount, eject and inject on the hardware
//
// The model calls in with the world's lock held and records a move only
// once this answered 0, so a move that fails leaves the world as it was.
// A move whose outcome is unknown (a unit attention, an empty source)
// makes the element map be read again and applied first.
#include "service/changers.h"

#include "service/changer_binding.h"

#include "model/hardware.h"
#include "model/operations.h"

#include "inventory.h"
#include "scsi_library.h"
#if RSMSIM_HAVE_ISCSI
#include "iscsi_device.h"
#endif

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace rsmsim::service {

namespace {

using namespace rsmsim::detail;
using namespace rsmsim::physical;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using changer::Binding;
using changer::BindingTable;
using changer::lunUrl;
using changer::parseBinding;
using changer::resultOf;

[[noreturn]] void refuse(const std::string& what) { throw std::invalid_argument("rsmsim: " + what); }

// A test's stop between a move the changer made and the world's commit of
// it, where a service that dies leaves the database behind the changer.
// RSMSIM_CHANGER_HOLD names a file; the first move that finds it renames
// it to NAME.held and waits for that to go (at most 30 s), so that the test
// can kill the service there.  The next service finds no file and holds
// nothing.  Unset, as a service runs anywhere but in those tests, a move
// never stops here.
void holdBeforeCommit()
{
    static const char* const hold = std::getenv("RSMSIM_CHANGER_HOLD");
    if (!hold || !*hold) return;
    std::string held = std::string(hold) + ".held";
    if (std::rename(hold, held.c_str()) != 0) return;
    for (auto until = Clock::now() + std::chrono::seconds(30); Clock::now() < until;) {
        if (::access(held.c_str(), F_OK) != 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// ---- the hardware -------------------------------------------------------------

struct Bound {
    NTMS_GUID library{};
    Binding binding;
    std::unique_ptr<PhysicalLibrary> hardware;
};

class Changers final : public Hardware {
  public:
    Changers(std::unique_ptr<BindingTable> table, std::string world)
        : table_(std::move(table)), world_(std::move(world))
    {
    }

    // A stored binding read back at start: connected, its inventory taken.
    void restore(const std::string& libraryText, const std::string& bindingText)
    {
        std::optional<NTMS_GUID> parsed = parseIdText(libraryText);
        if (!parsed || !find(world().libraries, *parsed)) {
            std::fprintf(stderr, "rsmsimd: a changer is bound to %s, which the world has no library of\n",
                         libraryText.c_str());
            return;
        }
        try {
            Bound bound{*parsed, parseBinding(bindingText, true), nullptr};
            bound.hardware = connect(bound.library, bound.binding);
            bound_[libraryText] = std::move(bound);
            inventory(*parsed);
        } catch (const std::invalid_argument& refused) {
            std::fprintf(stderr, "rsmsimd: library %s: %s\n", libraryText.c_str(), refused.what());
        }
    }

    bool drives(const NTMS_GUID& library) override { return !applying_ && bound_.count(idText(library)) != 0; }

    std::string attach(const NTMS_GUID& libraryId, const std::string& text) override
    {
        LibraryState* library = find(world().libraries, libraryId);
        if (!library) refuse("no library " + idText(libraryId));
        Bound bound{libraryId, parseBinding(text, false), nullptr};
        bound.hardware = connect(bound.library, bound.binding);
        ElementMap map;
        if (Status status = readMap(*bound.hardware, map); !status)
            refuse("the changer answers " + std::string(faultName(status.fault)) + ": " + status.detail);
        pair(*library, bound, map);
        std::string error;
        if (!keepPrivate(bound.binding, error)) refuse(error);
        if (!table_->write(idText(libraryId), bound.binding.stored().dump(), error))
            refuse("cannot store the changer binding: " + error);
        bound_[idText(libraryId)] = std::move(bound);
        inventory(libraryId);
        return binding(libraryId);
    }

    std::string binding(const NTMS_GUID& libraryId) override
    {
        Bound& bound = boundOf(libraryId);
        World& w = world();
        const LibraryState& library = w.libraries.at(libraryId);
        Json drivesJson = Json::array();
        for (size_t i = 0; i < library.drives.size(); ++i) {
            const DriveState& drive = w.drives.at(library.drives[i]);
            Json one = {{"drive", drive.common.name}, {"device", drive.deviceName}};
            if (i < bound.binding.drives.size()) one["lun"] = bound.binding.drives[i].lun;
            if (auto address = addressOf(bound, drive.common.id)) one["element"] = *address;
            drivesJson.push_back(one);
        }
        Json slotsJson = Json::array();
        for (const auto& id : library.slots) {
            const SlotState& slot = w.slots.at(id);
            Json one = {{"slot", slot.number}};
            if (auto address = addressOf(bound, id)) one["element"] = *address;
            slotsJson.push_back(one);
        }
        std::string shown = bound.binding.changer;
#if RSMSIM_HAVE_ISCSI
        shown = scsi::IscsiDevice::displayUrl(shown);
#endif
        return Json{{"library", library.common.name}, {"changer", shown},   {"timeout", bound.binding.timeoutSeconds},
                    {"drives", drivesJson},           {"slots", slotsJson}, {"ports", bound.binding.ports}}
            .dump();
    }

    std::string inventory(const NTMS_GUID& libraryId) override
    {
        Bound& bound = boundOf(libraryId);
        ElementMap map;
        if (Status status = readMap(*bound.hardware, map); !status)
            refuse("the changer answers " + std::string(faultName(status.fault)) + ": " + status.detail);
        return apply(bound, map).dump();
    }

    DWORD mount(const DriveState& drive, const PhysicalMediaState& mediumIn, DWORD timeout) override
    {
        Bound& bound = boundOf(drive.library);
        auto driveAddress = addressOf(bound, drive.common.id);
        if (!driveAddress) return ERROR_RESOURCE_DISABLED;
        NTMS_GUID mediumId = mediumIn.common.id;
        dismountedUnrecorded_.erase(idText(mediumId));
        World& w = world();
        // A medium a deferred dismount left in the drive goes home first.
        if (PhysicalMediaState* previous = find(w.physicalMedia, drive.loadedMedia);
            previous && !same(previous->common.id, mediumId)) {
            if (DWORD failed = putBack(bound, *driveAddress, *previous)) return failed;
            takeOutOfDrive(*previous);
        }
        PhysicalMediaState& medium = w.physicalMedia.at(mediumId);
        std::optional<std::uint16_t> source;
        if (DriveState* holder = find(w.drives, medium.drive)) {
            source = addressOf(bound, holder->common.id);
            if (source) unload(bound, *source);
        } else {
            source = addressOf(bound, medium.homeSlot);
        }
        if (!source) return ERROR_RESOURCE_DISABLED;
        if (DWORD failed = move(bound, *source, *driveAddress)) return failed;
        Status ready = waitReady(bound, *driveAddress, timeout);
        if (ready) {
            holdBeforeCommit();
            return 0;
        }
        // Not ready in time: the cartridge goes back where it came from, so
        // that the world, which still has it there, stays right.
        unload(bound, *driveAddress);
        if (!bound.hardware->moveMedium(*driveAddress, *source)) inventory(bound.library);
        return ready.fault == Fault::notReady ? ERROR_TIMEOUT : resultOf(ready.fault);
    }

    DWORD dismount(const DriveState& drive, const PhysicalMediaState& medium) override
    {
        Bound& bound = boundOf(drive.library);
        auto driveAddress = addressOf(bound, drive.common.id);
        if (!driveAddress) return ERROR_RESOURCE_DISABLED;
        DWORD failed = putBack(bound, *driveAddress, medium);
        if (!failed) holdBeforeCommit();
        return failed;
    }

    bool dismountedUnrecorded(const PhysicalMediaState& medium) override
    {
        return dismountedUnrecorded_.erase(idText(medium.common.id)) != 0;
    }

    void eject(const PhysicalMediaState& medium) override
    {
        Bound& bound = boundOf(medium.library);
        auto slot = addressOf(bound, medium.homeSlot);
        if (!slot) refuse("cartridge " + medium.barCode + " has no slot the changer knows");
        ElementMap map;
        if (Status status = readMap(*bound.hardware, map); !status)
            refuse("the changer answers " + std::string(faultName(status.fault)) + ": " + status.detail);
        const Element* port = nullptr;
        for (const Element* candidate : map.ofType(ElementType::port))
            if (!candidate->full && !candidate->disabled) {
                port = candidate;
                break;
            }
        if (!port) refuse("every import/export port of the library holds a cartridge: empty one first");
        if (Status moved = bound.hardware->moveMedium(*slot, port->address); !moved)
            refuse("the changer did not move " + medium.barCode + " to its port: " + moved.detail);
    }

    void inject(const LibraryState& library, const std::string& barCode, const SlotState& slot) override
    {
        Bound& bound = boundOf(library.common.id);
        auto destination = addressOf(bound, slot.common.id);
        if (!destination) refuse("slot " + std::to_string(slot.number) + " is no element of the changer");
        ElementMap map;
        if (Status status = readMap(*bound.hardware, map); !status)
            refuse("the changer answers " + std::string(faultName(status.fault)) + ": " + status.detail);
        const Element* port = nullptr;
        for (const Element* candidate : map.ofType(ElementType::port))
            if (candidate->full && candidate->barcode == barCode) port = candidate;
        if (!port) refuse("no import/export port of the library holds " + barCode);
        if (Status moved = bound.hardware->moveMedium(port->address, *destination); !moved)
            refuse("the changer did not move " + barCode + " into slot " + std::to_string(slot.number) + ": " +
                   moved.detail);
    }

  private:
    // A binding whose URL carries a password is kept where only the
    // world's owner reads it: the database and its log become 0600.
    bool keepPrivate(const Binding& binding, std::string& error)
    {
#if RSMSIM_HAVE_ISCSI
        if (scsi::IscsiDevice::displayUrl(binding.changer) == binding.changer) return true;
#else
        (void)binding;
#endif
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::string path = world_ + suffix;
            if (::chmod(path.c_str(), 0600) != 0 && errno != ENOENT) {
                error = "cannot make " + path + " private for the changer's password: " + std::strerror(errno);
                return false;
            }
        }
        return true;
    }

    Bound& boundOf(const NTMS_GUID& library)
    {
        auto it = bound_.find(idText(library));
        if (it == bound_.end()) refuse("library " + idText(library) + " is attached to no changer");
        return it->second;
    }

    static std::optional<std::uint16_t> addressOf(const Bound& bound, const NTMS_GUID& id)
    {
        auto it = bound.binding.elements.find(idText(id));
        if (it == bound.binding.elements.end()) return std::nullopt;
        return it->second;
    }

    // The changer and the drives' devices: the library's drives in order,
    // each by the element address the pairing gave it, with the LUN the
    // binding gives it.  Before the pairing, the changer alone.
    std::unique_ptr<PhysicalLibrary> connect(const NTMS_GUID& libraryId, const Binding& binding)
    {
#if RSMSIM_HAVE_ISCSI
        scsi::IscsiDevice::Options options;
        options.timeout = std::chrono::seconds(binding.timeoutSeconds);
        std::map<std::uint16_t, std::unique_ptr<scsi::ScsiDevice>> drives;
        const LibraryState& library = world().libraries.at(libraryId);
        for (size_t i = 0; i < library.drives.size() && i < binding.drives.size(); ++i) {
            auto it = binding.elements.find(idText(library.drives[i]));
            if (it != binding.elements.end())
                drives[it->second] =
                    std::make_unique<scsi::IscsiDevice>(lunUrl(binding.changer, binding.drives[i].lun), options);
        }
        return std::make_unique<scsi::ScsiLibrary>(std::make_unique<scsi::IscsiDevice>(binding.changer, options),
                                                   std::move(drives));
#else
        (void)libraryId;
        (void)binding;
        refuse("this service was built without iSCSI (libiscsi-dev)");
#endif
    }

    // The element map; a unit attention (the changer changed, or was reset)
    // is met by asking once more.
    static Status readMap(PhysicalLibrary& hardware, ElementMap& map)
    {
        Status status = hardware.readElementMap(map);
        if (status.fault == Fault::unitAttention) status = hardware.readElementMap(map);
        return status;
    }

    // Pairs the world's library with the changer's elements: drives in
    // order with the data transfer elements, slots by number with the
    // storage elements, each in address order.  An element the world lacks
    // becomes a slot or drive of the library; a slot or drive the changer
    // lacks is disabled.
    void pair(LibraryState& library, Bound& bound, const ElementMap& map)
    {
        World& w = world();
        bound.binding.elements.clear();
        bound.binding.ports.clear();
        auto driveElements = map.ofType(ElementType::drive);
        for (size_t i = 0; i < driveElements.size(); ++i) {
            if (i >= library.drives.size())
                detail::addDrive(library.common.id,
                                 i < bound.binding.drives.size() ? bound.binding.drives[i].device : "");
            DriveState& drive = w.drives.at(library.drives[i]);
            if (i < bound.binding.drives.size()) drive.deviceName = bound.binding.drives[i].device;
            bound.binding.elements[idText(drive.common.id)] = driveElements[i]->address;
            touch(drive.common.id);
        }
        for (size_t i = driveElements.size(); i < library.drives.size(); ++i) {
            DriveState& drive = w.drives.at(library.drives[i]);
            drive.common.enabled = false;
            touch(drive.common.id);
        }
        std::vector<SlotState*> slots;
        for (const auto& id : library.slots)
            slots.push_back(&w.slots.at(id));
        std::sort(slots.begin(), slots.end(), [](auto* a, auto* b) { return a->number < b->number; });
        auto storage = map.ofType(ElementType::storage);
        DWORD next = slots.empty() ? 1 : slots.back()->number + 1;
        for (size_t i = 0; i < storage.size(); ++i) {
            NTMS_GUID id = i < slots.size() ? slots[i]->common.id : detail::addSlot(library.common.id, next++);
            bound.binding.elements[idText(id)] = storage[i]->address;
        }
        for (size_t i = storage.size(); i < slots.size(); ++i) {
            slots[i]->common.enabled = false;
            touch(slots[i]->common.id);
        }
        for (const Element* port : map.ofType(ElementType::port))
            bound.binding.ports.push_back(port->address);
        // The drives' devices, now that their addresses are known.
        bound.hardware = connect(bound.library, bound.binding);
    }

    // A move; a unit attention makes the element map be read and applied
    // before the move is tried once more, and an empty source (someone
    // took the cartridge) is put right in the world before it is answered.
    DWORD move(Bound& bound, std::uint16_t source, std::uint16_t destination)
    {
        Status moved = bound.hardware->moveMedium(source, destination);
        if (moved.fault == Fault::unitAttention) {
            ElementMap map;
            if (Status read = readMap(*bound.hardware, map); !read) return resultOf(read.fault);
            const Element* from = map.find(source);
            if (!from || !from->full) {
                apply(bound, map);
                return ERROR_MEDIA_OFFLINE;
            }
            moved = bound.hardware->moveMedium(source, destination);
        }
        if (moved.fault == Fault::sourceEmpty) {
            ElementMap map;
            if (readMap(*bound.hardware, map)) apply(bound, map);
        }
        if (!moved) std::fprintf(stderr, "rsmsimd: %s\n", moved.detail.c_str());
        return resultOf(moved.fault);
    }

    static void unload(Bound& bound, std::uint16_t drive)
    {
        // A drive that holds nothing, or is unloaded already, says so as not
        // ready; the move that follows tells whether the medium can go.
        Status status = bound.hardware->unloadDrive(drive);
        if (status.fault == Fault::unitAttention) bound.hardware->unloadDrive(drive);
    }

    DWORD putBack(Bound& bound, std::uint16_t drive, const PhysicalMediaState& medium)
    {
        auto home = addressOf(bound, medium.homeSlot);
        if (!home) return ERROR_RESOURCE_DISABLED;
        unload(bound, drive);
        return move(bound, drive, *home);
    }

    static Status waitReady(Bound& bound, std::uint16_t drive, DWORD timeout)
    {
        // INFINITE and other very long waits are held to the changer's own
        // time-out, so that nothing hangs on a drive that never gets ready.
        auto limit = std::chrono::milliseconds(timeout);
        auto ceiling = std::chrono::milliseconds(std::chrono::seconds(bound.binding.timeoutSeconds));
        auto deadline = Clock::now() + std::min(limit, ceiling);
        for (;;) {
            Status status = bound.hardware->driveReady(drive);
            if (status || (status.fault != Fault::notReady && status.fault != Fault::unitAttention)) return status;
            if (Clock::now() >= deadline) return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // ---- inventory ----

    KnownLibrary known(const Bound& bound)
    {
        World& w = world();
        const LibraryState& library = w.libraries.at(bound.library);
        KnownLibrary out;
        for (const auto& id : library.drives)
            if (auto address = addressOf(bound, id))
                out.elements.push_back({ElementType::drive, *address, w.drives.at(id).common.enabled});
        for (const auto& id : library.slots)
            if (auto address = addressOf(bound, id))
                out.elements.push_back({ElementType::storage, *address, w.slots.at(id).common.enabled});
        for (std::uint16_t port : bound.binding.ports)
            out.elements.push_back({ElementType::port, port, true});
        for (const auto& id : library.media) {
            const PhysicalMediaState& medium = w.physicalMedia.at(id);
            if (medium.barCode.empty()) continue;
            std::optional<std::uint16_t> element =
                isNull(medium.drive) ? addressOf(bound, medium.homeSlot) : addressOf(bound, medium.drive);
            out.cartridges.push_back({medium.barCode, element});
        }
        // Cartridges taken out may come back through any library.
        for (const auto& [id, medium] : w.physicalMedia)
            if (isOffline(medium) && !medium.barCode.empty()) out.cartridges.push_back({medium.barCode, std::nullopt});
        return out;
    }

    NTMS_GUID objectAt(const Bound& bound, std::uint16_t address)
    {
        World& w = world();
        const LibraryState& library = w.libraries.at(bound.library);
        for (const auto& id : library.slots)
            if (addressOf(bound, id) == address) return id;
        for (const auto& id : library.drives)
            if (addressOf(bound, id) == address) return id;
        return kNullId;
    }

    PhysicalMediaState* cartridge(const std::string& barCode)
    {
        for (auto& [id, medium] : world().physicalMedia)
            if (medium.barCode == barCode) return &medium;
        return nullptr;
    }

    // The medium's home is the slot; the slot's occupant the medium.
    void homeInSlot(PhysicalMediaState& medium, SlotState& slot)
    {
        World& w = world();
        if (SlotState* old = find(w.slots, medium.homeSlot); old && same(old->occupant, medium.common.id)) {
            old->occupant = kNullId;
            touch(old->common.id);
        }
        medium.homeSlot = slot.common.id;
        slot.occupant = medium.common.id;
        touch(slot.common.id);
        touch(medium.common.id);
    }

    // A free slot of the library for a cartridge found in a drive with no
    // home of its own.
    SlotState* freeSlot(const Bound& bound)
    {
        World& w = world();
        const LibraryState& library = w.libraries.at(bound.library);
        for (const auto& id : library.slots) {
            SlotState& slot = w.slots.at(id);
            if (!isNull(slot.occupant) || !addressOf(bound, id)) continue;
            bool awaited = false;
            for (const auto& m : library.media)
                awaited = awaited || same(w.physicalMedia.at(m).homeSlot, id);
            if (!awaited) return &slot;
        }
        return nullptr;
    }

    void intoLibrary(const Bound& bound, PhysicalMediaState& medium)
    {
        if (same(medium.library, bound.library)) return;
        LibraryState& library = world().libraries.at(bound.library);
        medium.library = bound.library;
        library.media.push_back(medium.common.id);
        touch(medium.common.id);
    }

    // Where the element map found a cartridge, recorded: a slot becomes its
    // home; a drive holds it as a deferred dismount leaves it, so that the
    // next mount of it takes it there and any other mount of the drive
    // puts it home first.
    void place(Bound& bound, PhysicalMediaState& medium, std::uint16_t address, Json& problems)
    {
        World& w = world();
        NTMS_GUID object = objectAt(bound, address);
        if (SlotState* slot = find(w.slots, object)) {
            if (!isNull(medium.drive)) takeOutOfDrive(medium);
            intoLibrary(bound, medium);
            homeInSlot(medium, *slot);
        } else if (DriveState* drive = find(w.drives, object)) {
            intoLibrary(bound, medium);
            if (isNull(medium.homeSlot) || !addressOf(bound, medium.homeSlot)) {
                SlotState* home = freeSlot(bound);
                if (!home) {
                    problems.push_back(medium.barCode + " is in a drive, and the library has no free slot for it");
                    return;
                }
                homeInSlot(medium, *home);
            }
            placeInDrive(*drive, medium, medium.sides.empty() ? kNullId : medium.sides.front(),
                         NTMS_DRIVESTATE_DISMOUNTABLE);
            medium.mediaState = NTMS_MEDIASTATE_LOADED;
        } else {
            problems.push_back(medium.barCode + " is at element " + std::to_string(address) +
                               ", which the world has no slot or drive for");
        }
    }

    void offline(PhysicalMediaState& medium)
    {
        if (!isNull(medium.drive)) takeOutOfDrive(medium);
        detail::removeCartridge(medium.common.id);
    }

    Json apply(Bound& bound, const ElementMap& map)
    {
        Reconciliation found = reconcile(map, known(bound));
        Json result = {{"library", world().libraries.at(bound.library).common.name}};
        Json moved = Json::array(), added = Json::array(), wentOffline = Json::array(), problems = Json::array();
        // The model's own work from here: nothing to move, only to record.
        applying_ = true;
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{applying_};
        World& w = world();
        LibraryState& library = w.libraries.at(bound.library);
        bool bindingChanged = false;
        for (const auto& element : found.elementsAdded) {
            bindingChanged = true;
            if (element.type == ElementType::port) {
                bound.binding.ports.push_back(element.address);
            } else if (element.type == ElementType::drive) {
                bound.binding.elements[idText(detail::addDrive(bound.library, ""))] = element.address;
            } else if (element.type == ElementType::storage) {
                DWORD next = 1;
                for (const auto& id : library.slots)
                    next = std::max(next, w.slots.at(id).number + 1);
                bound.binding.elements[idText(detail::addSlot(bound.library, next))] = element.address;
            }
        }
        auto enable = [&](const ElementChange& element, bool on) {
            NTMS_GUID object = objectAt(bound, element.address);
            if (SlotState* slot = find(w.slots, object)) slot->common.enabled = on;
            if (DriveState* drive = find(w.drives, object)) drive->common.enabled = on;
            if (!isNull(object)) touch(object);
        };
        for (const auto& element : found.elementsDisabled)
            enable(element, false);
        for (const auto& element : found.elementsEnabled)
            enable(element, true);
        // Offline first, so that the slots they leave take what moved in.
        for (const auto& change : found.offline) {
            if (PhysicalMediaState* medium = cartridge(change.barcode)) offline(*medium);
            wentOffline.push_back({{"cartridge", change.barcode}, {"from", change.from}});
        }
        // A cartridge the world had in a slot or drive that is no element of
        // the changer (a library attached with more slots than the changer
        // has) is not in the changer either, unless the map found it.
        std::vector<NTMS_GUID> unplaced;
        for (const auto& id : library.media) {
            const PhysicalMediaState& medium = w.physicalMedia.at(id);
            bool placed = isNull(medium.drive) ? addressOf(bound, medium.homeSlot).has_value()
                                               : addressOf(bound, medium.drive).has_value();
            if (!placed && !medium.barCode.empty() && !map.findBarcode(medium.barCode)) unplaced.push_back(id);
        }
        for (const auto& id : unplaced) {
            PhysicalMediaState& medium = w.physicalMedia.at(id);
            wentOffline.push_back({{"cartridge", medium.barCode}});
            offline(medium);
        }
        for (const auto& change : found.moved) {
            PhysicalMediaState* medium = cartridge(change.barcode);
            if (!medium) continue;
            dismountedUnrecorded_.erase(idText(medium->common.id));
            if (const DriveState* drive = find(w.drives, medium->drive);
                drive && drive->state == NTMS_DRIVESTATE_MOUNTED && change.to == addressOf(bound, medium->homeSlot))
                dismountedUnrecorded_.insert(idText(medium->common.id));
            if (change.toType == ElementType::port) {
                // In a port it is out of the library's reach: offline.
                if (!isOffline(*medium)) offline(*medium);
            } else {
                place(bound, *medium, change.to, problems);
            }
            Json one = {{"cartridge", change.barcode}, {"to", change.to}};
            if (change.from) one["from"] = *change.from;
            moved.push_back(one);
        }
        for (const auto& change : found.added) {
            if (change.type == ElementType::port) {
                problems.push_back(change.barcode + " waits in port " + std::to_string(change.element) +
                                   ": inject takes it in");
                continue;
            }
            NTMS_GUID object = objectAt(bound, change.element);
            try {
                if (SlotState* slot = find(w.slots, object)) {
                    detail::injectCartridge(bound.library, change.barcode, slot->number);
                } else if (SlotState* home = freeSlot(bound)) {
                    NTMS_GUID id = detail::injectCartridge(bound.library, change.barcode, home->number);
                    place(bound, w.physicalMedia.at(id), change.element, problems);
                } else {
                    problems.push_back(change.barcode + " is in a drive, and the library has no free slot for it");
                    continue;
                }
                added.push_back({{"cartridge", change.barcode}, {"element", change.element}});
            } catch (const std::invalid_argument& refused) {
                problems.push_back(change.barcode + ": " + refused.what());
            }
        }
        auto elements = [](const std::vector<ElementChange>& list) {
            Json out = Json::array();
            for (const auto& element : list)
                out.push_back({{"type", elementTypeName(element.type)}, {"element", element.address}});
            return out;
        };
        for (const auto& duplicate : found.duplicates)
            problems.push_back("bar code " + duplicate.barcode + " is in element " + std::to_string(duplicate.element) +
                               " as well");
        for (const auto& element : found.unlabeled)
            problems.push_back("the medium in element " + std::to_string(element.address) +
                               " has no bar code: it is left where it is");
        if (bindingChanged) {
            std::string error;
            if (!table_->write(idText(bound.library), bound.binding.stored().dump(), error))
                problems.push_back("the binding's new elements were not stored: " + error);
            bound.hardware = connect(bound.library, bound.binding);
        }
        result["moved"] = moved;
        result["added"] = added;
        result["offline"] = wentOffline;
        result["elementsAdded"] = elements(found.elementsAdded);
        result["elementsDisabled"] = elements(found.elementsDisabled);
        result["elementsEnabled"] = elements(found.elementsEnabled);
        result["problems"] = problems;
        return result;
    }

    std::unique_ptr<BindingTable> table_;
    const std::string world_;
    std::map<std::string, Bound> bound_;
    bool applying_ = false;
    // Media that an inventory found at home while the world had them
    // mounted (dismountedUnrecorded).
    std::set<std::string> dismountedUnrecorded_;
};

} // namespace

void startChangers(const std::string& world)
{
    auto table = std::make_unique<BindingTable>();
    std::string error;
    if (!table->open(world, error)) {
        std::fprintf(stderr, "rsmsimd: the changer bindings of %s: %s\n", world.c_str(), error.c_str());
        return;
    }
    auto rows = table->all();
    static Changers* changers = nullptr; // lives as long as the service
    changers = new Changers(std::move(table), world);
    auto hold = lockWorld();
    for (const auto& [library, binding] : rows)
        changers->restore(library, binding);
    setHardware(changers);
}

} // namespace rsmsim::service
