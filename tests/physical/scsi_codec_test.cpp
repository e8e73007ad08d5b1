// The command blocks and the parsers of the SCSI codec, checked against
// byte layouts written out field by field.
#include "scsi_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace rsmsim::physical::scsi {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const Cdb& cdb) { return Bytes(cdb.view().begin(), cdb.view().end()); }

struct CdbCase {
    const char* name;
    Cdb cdb;
    Bytes expected;
};

TEST(ScsiCommands, BuildTheirFieldsInPlace)
{
    const CdbCase cases[] = {
        {"test unit ready", testUnitReady(), {0x00, 0, 0, 0, 0, 0}},
        {"initialize element status", initializeElementStatus(), {0x07, 0, 0, 0, 0, 0}},
        // VolTag (byte 1 bit 4) | element type code; start; count; allocation (24 bits).
        {"read element status, all, tags",
         readElementStatus(std::nullopt, 0x0000, 0xffff, true, 0x012345),
         {0xb8, 0x10, 0x00, 0x00, 0xff, 0xff, 0x00, 0x01, 0x23, 0x45, 0x00, 0x00}},
        {"read element status, drives from 0x0102, no tags",
         readElementStatus(ElementType::drive, 0x0102, 2, false, 1024),
         {0xb8, 0x04, 0x01, 0x02, 0x00, 0x02, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00}},
        {"read element status, allocation past 24 bits is capped",
         readElementStatus(ElementType::storage, 0, 1, true, 0x1000000),
         {0xb8, 0x12, 0x00, 0x00, 0x00, 0x01, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00}},
        // Transport, source, destination.
        {"move medium",
         moveMedium(0x0003, 0x0105, 0x0001),
         {0xa5, 0x00, 0x00, 0x03, 0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
        // DBD, page 1Dh, allocation.
        {"mode sense, element address assignment",
         modeSenseElementAddresses(0xff),
         {0x1a, 0x08, 0x1d, 0x00, 0xff, 0x00}},
        // Immed (byte 1 bit 0), Load (byte 4 bit 0).
        {"load", loadUnload(true, false), {0x1b, 0x00, 0x00, 0x00, 0x01, 0x00}},
        {"unload, immediate", loadUnload(false, true), {0x1b, 0x01, 0x00, 0x00, 0x00, 0x00}},
        {"rewind", rewind(), {0x01, 0, 0, 0, 0, 0}},
        // Variable blocks: Fixed off; transfer length in bytes 2-4.
        {"write one block", write6(0x010203), {0x0a, 0x00, 0x01, 0x02, 0x03, 0x00}},
        {"read one block, short is no error", read6(512), {0x08, 0x02, 0x00, 0x02, 0x00, 0x00}},
    };
    for (const CdbCase& c : cases)
        EXPECT_EQ(bytesOf(c.cdb), c.expected) << c.name;
}

// Element status data, written out as the changer sends it.
struct Descriptor {
    std::uint16_t address;
    std::uint8_t flags; // byte 2: Full bit 0, Except bit 2, Access bit 3
    std::optional<std::uint16_t> source;
    const char* tag = nullptr; // primary volume tag, when the page has them
};

void append16(Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void append24(Bytes& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    append16(out, static_cast<std::uint16_t>(value));
}

// One page: its header, then each descriptor: address, flags, reserved,
// ASC, ASCQ, three bytes (drive: bus and LUN), SValid and medium type,
// source address, and the 36-byte primary volume tag (identifier blank
// padded to 32 bytes, two reserved, volume sequence number) when tagged.
Bytes page(ElementType type, bool tagged, const std::vector<Descriptor>& descriptors, std::size_t padding = 0)
{
    const std::size_t length = 12 + (tagged ? 36 : 0) + padding;
    Bytes out{static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(tagged ? 0x80 : 0x00)};
    append16(out, static_cast<std::uint16_t>(length));
    out.push_back(0);
    append24(out, static_cast<std::uint32_t>(length * descriptors.size()));
    for (const Descriptor& d : descriptors) {
        append16(out, d.address);
        out.insert(out.end(), {d.flags, 0, 0, 0, 0, 0, 0});
        out.push_back(d.source ? 0x80 : 0x00);
        append16(out, d.source.value_or(0));
        if (tagged) {
            char tag[32];
            std::memset(tag, ' ', sizeof tag);
            if (d.tag) std::memcpy(tag, d.tag, std::strlen(d.tag));
            out.insert(out.end(), tag, tag + 32);
            out.insert(out.end(), {0, 0, 0, 0});
        }
        out.insert(out.end(), padding, 0);
    }
    return out;
}

Bytes report(std::uint16_t first, std::uint16_t count, const std::vector<Bytes>& pages)
{
    Bytes body;
    for (const Bytes& p : pages)
        body.insert(body.end(), p.begin(), p.end());
    Bytes out;
    append16(out, first);
    append16(out, count);
    out.push_back(0);
    append24(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The library the tests know: picker 3, port 4, slots 5-6, drives 1-2.
Bytes smallLibrary()
{
    return report(1, 6,
                  {page(ElementType::transport, false, {{3, 0x00, {}}}),
                   page(ElementType::storage, true, {{5, 0x09, {}, "RV0001L6"}, {6, 0x08, {}}}),
                   page(ElementType::port, true, {{4, 0x3c, {}}}),
                   // A drive's descriptor may carry more than the fixed
                   // part and the tag (device identifiers): it is skipped.
                   page(ElementType::drive, true, {{1, 0x01, 7, "RV0003L6"}, {2, 0x04, {}}}, 8)});
}

TEST(ElementStatus, ReadsEveryPageAndDescriptor)
{
    ElementStatusReport parsed;
    std::string error;
    Bytes data = smallLibrary();
    ASSERT_TRUE(parseElementStatus(data, parsed, error)) << error;
    EXPECT_FALSE(parsed.truncated);
    EXPECT_EQ(parsed.firstAddress, 1);
    EXPECT_EQ(parsed.elementsAvailable, 6);
    std::vector<Element> expected = {
        {ElementType::transport, 3, false, "", {}, false},   {ElementType::storage, 5, true, "RV0001L6", {}, false},
        {ElementType::storage, 6, false, "", {}, false},     {ElementType::port, 4, false, "", {}, true},
        {ElementType::drive, 1, true, "RV0003L6", 7, false}, {ElementType::drive, 2, false, "", {}, true},
    };
    EXPECT_EQ(parsed.elements, expected);
}

TEST(ElementStatus, TagsAreTrimmedAndKeptPrintable)
{
    Bytes data = report(5, 1,
                        {page(ElementType::storage, true,
                              {{5,
                                0x01,
                                {},
                                "AB\x01"
                                "C  D"}})});
    ElementStatusReport parsed;
    std::string error;
    ASSERT_TRUE(parseElementStatus(data, parsed, error)) << error;
    ASSERT_EQ(parsed.elements.size(), 1u);
    EXPECT_EQ(parsed.elements[0].barcode, "AB?C  D");
}

TEST(ElementStatus, ShortDataIsTruncatedAndSaysHowMuchToAskFor)
{
    const Bytes whole = smallLibrary();
    // Cut right after the report header, in a page header, inside a
    // descriptor's volume tag, and in the last descriptor's bytes past its
    // tag (where some changers stop): each is a partial report, never an
    // error, and holds the descriptors whose read fields are all there.
    struct Cut {
        std::size_t at;
        std::size_t elements;
    };
    const Cut cuts[] = {{8, 0}, {8 + 8 + 12 + 4, 1}, {8 + 8 + 12 + 8 + 30, 1}, {whole.size() - 8, 6}};
    for (const Cut& cut : cuts) {
        Bytes data(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut.at));
        ElementStatusReport parsed;
        std::string error;
        ASSERT_TRUE(parseElementStatus(data, parsed, error)) << "cut at " << cut.at << ": " << error;
        EXPECT_TRUE(parsed.truncated) << "cut at " << cut.at;
        EXPECT_EQ(parsed.requiredAllocation(), whole.size()) << "cut at " << cut.at;
        EXPECT_EQ(parsed.elements.size(), cut.elements) << "cut at " << cut.at;
    }
    Bytes data(whole.begin(), whole.end() - 8);
    ElementStatusReport parsed;
    std::string error;
    ASSERT_TRUE(parseElementStatus(data, parsed, error));
    EXPECT_EQ(parsed.elements.back().address, 2);
    Bytes lastTagged(whole.begin(), whole.end() - 56 - 8 - 1);
    ASSERT_TRUE(parseElementStatus(lastTagged, parsed, error));
    EXPECT_EQ(parsed.elements.back().barcode, "RV0003L6");
}

TEST(ElementStatus, MalformedDataIsAnError)
{
    struct Case {
        const char* name;
        Bytes data;
    };
    Bytes shortDescriptor = report(1, 1, {page(ElementType::storage, true, {{5, 0x01, {}, "X"}})});
    shortDescriptor[8 + 3] = 12 + 35; // tagged page, descriptor one byte short of its tag
    Bytes unknownType = report(1, 1, {page(ElementType::storage, false, {{5, 0x00, {}}})});
    unknownType[8] = 0x07;
    const Case cases[] = {
        {"shorter than the header", {0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00}},
        {"descriptor shorter than its tag", shortDescriptor},
        {"unknown element type", unknownType},
    };
    for (const Case& c : cases) {
        ElementStatusReport parsed;
        std::string error;
        EXPECT_FALSE(parseElementStatus(c.data, parsed, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(ElementAddresses, ReadsEachTypesRange)
{
    // Mode parameter header (6), then page 1Dh: length 12h, then first
    // address and count of transport, storage, port and drive elements.
    Bytes data = {0x17, 0x00, 0x00, 0x00, 0x1d, 0x12, 0x00, 0x03, 0x00, 0x01, 0x00, 0x05,
                  0x00, 0x08, 0x00, 0x04, 0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00};
    ElementAddresses addresses;
    std::string error;
    ASSERT_TRUE(parseElementAddresses(data, addresses, error)) << error;
    EXPECT_EQ(addresses.transport.first, 3);
    EXPECT_EQ(addresses.storage.first, 5);
    EXPECT_EQ(addresses.storage.count, 8);
    EXPECT_EQ(addresses.port.first, 4);
    EXPECT_EQ(addresses.drive.first, 1);
    EXPECT_EQ(addresses.drive.count, 2);

    data[4] = 0x1c; // another page
    EXPECT_FALSE(parseElementAddresses(data, addresses, error));
    data.resize(12);
    EXPECT_FALSE(parseElementAddresses(data, addresses, error));
}

struct SenseCase {
    const char* name;
    Bytes data;
    std::optional<Sense> expected;
};

Sense sense(std::uint8_t code, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq)
{
    Sense s;
    s.responseCode = code;
    s.deferred = code == 0x71 || code == 0x73;
    s.key = key;
    s.asc = asc;
    s.ascq = ascq;
    return s;
}

bool same(const Sense& a, const Sense& b)
{
    return a.responseCode == b.responseCode && a.key == b.key && a.asc == b.asc && a.ascq == b.ascq &&
           a.deferred == b.deferred && a.filemark == b.filemark && a.endOfMedium == b.endOfMedium &&
           a.incorrectLength == b.incorrectLength && a.information == b.information;
}

TEST(SenseData, ParsesFixedAndDescriptorFormats)
{
    Sense shortRead = sense(0x70, kNoSense, 0, 0);
    shortRead.incorrectLength = true;
    shortRead.information = 0x100;
    Sense fileMark = sense(0x72, kNoSense, 0x00, 0x01);
    fileMark.filemark = true;
    fileMark.information = -1;
    const SenseCase cases[] = {
        // Fixed: response code, obsolete, flags|key, information (4),
        // additional length, command specific (4), ASC, ASCQ, FRU, SKS (3).
        {"fixed, destination full",
         {0x70, 0, 0x05, 0, 0, 0, 0, 0x0a, 0, 0, 0, 0, 0x3b, 0x0d, 0, 0, 0, 0},
         sense(0x70, kIllegalRequest, 0x3b, 0x0d)},
        {"fixed, deferred unit attention",
         {0x71, 0, 0x06, 0, 0, 0, 0, 0x06, 0, 0, 0, 0, 0x29, 0x00},
         sense(0x71, kUnitAttention, 0x29, 0x00)},
        {"fixed, valid information and incorrect length",
         {0xf0, 0, 0x20, 0x00, 0x00, 0x01, 0x00, 0x0a, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         shortRead},
        // An additional length that stops before the ASC: no ASC/ASCQ,
        // though bytes follow.
        {"fixed, additional length ends before the ASC",
         {0x70, 0, 0x02, 0, 0, 0, 0, 0x04, 0, 0, 0, 0, 0x04, 0x01},
         sense(0x70, kNotReady, 0, 0)},
        {"fixed, only the key", {0x70, 0, 0x02}, sense(0x70, kNotReady, 0, 0)},
        // Descriptor: response code, key, ASC, ASCQ, reserved (3),
        // additional length; then descriptors.
        {"descriptor, source empty", {0x72, 0x05, 0x3b, 0x0e, 0, 0, 0, 0}, sense(0x72, kIllegalRequest, 0x3b, 0x0e)},
        {"descriptor, deferred", {0x73, 0x04, 0x40, 0x80, 0, 0, 0, 0}, sense(0x73, kHardwareError, 0x40, 0x80)},
        // Information descriptor (00h, length 0Ah, Valid) and stream
        // commands descriptor (04h, length 02h, Filemark).
        {"descriptor, information and stream descriptors",
         {0x72, 0x00, 0x00, 0x01, 0,    0,    0,    0x10, 0x00, 0x0a, 0x80, 0,
          0,    0,    0,    0,    0xff, 0xff, 0xff, 0xff, 0x04, 0x02, 0x00, 0x80},
         fileMark},
        // A descriptor claiming more than the additional length: skipped.
        {"descriptor, overlong descriptor",
         {0x72, 0x06, 0x28, 0x00, 0, 0, 0, 0x04, 0x00, 0x0a, 0x80, 0},
         sense(0x72, kUnitAttention, 0x28, 0x00)},
        {"descriptor, shorter than its header", {0x72, 0x05, 0x3b}, std::nullopt},
        {"empty", {}, std::nullopt},
        {"unknown response code", {0x7f, 0, 0x05, 0, 0, 0, 0, 0x0a, 0, 0, 0, 0, 0x3b, 0x0d}, std::nullopt},
    };
    for (const SenseCase& c : cases) {
        std::optional<Sense> parsed = parseSense(c.data);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.name;
        if (parsed) {
            EXPECT_TRUE(same(*parsed, *c.expected)) << c.name << ": " << describe(*parsed);
        }
    }
}

TEST(SenseTable, ClassifiesWhatChangersAndDrivesAnswer)
{
    struct Case {
        std::uint8_t key, asc, ascq;
        Fault fault;
    };
    const Case cases[] = {
        {kNoSense, 0x00, 0x00, Fault::none},
        {kRecoveredError, 0x17, 0x01, Fault::none},
        {kNotReady, 0x04, 0x01, Fault::notReady},
        {kNotReady, 0x3a, 0x00, Fault::notReady},
        {kNotReady, 0x04, 0x03, Fault::notReady},
        {kMediumError, 0x11, 0x00, Fault::mediumError},
        {kHardwareError, 0x40, 0x80, Fault::hardwareError},
        {kIllegalRequest, 0x3b, 0x0d, Fault::destinationFull},
        {kIllegalRequest, 0x3b, 0x0e, Fault::sourceEmpty},
        {kIllegalRequest, 0x21, 0x01, Fault::noSuchElement},
        {kIllegalRequest, 0x53, 0x02, Fault::rejected},
        {kIllegalRequest, 0x24, 0x00, Fault::rejected},
        {kUnitAttention, 0x28, 0x00, Fault::unitAttention},
        {kUnitAttention, 0x29, 0x00, Fault::unitAttention},
        {kUnitAttention, 0x2a, 0x01, Fault::unitAttention},
        {kDataProtect, 0x27, 0x00, Fault::rejected},
        {kAbortedCommand, 0x00, 0x00, Fault::hardwareError},
        {0x0d, 0x00, 0x02, Fault::rejected},
    };
    for (const Case& c : cases) {
        Sense s = sense(0x70, c.key, c.asc, c.ascq);
        EXPECT_EQ(classify(s), c.fault) << describe(s);
    }
}

TEST(SenseTable, NarrowRowsComeBeforeTheirKeysCatchAll)
{
    // A row that a broader row of the same key before it shadows would
    // never be reached.
    auto table = senseTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            const SenseRule& broad = table[j];
            const SenseRule& narrow = table[i];
            bool keyCovers = broad.key == narrow.key || broad.key == 0xff;
            bool ascCovers = !broad.asc || broad.asc == narrow.asc;
            bool ascqCovers = !broad.ascq || broad.ascq == narrow.ascq;
            EXPECT_FALSE(keyCovers && ascCovers && ascqCovers)
                << "row " << i << " (" << narrow.meaning << ") is shadowed by row " << j;
        }
    }
}

} // namespace
} // namespace rsmsim::physical::scsi
