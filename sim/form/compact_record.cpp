// The model's objects to and from the compact record form, field by field.
#include "form/compact_record.h"

#if RSMSIM_WORLD_JSON

namespace rsmsim::detail::compact {

namespace {

// Lays the model's objects out as compact records and reads them back. Each body function starts a
// fresh byte vector with a mark and a kind number, then writes the fields through a Writer; the
// matching read function takes the fields from a Reader that must already stand past those two
// bytes. No field names are written, so a writer and its reader must keep the same fields in the
// same order, and a change to one needs the same change in the other. Ids pass through idBytes and
// idOf in both directions.
void start(Writer& out, int kind)
{
    out.byte(store::compact::kCompactMark);
    out.byte(static_cast<std::uint8_t>(kind));
}

void writeId(Writer& out, const NTMS_GUID& id) { out.id(idBytes(id)); }

// The count goes ahead of the ids because readIds sizes its vector from it before reading any of
// them.
void writeIds(Writer& out, const std::vector<NTMS_GUID>& ids)
{
    out.count(ids.size());
    for (const auto& id : ids)
        writeId(out, id);
}

// The leading part shared by all kinds but the operator request, and by a cartridge's sides. Its
// order is repeated in readCommon.
void writeCommon(Writer& out, const ObjectCommon& common)
{
    writeId(out, common.id);
    out.text(common.name);
    out.text(common.description);
    out.flag(common.enabled);
    out.number(common.operationalState);
}

NTMS_GUID readId(Reader& in) { return idOf(in.id()); }

std::vector<NTMS_GUID> readIds(Reader& in)
{
    // 16 is the length of an id in bytes, the size of one element.
    std::vector<NTMS_GUID> ids(in.elements(16));
    for (auto& id : ids)
        id = readId(in);
    return ids;
}

void readCommon(Reader& in, ObjectCommon& common)
{
    common.id = readId(in);
    common.name = in.text();
    common.description = in.text();
    common.enabled = in.flag();
    common.operationalState = in.number();
}

} // namespace

// Puts the high byte first, whatever the machine's own order, so the bytes follow the digits of
// the id's text: a Data1 of 0x01020304 becomes 01 02 03 04. Copying the struct's memory on a
// little-endian machine would reverse the first three fields.
IdBytes idBytes(const NTMS_GUID& id)
{
    IdBytes bytes{};
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(id.Data1 >> (24 - 8 * i));
    bytes[4] = static_cast<std::uint8_t>(id.Data2 >> 8);
    bytes[5] = static_cast<std::uint8_t>(id.Data2);
    bytes[6] = static_cast<std::uint8_t>(id.Data3 >> 8);
    bytes[7] = static_cast<std::uint8_t>(id.Data3);
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = id.Data4[i];
    return bytes;
}

// The inverse of idBytes: idOf(idBytes(id)) gives the same id back.
NTMS_GUID idOf(const IdBytes& bytes)
{
    NTMS_GUID id{};
    // The bytes are widened to DWORD before shifting, since a byte of 0x80 or more promoted to int
    // and shifted by 24 would reach the sign bit. The 16-bit fields below stay within an int.
    id.Data1 = static_cast<DWORD>(bytes[0]) << 24 | static_cast<DWORD>(bytes[1]) << 16 |
               static_cast<DWORD>(bytes[2]) << 8 | bytes[3];
    id.Data2 = static_cast<WORD>(bytes[4] << 8 | bytes[5]);
    id.Data3 = static_cast<WORD>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i)
        id.Data4[i] = bytes[8 + i];
    return id;
}

std::vector<std::uint8_t> mediaTypeBody(const MediaTypeState& type)
{
    std::vector<std::uint8_t> body;
    Writer out(body);
    start(out, 0);
    writeCommon(out, type.common);
    out.number(type.sides);
    return body;
}

std::vector<std::uint8_t> libraryBody(const LibraryState& library)
{
    std::vector<std::uint8_t> body;
    Writer out(body);
    start(out, 1);
    writeCommon(out, library.common);
    out.number(library.libraryType);
    writeIds(out, library.mediaTypes);
    return body;
}

// The loaded medium's id comes last, and readDrive hands it back apart from the drive.
std::vector<std::uint8_t> driveBody(const DriveState& drive)
{
    std::vector<std::uint8_t> body;
    Writer out(body);
    start(out, 2);
    writeCommon(out, drive.common);
    writeId(out, drive.library);
    out.number(drive.number);
    out.number(drive.state);
    out.text(drive.deviceName);
    writeId(out, drive.savedPartition);
    writeId(out, drive.loadedMedia);
    return body;
}

std::vector<std::uint8_t> slotBody(const SlotState& slot)
{
    std::vector<std::uint8_t> body;
    Writer out(body);
    start(out, 3);
    writeCommon(out, slot.common);
    writeId(out, slot.library);
    out.number(slot.number);
    writeId(out, slot.occupant);
    return body;
}

// A cartridge's record holds its sides in full, not just their ids, so the partitions are looked
// up in w and need no records of their own here.
std::vector<std::uint8_t> cartridgeBody(const World& w, const PhysicalMediaState& medium)
{
    std::vector<std::uint8_t> body;
    // An estimate that spares regrowth, not a limit: two sides reserve 160 + 192 = 352 bytes, and
    // longer texts still make the vector grow.
    body.reserve(160 + 96 * medium.sides.size());
    Writer out(body);
    start(out, 4);
    writeCommon(out, medium.common);
    writeId(out, medium.library);
    writeId(out, medium.mediaType);
    writeId(out, medium.homeSlot);
    writeId(out, medium.pool);
    out.counter(medium.poolSeq);
    out.text(medium.barCode);
    out.number(medium.barCodeState);
    out.text(medium.sequenceNumber);
    out.count(medium.sides.size());
    // The sides go out in the medium's own order, which is the order readCartridge returns them
    // in. Every id listed must have its partition in w.
    for (const auto& sideId : medium.sides) {
        const PartitionState& side = w.partitions.at(sideId);
        writeCommon(out, side.common);
        out.number(side.state);
        out.text(side.labelId);
        out.text(side.labelType);
        out.text(side.labelInfo);
    }
    return body;
}

