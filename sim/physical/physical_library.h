// The narrow interface between the world's model and a library's hardware:
// the element map (what sits where), moves of a medium between elements,
// and the drives' load, unload and readiness.  The model never sees a
// command or a transport; it sees elements by address and a Fault it maps
// to the result it answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rsmsim::physical {

enum class ElementType : std::uint8_t {
    transport = 1, // the picker
    storage = 2,   // a slot
    port = 3,      // an import/export port
    drive = 4,     // a data transfer element
};

const char* elementTypeName(ElementType type);

// One element as the changer reports it.
struct Element {
    ElementType type = ElementType::storage;
    std::uint16_t address = 0;
    bool full = false;
    // The bar code of the medium it holds, blank-trimmed; empty when the
    // element is empty or the medium has no readable label.
    std::string barcode;
    // For a full element: the element the medium came from, when the
    // changer knows it (a drive's source slot).
    std::optional<std::uint16_t> source;
    // The changer reports the element as not usable (an access bit off or
    // an exception condition).
    bool disabled = false;

    bool operator==(const Element&) const = default;
};

struct ElementMap {
    std::vector<Element> elements; // in the changer's order: by type, then address

    const Element* find(std::uint16_t address) const;
    // The element that holds the medium with this bar code, if any.
    const Element* findBarcode(const std::string& barcode) const;
    std::vector<const Element*> ofType(ElementType type) const;
};

// What went wrong, in the terms the model answers in.
enum class Fault : std::uint8_t {
    none,
    sourceEmpty,     // no medium at the source element
    destinationFull, // the destination already holds a medium (a drive: busy)
    noSuchElement,   // an address the library does not have
    offline,         // the library cannot be reached
    notReady,        // the device is becoming ready, or has no medium
    timedOut,        // the command did not complete in time
    unitAttention,   // the library changed under us: read the element map again
    mediumError,     // the medium cannot be read or written
    hardwareError,   // the device failed
    rejected,        // any other refusal of the command
};

const char* faultName(Fault fault);

// The outcome of one operation: success, or a fault with a text for the
// operator's log (the command and what the device answered).
struct Status {
    Fault fault = Fault::none;
    std::string detail;

    static Status ok() { return {}; }
    static Status failed(Fault fault, std::string detail) { return {fault, std::move(detail)}; }
    explicit operator bool() const { return fault == Fault::none; }
};

class PhysicalLibrary {
  public:
    virtual ~PhysicalLibrary() = default;

    // The whole element map, bar codes included.
    virtual Status readElementMap(ElementMap& map) = 0;
    // Makes the changer scan its elements again (after a door was opened);
    // the next readElementMap reports what it found.
    virtual Status rescan() = 0;
    // Moves the medium at source to destination, both element addresses.
    virtual Status moveMedium(std::uint16_t source, std::uint16_t destination) = 0;
    // Threads (load) or unthreads and ejects (unload) the medium in a drive,
    // named by its element address; a drive must be unloaded before the
    // changer can take its medium out.
    virtual Status loadDrive(std::uint16_t drive) = 0;
    virtual Status unloadDrive(std::uint16_t drive) = 0;
    // Whether the drive is ready for reading and writing: ok, or the fault
    // that says why not (notReady while it loads or when it is empty).
    virtual Status driveReady(std::uint16_t drive) = 0;
};

} // namespace rsmsim::physical
