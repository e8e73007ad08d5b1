/*
 * Plays a media changer and its drives in memory, with elements_ holding what is in each place and
 * whether a drive's medium is threaded. The library commands take mutex_ and pass through admit
 * first, which can refuse them because the library is offline or a unit attention is pending.
 * Moves, loads and unloads then change elements_ directly. place, take and the setters stand for a
 * person at the machine: they bypass admit, and place and take leave a unit attention for the next
 * command to meet.
 */
#include "simulated_library.h"

namespace rsmsim::physical {

SimulatedLibrary::SimulatedLibrary(const SimulatedLayout& layout)
{
    // Addresses run on without gaps across the types in the order of the add calls. With
    // firstAddress 10, two drives, one transport, one port and three slots, the drives get 10 and
    // 11, the transport 12, the port 13 and the slots 14 to 16.
    std::uint16_t next = layout.firstAddress;
    auto add = [&](ElementType type, std::uint16_t count) {
        for (std::uint16_t i = 0; i < count; ++i)
            elements_.push_back({{type, next++}});
    };
    add(ElementType::drive, layout.drives);
    add(ElementType::transport, layout.transports);
    add(ElementType::port, layout.ports);
    add(ElementType::storage, layout.slots);
}

// The caller must hold mutex_ for as long as it uses the returned pointer, which points into
// elements_. An unknown address gives null.
SimulatedLibrary::Held* SimulatedLibrary::find(std::uint16_t address)
{
    for (Held& held : elements_)
        if (held.element.address == address) return &held;
    return nullptr;
}

std::uint16_t SimulatedLibrary::address(ElementType type, std::size_t index) const
{
    std::lock_guard lock(mutex_);
    // index counts from zero within the type, and && makes it drop only on elements of that type.
    // For index 1, the first match lowers it to 0 and the second is returned; too large an index
    // yields 0.
    for (const Held& held : elements_)
        if (held.element.type == type && index-- == 0) return held.element.address;
    return 0;
}

// Must be called with mutex_ held and before a command changes anything. A command refused here
// has done nothing, so the caller has to send it again. Offline is tested first, so a pending unit
// attention survives until the library is back online.
Status SimulatedLibrary::admit(const char* command)
{
    if (!online_) return Status::failed(Fault::offline, std::string(command) + ": the library is offline");
    if (unitAttention_) {
        // Reported once, as a device reports a pending unit attention to
        // the next command and then carries out the ones after it.
        unitAttention_ = false;
        return Status::failed(Fault::unitAttention, std::string(command) + ": the library's elements changed");
    }
    return Status::ok();
}

Status SimulatedLibrary::readElementMap(ElementMap& map)
{
    std::lock_guard lock(mutex_);
    if (Status status = admit("read element status"); !status) return status;
    // The changer's order: by element type, then address.
    map.elements.clear();
    // elements_ is kept in construction order, drives first, so one pass per type is needed to put
    // transports first and drives last.
    for (ElementType type : {ElementType::transport, ElementType::storage, ElementType::port, ElementType::drive})
        for (const Held& held : elements_)
            if (held.element.type == type) map.elements.push_back(held.element);
    return Status::ok();
}

Status SimulatedLibrary::rescan()
{
    std::lock_guard lock(mutex_);
    // There is nothing to scan, as elements_ is already the true state, but the command still
    // fails when offline and still uses up a pending unit attention.
    return admit("initialize element status");
}

// Every check comes before the first change, so a refused move leaves all elements as they were.
Status SimulatedLibrary::moveMedium(std::uint16_t source, std::uint16_t destination)
{
    std::lock_guard lock(mutex_);
    if (Status status = admit("move medium"); !status) return status;
    Held* from = find(source);
    Held* to = find(destination);
    if (!from || !to || from->element.type == ElementType::transport || to->element.type == ElementType::transport)
        return Status::failed(Fault::noSuchElement,
                              "move medium: no element " + std::to_string(from ? destination : source));
    if (from->element.disabled || to->element.disabled)
        return Status::failed(Fault::rejected, "move medium: element disabled");
    if (!from->element.full)
        return Status::failed(Fault::sourceEmpty, "move medium: element " + std::to_string(source) + " is empty");
    // A move onto itself is exempt, because its destination is full with the very medium being
    // moved.
    if (to->element.full && source != destination)
        return Status::failed(Fault::destinationFull,
                              "move medium: element " + std::to_string(destination) + " is full");
    // A threaded medium has to be released with unloadDrive before the picker can take it.
    if (from->threaded)
        return Status::failed(Fault::rejected,
                              "move medium: the medium in drive " + std::to_string(source) + " is loaded");
    // Must return before the copying below: from and to are then the same element, and clearing
    // the source would wipe the medium.
    if (source == destination) return Status::ok();
    // The whole element is copied so that the barcode and source travel with the medium; type and
    // address belong to the place and are set back to the destination's. A medium going from slot
    // 14 to drive 10 and on to port 13 still has 14 as its source.
    Element moved = from->element;
    // The source element field names the last slot the medium left.
    if (from->element.type == ElementType::storage) moved.source = source;
    moved.type = to->element.type;
    moved.address = to->element.address;
    to->element = moved;
    // A drive threads a medium on arrival, so driveReady succeeds after a move without loadDrive.
    to->threaded = to->element.type == ElementType::drive;
    from->element.full = false;
    from->element.barcode.clear();
    from->element.source.reset();
    from->threaded = false;
    return Status::ok();
}

Status SimulatedLibrary::loadDrive(std::uint16_t drive)
{
    std::lock_guard lock(mutex_);
    if (Status status = admit("load"); !status) return status;
    Held* held = find(drive);
    if (!held || held->element.type != ElementType::drive)
        return Status::failed(Fault::noSuchElement, "load: no drive " + std::to_string(drive));
    if (!held->element.full)
        return Status::failed(Fault::notReady, "load: drive " + std::to_string(drive) + " is empty");
    held->threaded = true;
    return Status::ok();
}

Status SimulatedLibrary::unloadDrive(std::uint16_t drive)
{
    std::lock_guard lock(mutex_);
    if (Status status = admit("unload"); !status) return status;
    Held* held = find(drive);
    if (!held || held->element.type != ElementType::drive)
        return Status::failed(Fault::noSuchElement, "unload: no drive " + std::to_string(drive));
    if (!held->element.full)
        return Status::failed(Fault::notReady, "unload: drive " + std::to_string(drive) + " is empty");
    // The medium stays in the drive, still full and with its barcode, until it is moved out;
    // loadDrive can thread it again.
    held->threaded = false;
    return Status::ok();
}

Status SimulatedLibrary::driveReady(std::uint16_t drive)
{
    std::lock_guard lock(mutex_);
    if (Status status = admit("test unit ready"); !status) return status;
    Held* held = find(drive);
    if (!held || held->element.type != ElementType::drive)
        return Status::failed(Fault::noSuchElement, "test unit ready: no drive " + std::to_string(drive));
    // Full alone is not enough: after unloadDrive the medium is present but the drive is not
    // ready.
    if (!held->element.full || !held->threaded)
        return Status::failed(Fault::notReady,
                              "test unit ready: drive " + std::to_string(drive) + " has no medium loaded");
    return Status::ok();
}

// Works offline as well. Returns false and changes nothing when the address is unknown, already
// full or a transport.
bool SimulatedLibrary::place(std::uint16_t address, const std::string& barcode)
{
    std::lock_guard lock(mutex_);
    Held* held = find(address);
    if (!held || held->element.full || held->element.type == ElementType::transport) return false;
    held->element.full = true;
    held->element.barcode = barcode;
    // A medium put in by hand has left no slot, so it starts without a source.
    held->element.source.reset();
    held->threaded = held->element.type == ElementType::drive;
    unitAttention_ = true;
    return true;
}

// Unlike moveMedium, this also removes a medium that is threaded in a drive.
bool SimulatedLibrary::take(std::uint16_t address)
{
    std::lock_guard lock(mutex_);
    Held* held = find(address);
    if (!held || !held->element.full) return false;
    held->element.full = false;
    held->element.barcode.clear();
    held->element.source.reset();
    held->threaded = false;
    unitAttention_ = true;
    return true;
}

void SimulatedLibrary::setOnline(bool online)
{
    std::lock_guard lock(mutex_);
    online_ = online;
}

void SimulatedLibrary::setDisabled(std::uint16_t address, bool disabled)
{
    std::lock_guard lock(mutex_);
    // An unknown address is ignored. The flag stops moves to and from the element, but not place
    // or take.
    if (Held* held = find(address)) held->element.disabled = disabled;
}

void SimulatedLibrary::raiseUnitAttention()
{
    std::lock_guard lock(mutex_);
    // A flag, not a count: raised several times before the next command, it still fails only one.
    unitAttention_ = true;
}

} // namespace rsmsim::physical
