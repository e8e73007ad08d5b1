// The SCSI commands a changer and its tape drives are driven with, and the
// answers they give: command blocks built here, element status and sense
// data parsed here, and the sense → Fault table.  Nothing else in the
// library builds or reads a command's bytes.  Every parser takes the bytes
// a device sent as they came, and reads no byte past them.
#pragma once

#include "physical_library.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rsmsim::physical::scsi {

// A command descriptor block.
struct Cdb {
    std::array<std::uint8_t, 16> bytes{};
    std::uint8_t length = 0;

    std::span<const std::uint8_t> view() const { return {bytes.data(), length}; }
};

enum class Direction : std::uint8_t { none, in, out };

// Operation codes.
inline constexpr std::uint8_t kTestUnitReady = 0x00;
inline constexpr std::uint8_t kRewind = 0x01;
inline constexpr std::uint8_t kInitializeElementStatus = 0x07;
inline constexpr std::uint8_t kRead6 = 0x08;
inline constexpr std::uint8_t kWrite6 = 0x0a;
inline constexpr std::uint8_t kModeSense6 = 0x1a;
inline constexpr std::uint8_t kLoadUnload = 0x1b;
inline constexpr std::uint8_t kMoveMedium = 0xa5;
inline constexpr std::uint8_t kReadElementStatus = 0xb8;

// The mode page that gives each element type's first address and count.
inline constexpr std::uint8_t kElementAddressAssignmentPage = 0x1d;

// Changer and drive alike.
Cdb testUnitReady();
// Changer.
Cdb initializeElementStatus();
// Every element from start on (count of them) of one type, or of all types
// (type empty), with primary volume tags when volumeTags.
Cdb readElementStatus(std::optional<ElementType> type, std::uint16_t start, std::uint16_t count, bool volumeTags,
                      std::uint32_t allocationLength);
Cdb moveMedium(std::uint16_t transport, std::uint16_t source, std::uint16_t destination);
Cdb modeSenseElementAddresses(std::uint8_t allocationLength);
// Tape drive.
Cdb loadUnload(bool load, bool immediate);
Cdb rewind();
// One variable-length block of length bytes.
Cdb write6(std::uint32_t length);
Cdb read6(std::uint32_t length);

// READ ELEMENT STATUS data.
struct ElementStatusReport {
    std::uint16_t firstAddress = 0;
    std::uint16_t elementsAvailable = 0;
    // The byte count of the whole report as the device has it (the header
    // not included): more than it sent when the allocation was too small.
    std::uint32_t reportBytes = 0;
    std::vector<Element> elements;
    // The data ended before the report did: ask again with
    // requiredAllocation() bytes.
    bool truncated = false;

    std::uint32_t requiredAllocation() const { return reportBytes + 8; }
};

// Parses element status data; false with error saying what is malformed
// (a page or descriptor that claims more than is there stops the parse
// and sets truncated; a descriptor shorter than its fixed part is an
// error).
bool parseElementStatus(std::span<const std::uint8_t> data, ElementStatusReport& report, std::string& error);

// The element address assignment page: each type's first address and count.
struct ElementRange {
    std::uint16_t first = 0;
    std::uint16_t count = 0;
};
struct ElementAddresses {
    ElementRange transport, storage, port, drive;
};
bool parseElementAddresses(std::span<const std::uint8_t> modeSense6Data, ElementAddresses& addresses,
                           std::string& error);

// Sense data, fixed (70h/71h) or descriptor (72h/73h) format.
struct Sense {
    std::uint8_t responseCode = 0;
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
    bool deferred = false;
    // Fixed format's stream bits (tape): filemark, end of medium, and
    // incorrect length with the information field's residue.
    bool filemark = false;
    bool endOfMedium = false;
    bool incorrectLength = false;
    std::optional<std::int32_t> information;
};

std::optional<Sense> parseSense(std::span<const std::uint8_t> data);

inline constexpr std::uint8_t kNoSense = 0x0;
inline constexpr std::uint8_t kRecoveredError = 0x1;
inline constexpr std::uint8_t kNotReady = 0x2;
inline constexpr std::uint8_t kMediumError = 0x3;
inline constexpr std::uint8_t kHardwareError = 0x4;
inline constexpr std::uint8_t kIllegalRequest = 0x5;
inline constexpr std::uint8_t kUnitAttention = 0x6;
inline constexpr std::uint8_t kDataProtect = 0x7;
inline constexpr std::uint8_t kAbortedCommand = 0xb;

// One row of the sense table: a sense key, and the ASC and ASCQ it is
// narrowed to (empty: any), the fault it means and what the device says.
struct SenseRule {
    std::uint8_t key;
    std::optional<std::uint8_t> asc;
    std::optional<std::uint8_t> ascq;
    Fault fault;
    const char* meaning;
};

// The table in the order it is searched: the first row that matches wins,
// so the narrow rows of a key come before its catch-all.
std::span<const SenseRule> senseTable();
Fault classify(const Sense& sense);

// "ILLEGAL REQUEST 3B/0D" and the table's meaning, for a log line.
std::string describe(const Sense& sense);

} // namespace rsmsim::physical::scsi
