/*
 * Turns library operations into SCSI commands, runs them on the changer or a drive, and reduces
 * what comes back to a Status. The public methods take mutex_ and hold it while a command runs,
 * and the private helpers rely on their caller holding it. Reading the element map also records
 * the picker's address in transport_, which moveMedium needs and fetches for itself when it is not
 * yet known. Results pass through statusOf, so transport failures, SCSI status and sense data end
 * up as the same set of faults.
 */
#include "scsi_library.h"

namespace rsmsim::physical::scsi {

// The outcome is settled first, because status and sense mean something only once the device has
// answered. An unreachable device gives offline even though its status field still holds the
// default 0, which equals kStatusGood.
Status statusOf(const CommandResult& result, const char* what)
{
    using Outcome = CommandResult::Outcome;
    switch (result.outcome) {
    case Outcome::timedOut:
        return Status::failed(Fault::timedOut, std::string(what) + ": " + result.error);
    case Outcome::unreachable:
        return Status::failed(Fault::offline, std::string(what) + ": " + result.error);
    case Outcome::completed:
        break;
    }
    switch (result.status) {
    case kStatusGood:
        return Status::ok();
    case kStatusCheckCondition: {
        std::optional<Sense> sense = parseSense(result.sense);
        if (!sense) return Status::failed(Fault::rejected, std::string(what) + ": check condition without sense data");
        Fault fault = classify(*sense);
        // Sense that classifies as no fault counts as success, although the device raised a check
        // condition.
        if (fault == Fault::none) return Status::ok();
        return Status::failed(fault, std::string(what) + ": " + describe(*sense));
    }
    case kStatusBusy:
    case kStatusTaskSetFull:
        return Status::failed(Fault::notReady, std::string(what) + ": device busy");
    default:
        return Status::failed(Fault::rejected, std::string(what) + ": status " + std::to_string(result.status));
    }
}

ScsiLibrary::ScsiLibrary(std::unique_ptr<ScsiDevice> changer,
                         std::map<std::uint16_t, std::unique_ptr<ScsiDevice>> drives)
    : changer_(std::move(changer)), drives_(std::move(drives))
{
}

Status ScsiLibrary::readElementMap(ElementMap& map)
{
    std::lock_guard lock(mutex_);
    // mutex_ is not recursive, so methods that already hold it call the Locked variant instead of
    // this one.
    return readElementMapLocked(map);
}

namespace {

// The elements of one type.  Asked type by type: a report of all types at
// once is where changers go wrong most (pages left zeroed, lengths off).
Status readElementsOfType(ScsiDevice& changer, ElementType type, std::vector<Element>& out)
{
    // Enough for a few hundred elements with their tags; a larger library
    // says how much it has, and is asked once more for all of it.
    std::uint32_t allocation = 64 * 1024;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Start 0 with count 0xffff asks for the whole address range, so no layout has to be known
        // beforehand.
        CommandResult result = changer.execute(readElementStatus(type, 0, 0xffff, true, allocation), Direction::in, {},
                                               allocation, Repeatable::yes);
        if (Status status = statusOf(result, "read element status"); !status) return status;
        ElementStatusReport report;
        std::string error;
        if (!parseElementStatus(result.data, report, error))
            return Status::failed(Fault::rejected, "read element status: " + error);
        // A second request is made only if a larger buffer would help and its size fits the
        // command's 24-bit allocation length. With reportBytes 100000, requiredAllocation() is
        // 100008, above the first 65536, so the loop runs again with 100008.
        if (report.truncated && report.requiredAllocation() > allocation && report.requiredAllocation() <= 0xffffff &&
            attempt == 0) {
            allocation = report.requiredAllocation();
            continue;
        }
        // A changer may answer with other types too; without this filter those elements would be
        // added again by the passes for their own types.
        for (Element& element : report.elements)
            if (element.type == type) out.push_back(std::move(element));
        return Status::ok();
    }
    return Status::failed(Fault::rejected, "read element status: the report grew while it was read");
}

} // namespace

Status ScsiLibrary::readElementMapLocked(ElementMap& map)
{
    std::vector<Element> elements;
    for (ElementType type : {ElementType::transport, ElementType::storage, ElementType::port, ElementType::drive})
        if (Status status = readElementsOfType(*changer_, type, elements); !status) return status;
    // Nothing is stored until all four types have been read, so a failure part-way leaves both the
    // caller's map and transport_ as they were.
    map.elements = std::move(elements);
    transport_.reset();
    for (const Element& element : map.elements)
        if (element.type == ElementType::transport) {
            // With several transports, the first one reported is used for moves.
            transport_ = element.address;
            break;
        }
    return Status::ok();
}

Status ScsiLibrary::rescan()
{
    std::lock_guard lock(mutex_);
    return statusOf(changer_->execute(initializeElementStatus(), Direction::none, {}, 0, Repeatable::yes),
                    "initialize element status");
}

Status ScsiLibrary::moveMedium(std::uint16_t source, std::uint16_t destination)
{
    std::lock_guard lock(mutex_);
    // The map read here is dropped; it is wanted only for setting transport_. Later moves reuse
    // the address until the next successful map read replaces it.
    if (!transport_) {
        ElementMap map;
        if (Status status = readElementMapLocked(map); !status) return status;
        if (!transport_) return Status::failed(Fault::noSuchElement, "move medium: the changer reports no picker");
    }
    // The scsi:: qualifier is required, since the member function of the same name hides the
    // command builder.
    return statusOf(
        changer_->execute(scsi::moveMedium(*transport_, source, destination), Direction::none, {}, 0, Repeatable::no),
        "move medium");
}

Status ScsiLibrary::driveCommand(std::uint16_t drive, const Cdb& cdb, const char* what)
{
    auto found = drives_.find(drive);
    // A drive listed with a null device is treated like one that is not listed.
    if (found == drives_.end() || !found->second)
        return Status::failed(Fault::noSuchElement,
                              std::string(what) + ": drive " + std::to_string(drive) + " has no device");
    // Load, unload and test unit ready may be repeated after a lost connection, because a second
    // run leaves the drive in the state the first one asked for.
    return statusOf(found->second->execute(cdb, Direction::none, {}, 0, Repeatable::yes), what);
}

Status ScsiLibrary::loadDrive(std::uint16_t drive)
{
    std::lock_guard lock(mutex_);
    // The immediate flag is off, so the answer comes when the load has finished rather than when
    // it has started.
    return driveCommand(drive, loadUnload(true, false), "load");
}

Status ScsiLibrary::unloadDrive(std::uint16_t drive)
{
    std::lock_guard lock(mutex_);
    return driveCommand(drive, loadUnload(false, false), "unload");
}

Status ScsiLibrary::driveReady(std::uint16_t drive)
{
    std::lock_guard lock(mutex_);
    return driveCommand(drive, testUnitReady(), "test unit ready");
}

// The library keeps ownership of the device, so the pointer must not outlive it. The lock covers
// only the lookup, not commands the caller then runs on the device.
ScsiDevice* ScsiLibrary::driveDevice(std::uint16_t drive)
{
    std::lock_guard lock(mutex_);
    auto found = drives_.find(drive);
    return found == drives_.end() ? nullptr : found->second.get();
}

} // namespace rsmsim::physical::scsi
