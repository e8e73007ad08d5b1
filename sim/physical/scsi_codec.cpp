/*
 * Translates between typed values and the big-endian bytes of SCSI commands and replies, without
 * talking to a device. One group of functions builds command blocks; the parse functions read
 * element status, element addresses and sense data, checking lengths before they read a field.
 * Parsed sense data then goes through one ordered rule table, which classify uses for the Fault
 * and describe for the log text. No state is kept between calls, so a report that came back cut
 * short is started again from its first byte.
 */
#include "scsi_codec.h"

#include <algorithm>
#include <cstdio>

namespace rsmsim::physical::scsi {

namespace {

// High byte first: 0x0102 is stored as 01 02.
void put16(Cdb& cdb, std::size_t at, std::uint16_t value)
{
    cdb.bytes[at] = static_cast<std::uint8_t>(value >> 8);
    cdb.bytes[at + 1] = static_cast<std::uint8_t>(value);
}

// The field has room for 24 bits and higher ones are lost, so value has to be at most 0xffffff.
void put24(Cdb& cdb, std::size_t at, std::uint32_t value)
{
    cdb.bytes[at] = static_cast<std::uint8_t>(value >> 16);
    cdb.bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
    cdb.bytes[at + 2] = static_cast<std::uint8_t>(value);
}

Cdb opcode(std::uint8_t code, std::uint8_t length)
{
    Cdb cdb;
    cdb.bytes[0] = code;
    cdb.length = length;
    return cdb;
}

// Does not check the range: the caller makes sure that at and the byte after it lie within data.
std::uint16_t get16(std::span<const std::uint8_t> data, std::size_t at)
{
    return static_cast<std::uint16_t>(data[at] << 8 | data[at + 1]);
}

std::uint32_t get24(std::span<const std::uint8_t> data, std::size_t at)
{
    return static_cast<std::uint32_t>(data[at]) << 16 | static_cast<std::uint32_t>(data[at + 1]) << 8 | data[at + 2];
}

// A volume tag's identifier: 32 bytes, blank-padded on the right.
std::string volumeIdentifier(std::span<const std::uint8_t> tag)
{
    // Trailing zero bytes are trimmed like blanks. A tag of eight characters and 24 blanks gives
    // eight characters; a wholly blank one gives an empty text, the same as a medium without a
    // label. The tag must hold at least 32 bytes.
    std::size_t end = 32;
    while (end > 0 && (tag[end - 1] == ' ' || tag[end - 1] == 0))
        --end;
    std::string text;
    for (std::size_t i = 0; i < end; ++i) {
        std::uint8_t c = tag[i];
        // A label is printable ASCII; anything else would reach logs and
        // the database as it came.
        text.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?');
    }
    return text;
}

constexpr std::size_t kReportHeader = 8;
constexpr std::size_t kPageHeader = 8;
// Reaches through byte 11, the end of the source address, which is the last fixed field read.
constexpr std::size_t kDescriptorFixedPart = 12;
// The 32 identifier bytes and four more that are not read here.
constexpr std::size_t kVolumeTag = 36;

} // namespace

Cdb testUnitReady() { return opcode(kTestUnitReady, 6); }

Cdb initializeElementStatus() { return opcode(kInitializeElementStatus, 6); }

Cdb readElementStatus(std::optional<ElementType> type, std::uint16_t start, std::uint16_t count, bool volumeTags,
                      std::uint32_t allocationLength)
{
    Cdb cdb = opcode(kReadElementStatus, 12);
    // The type shares its byte with the volume tag flag: drives with tags give 0x14. Without a
    // type the low bits stay zero, which asks for elements of all types.
    cdb.bytes[1] = static_cast<std::uint8_t>((volumeTags ? 0x10 : 0) | (type ? static_cast<std::uint8_t>(*type) : 0));
    put16(cdb, 2, start);
    put16(cdb, 4, count);
    // Without the limit, 0x1000000 would lose its top bits in put24 and ask for zero bytes.
    put24(cdb, 7, allocationLength > 0xffffff ? 0xffffff : allocationLength);
    return cdb;
}

Cdb moveMedium(std::uint16_t transport, std::uint16_t source, std::uint16_t destination)
{
    Cdb cdb = opcode(kMoveMedium, 12);
    put16(cdb, 2, transport);
    put16(cdb, 4, source);
    put16(cdb, 6, destination);
    return cdb;
}

Cdb modeSenseElementAddresses(std::uint8_t allocationLength)
{
    Cdb cdb = opcode(kModeSense6, 6);
    cdb.bytes[1] = 0x08; // DBD: no block descriptors
    cdb.bytes[2] = kElementAddressAssignmentPage;
    cdb.bytes[4] = allocationLength;
    return cdb;
}

// With immediate set, the drive may answer before the medium has finished moving, so its readiness
// has to be asked for separately.
Cdb loadUnload(bool load, bool immediate)
{
    Cdb cdb = opcode(kLoadUnload, 6);
    cdb.bytes[1] = immediate ? 0x01 : 0x00;
    cdb.bytes[4] = load ? 0x01 : 0x00;
    return cdb;
}

Cdb rewind() { return opcode(kRewind, 6); }

// The fixed-block bit is not set, so length counts the bytes of one block, not a number of blocks.
Cdb write6(std::uint32_t length)
{
    Cdb cdb = opcode(kWrite6, 6);
    put24(cdb, 2, length);
    return cdb;
}

Cdb read6(std::uint32_t length)
{
    Cdb cdb = opcode(kRead6, 6);
    cdb.bytes[1] = 0x02; // SILI: a shorter block is no error
    put24(cdb, 2, length);
    return cdb;
}

// Returns false for data that contradicts itself or lacks a header. Data that merely ends early
// returns true with truncated set and the elements read so far, and reportBytes tells how much the
// changer has in all. After false, report may still hold elements of earlier pages.
bool parseElementStatus(std::span<const std::uint8_t> data, ElementStatusReport& report, std::string& error)
{
    report = {};
    if (data.size() < kReportHeader) {
        error = "element status data shorter than its header (" + std::to_string(data.size()) + " bytes)";
        return false;
    }
    report.firstAddress = get16(data, 0);
    report.elementsAvailable = get16(data, 2);
    report.reportBytes = get24(data, 5);
    // The byte count excludes this header: a count of 200 ends at 208. If only 128 bytes came, the
    // walk stops at 128 and the report is marked truncated; bytes beyond the announced end are
    // ignored.
    std::size_t end = kReportHeader + report.reportBytes;
    if (end > data.size()) {
        report.truncated = true;
        end = data.size();
    }
    std::size_t at = kReportHeader;
    while (at + kPageHeader <= end) {
        std::uint8_t typeCode = data[at] & 0x0f;
        bool primaryTag = (data[at + 1] & 0x80) != 0;
        bool alternateTag = (data[at + 1] & 0x40) != 0;
        std::size_t descriptorLength = get16(data, at + 2);
        std::size_t pageBytes = get24(data, at + 5);
        // These four codes are the values of ElementType, which the cast further down depends on.
        if (typeCode < 1 || typeCode > 4) {
            error = "element status page of unknown element type " + std::to_string(typeCode);
            return false;
        }
        // A page with primary tags needs 12 + 36 = 48 bytes for each descriptor, and 84 with both
        // tags. The check also keeps the length above zero, so that the loop below always moves
        // forward.
        std::size_t needed = kDescriptorFixedPart + (primaryTag ? kVolumeTag : 0) + (alternateTag ? kVolumeTag : 0);
        if (descriptorLength < needed) {
            error = "element descriptor of " + std::to_string(descriptorLength) + " bytes, shorter than the " +
                    std::to_string(needed) + " its page announces";
            return false;
        }
        at += kPageHeader;
        std::size_t pageEnd = at + pageBytes;
        if (pageEnd > end) {
            report.truncated = true;
            pageEnd = end;
        }
        // A descriptor counts when every field read from it is there: some
        // changers cut the last descriptor of a page short of its trailing
        // bytes, and a report cut by the allocation length ends anywhere.
        const std::size_t used = kDescriptorFixedPart + (primaryTag ? 32 : 0);
        // With primary tags 44 bytes are used. In a 100-byte page of 52-byte descriptors the
        // second starts at 52 and its used part ends at 96, so it counts although it is cut at
        // 100. In a 90-byte page it would not count, and the report would be marked truncated.
        for (; at + used <= pageEnd; at += descriptorLength) {
            auto d = data.subspan(at, used);
            Element element;
            element.type = static_cast<ElementType>(typeCode);
            element.address = get16(d, 0);
            element.full = (d[2] & 0x01) != 0;
            element.disabled = (d[2] & 0x04) != 0;                 // Except
            if ((d[9] & 0x80) != 0) element.source = get16(d, 10); // SValid
            // The tag of an element that is not full is ignored, so its bar code stays empty.
            if (element.full && primaryTag) element.barcode = volumeIdentifier(d.subspan(kDescriptorFixedPart));
            report.elements.push_back(std::move(element));
            if (at + descriptorLength > pageEnd) {
                at = pageEnd;
                break;
            }
        }
        // A partial descriptor at the end of the data: the rest comes with
        // a larger allocation.
        if (at < pageEnd) report.truncated = true;
        at = pageEnd;
    }
    // Fewer than eight bytes remain here, too few for another page header.
    if (at < end) report.truncated = true;
    return true;
}

bool parseElementAddresses(std::span<const std::uint8_t> data, ElementAddresses& addresses, std::string& error)
{
    // Mode parameter header (6): mode data length, medium type, device
    // specific, block descriptor length; then the page.
    if (data.size() < 4) {
        error = "mode sense data shorter than its header";
        return false;
    }
    // The command asks for no block descriptors, but any that come are skipped: with 8 in data[3]
    // the page starts at 12, and 32 bytes are needed in all.
    std::size_t at = 4 + data[3];
    // The page takes 20 bytes: two of header and the 0x12 that its length byte must announce at
    // least.
    if (at + 20 > data.size()) {
        error = "mode sense data ends before the element address assignment page";
        return false;
    }
    auto page = data.subspan(at);
    // The two top bits of the first byte are flags, not part of the page code.
    if ((page[0] & 0x3f) != kElementAddressAssignmentPage || page[1] < 0x12) {
        error = "mode sense data holds page " + std::to_string(page[0] & 0x3f) + ", not element address assignment";
        return false;
    }
    // Each pair is the first address of a type and the number of its elements.
    addresses.transport = {get16(page, 2), get16(page, 4)};
    addresses.storage = {get16(page, 6), get16(page, 8)};
    addresses.port = {get16(page, 10), get16(page, 12)};
    addresses.drive = {get16(page, 14), get16(page, 16)};
    return true;
}

// Reads both sense layouts into one structure. Empty data, data too short for the sense key and
// unknown response codes give no value, which differs from a parsed sense that reports no error.
std::optional<Sense> parseSense(std::span<const std::uint8_t> data)
{
    if (data.empty()) return std::nullopt;
    Sense sense;
    // The top bit is a flag, in the fixed format the one that marks the information field as
    // valid.
    sense.responseCode = data[0] & 0x7f;
    switch (sense.responseCode) {
    case 0x70:
    case 0x71: {
        if (data.size() < 3) return std::nullopt;
        sense.deferred = sense.responseCode == 0x71;
        sense.key = data[2] & 0x0f;
        sense.filemark = (data[2] & 0x80) != 0;
        sense.endOfMedium = (data[2] & 0x40) != 0;
        sense.incorrectLength = (data[2] & 0x20) != 0;
        // The four bytes are read as a signed number: FF FF FF FE becomes -2.
        if ((data[0] & 0x80) != 0 && data.size() >= 7)
            sense.information = static_cast<std::int32_t>(static_cast<std::uint32_t>(data[3]) << 24 |
                                                          static_cast<std::uint32_t>(data[4]) << 16 |
                                                          static_cast<std::uint32_t>(data[5]) << 8 | data[6]);
        // ASC and ASCQ lie beyond the additional length only when the
        // device sent them.
        std::size_t length = data.size() >= 8 ? std::min<std::size_t>(data.size(), 8u + data[7]) : data.size();
        // An additional length of 4 ends the sense data at byte 12, so bytes 12 and 13 are not
        // taken as codes even if the buffer goes on; with 10 it ends at 18 and they are.
        if (length >= 14) {
            sense.asc = data[12];
            sense.ascq = data[13];
        }
        return sense;
    }
    case 0x72:
    case 0x73:
        if (data.size() < 4) return std::nullopt;
        sense.deferred = sense.responseCode == 0x73;
        sense.key = data[1] & 0x0f;
        sense.asc = data[2];
        sense.ascq = data[3];
        if (data.size() >= 8) {
            // Descriptors: the information descriptor (00h) and the stream
            // commands descriptor (04h) carry what the fixed format has in
            // place.
            std::size_t end = std::min<std::size_t>(data.size(), 8u + data[7]);
            for (std::size_t at = 8; at + 2 <= end;) {
                std::uint8_t type = data[at];
                std::size_t length = data[at + 1];
                // A descriptor that runs past the end is not read, and the walk stops there with
                // what was found before it.
                if (at + 2 + length > end) break;
                // The information field is eight bytes wide, and its low four are used, as in the
                // fixed format. The required length of 10 makes at + 11 the last byte of the
                // descriptor.
                if (type == 0x00 && length >= 0x0a && (data[at + 2] & 0x80) != 0)
                    sense.information =
                        static_cast<std::int32_t>(static_cast<std::uint32_t>(data[at + 8]) << 24 |
                                                  static_cast<std::uint32_t>(data[at + 9]) << 16 |
                                                  static_cast<std::uint32_t>(data[at + 10]) << 8 | data[at + 11]);
                if (type == 0x04 && length >= 2) {
                    sense.filemark = (data[at + 3] & 0x80) != 0;
                    sense.endOfMedium = (data[at + 3] & 0x40) != 0;
                    sense.incorrectLength = (data[at + 3] & 0x20) != 0;
                }
                // The length excludes the two bytes of type and length, so even an empty
                // descriptor moves the walk on.
                at += 2 + length;
            }
        }
        return sense;
    default:
        return std::nullopt;
    }
}

// The first matching row wins, so rows with exact codes have to stand above the general row of the
// same key. The last row takes any key without a row of its own, such as BLANK CHECK, and must
// stay last.
std::span<const SenseRule> senseTable()
{
    static constexpr SenseRule rules[] = {
        {kNoSense, {}, {}, Fault::none, "no sense"},
        {kRecoveredError, {}, {}, Fault::none, "recovered error"},
        {kNotReady, 0x04, 0x01, Fault::notReady, "becoming ready"},
        {kNotReady, 0x3a, {}, Fault::notReady, "medium not present"},
        {kNotReady, 0x04, {}, Fault::notReady, "not ready"},
        {kNotReady, {}, {}, Fault::notReady, "not ready"},
        {kMediumError, {}, {}, Fault::mediumError, "medium error"},
        {kHardwareError, {}, {}, Fault::hardwareError, "hardware error"},
        {kIllegalRequest, 0x3b, 0x0d, Fault::destinationFull, "medium destination element full"},
        {kIllegalRequest, 0x3b, 0x0e, Fault::sourceEmpty, "medium source element empty"},
        {kIllegalRequest, 0x3a, {}, Fault::sourceEmpty, "medium not present"},
        {kIllegalRequest, 0x21, 0x01, Fault::noSuchElement, "invalid element address"},
        {kIllegalRequest, 0x53, 0x02, Fault::rejected, "medium removal prevented"},
        {kIllegalRequest, {}, {}, Fault::rejected, "illegal request"},
        {kUnitAttention, 0x28, {}, Fault::unitAttention, "not ready to ready change, medium may have changed"},
        {kUnitAttention, 0x29, {}, Fault::unitAttention, "power on, reset or bus device reset"},
        {kUnitAttention, {}, {}, Fault::unitAttention, "unit attention"},
        {kDataProtect, {}, {}, Fault::rejected, "data protect"},
        {kAbortedCommand, {}, {}, Fault::hardwareError, "aborted command"},
        {0xff, {}, {}, Fault::rejected, "any other sense key"},
    };
    return rules;
}

namespace {

// An unset code in a rule matches any value. NOT READY with 04/02 fails the 04/01 row on its
// second code and the 3A row on its first, then matches the row for 04 alone. The reference stays
// valid because the table is static.
const SenseRule& ruleFor(const Sense& sense)
{
    auto table = senseTable();
    for (const SenseRule& rule : table) {
        if (rule.key != sense.key && rule.key != 0xff) continue;
        if (rule.asc && *rule.asc != sense.asc) continue;
        if (rule.ascq && *rule.ascq != sense.ascq) continue;
        return rule;
    }
    return table.back();
}

} // namespace

// No sense and recovered error both give Fault::none, so a command that ended with either counts
// as a success.
Fault classify(const Sense& sense) { return ruleFor(sense).fault; }

std::string describe(const Sense& sense)
{
    static constexpr const char* keys[16] = {"NO SENSE",       "RECOVERED ERROR", "NOT READY",      "MEDIUM ERROR",
                                             "HARDWARE ERROR", "ILLEGAL REQUEST", "UNIT ATTENTION", "DATA PROTECT",
                                             "BLANK CHECK",    "VENDOR SPECIFIC", "COPY ABORTED",   "ABORTED COMMAND",
                                             "RESERVED",       "VOLUME OVERFLOW", "MISCOMPARE",     "COMPLETED"};
    char text[32];
    std::snprintf(text, sizeof text, " %02X/%02X", sense.asc, sense.ascq);
    // The mask keeps the index within the 16 names. A full destination reads: ILLEGAL REQUEST
    // 3B/0D (medium destination element full).
    return std::string(keys[sense.key & 0x0f]) + text + " (" + ruleFor(sense).meaning + ")";
}

} // namespace rsmsim::physical::scsi