std::vector<std::uint8_t> logicalMediaBody(const LogicalMediaState& media)
{
    std::vector<std::uint8_t> body;
    Writer out(body);
    start(out, 5);
    writeCommon(out, media.common);
    writeIds(out, media.sides);
    // A byte of 0 or 1 tells the reader whether label fields follow; with 0 the record ends here.
    out.byte(media.hasOmid ? 1 : 0);
    if (media.hasOmid) {
        out.number(media.omidLabelType);
        // The length is passed along, so zero bytes within the label identifier are kept.
        out.text(reinterpret_cast<const char*>(media.omidBytes.data()), media.omidBytes.size());
    }
    return body;
}

std::vector<std::uint8_t> poolBody(const PoolState& pool)
{
    std::vector<std::uint8_t> body;
    Writer out(body);
    start(out, 6);
    writeCommon(out, pool.common);
    out.number(pool.poolType);
    writeId(out, pool.mediaType);
    writeId(out, pool.parent);
    out.number(pool.allocationPolicy);
    out.number(pool.deallocationPolicy);
    out.number(pool.maxAllocates);
    out.flag(pool.system);
    return body;
}

// A request has no common part: its bare id comes first, and start() is followed by that directly.
std::vector<std::uint8_t> requestBody(const OperatorRequestState& request)
{
    std::vector<std::uint8_t> body;
    Writer out(body);
    start(out, 7);
    writeId(out, request.id);
    out.number(request.type);
    out.text(request.text);
    writeId(out, request.arg1);
    writeId(out, request.arg2);
    out.flag(request.wide);
    out.number(request.state);
    // Written as a counter, which takes 64-bit values, where number() takes 32 bits; readRequest
    // must use counter() here too.
    out.counter(request.submittedMs);
    out.text(request.application);
    return body;
}

void readMediaType(Reader& in, MediaTypeState& type)
{
    readCommon(in, type.common);
    type.sides = in.number();
}

void readLibrary(Reader& in, LibraryState& library)
{
    readCommon(in, library.common);
    library.libraryType = in.number();
    library.mediaTypes = readIds(in);
}

// The loaded medium's id goes to the caller through loaded, and drive.loadedMedia is left as it
// was, so the caller has to set it.
void readDrive(Reader& in, DriveState& drive, NTMS_GUID& loaded)
{
    readCommon(in, drive.common);
    drive.library = readId(in);
    drive.number = in.number();
    drive.state = in.number();
    drive.deviceName = in.text();
    drive.savedPartition = readId(in);
    loaded = readId(in);
}

void readSlot(Reader& in, SlotState& slot)
{
    readCommon(in, slot.common);
    slot.library = readId(in);
    slot.number = in.number();
    slot.occupant = readId(in);
}

// Fills medium and, separately, sides; medium.sides is not touched, so linking the two is the
// caller's work. The least size of a side adds up to 30 bytes: 16 for the id, 2 for the lengths of
// name and description, 1 for the enabled flag, 4 for each of the two states and 3 for the lengths
// of the label texts.
void readCartridge(Reader& in, PhysicalMediaState& medium, std::vector<PartitionState>& sides)
{
    readCommon(in, medium.common);
    medium.library = readId(in);
    medium.mediaType = readId(in);
    medium.homeSlot = readId(in);
    medium.pool = readId(in);
    medium.poolSeq = in.counter();
    medium.barCode = in.text();
    medium.barCodeState = in.number();
    medium.sequenceNumber = in.text();
    // A side takes at least its id and the lengths and numbers around it.
    sides.resize(in.elements(16 + 2 + 1 + 4 + 4 + 3));
    // resize has already made the elements, so each is filled in place.
    for (auto& side : sides) {
        readCommon(in, side.common);
        side.state = in.number();
        side.labelId = in.text();
        side.labelType = in.text();
        side.labelInfo = in.text();
    }
}

void readLogicalMedia(Reader& in, LogicalMediaState& media)
{
    readCommon(in, media.common);
    media.sides = readIds(in);
    std::uint8_t present = in.byte();
    if (present > 1) in.refuse("the label's mark is neither 0 nor 1");
    // Only a mark of exactly 1 leads on to the label fields. With 0 the media's label type and
    // bytes keep the values they had on entry.
    media.hasOmid = present == 1;
    if (media.hasOmid) {
        media.omidLabelType = in.number();
        media.omidBytes = in.bytes();
    }
}

// Mirrors poolBody after its two leading bytes. The ids of the media type and the parent are
// stored as read, with no check that such objects exist.
void readPool(Reader& in, PoolState& pool)
{
    readCommon(in, pool.common);
    pool.poolType = in.number();
    pool.mediaType = readId(in);
    pool.parent = readId(in);
    pool.allocationPolicy = in.number();
    pool.deallocationPolicy = in.number();
    pool.maxAllocates = in.number();
    pool.system = in.flag();
}

// Starts with the id itself instead of readCommon, as requestBody writes it.
void readRequest(Reader& in, OperatorRequestState& request)
{
    request.id = readId(in);
    request.type = in.number();
    request.text = in.text();
    request.arg1 = readId(in);
    request.arg2 = readId(in);
    request.wide = in.flag();
    request.state = in.number();
    request.submittedMs = in.counter();
    request.application = in.text();
}

} // namespace rsmsim::detail::compact

#endif
