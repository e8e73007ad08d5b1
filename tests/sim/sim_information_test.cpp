// The stand-in's object information: the record checks, the fields the
// library reads, and what a write may change.
#include <cstring>
#include <string>

#include "support/sim_fixture.h"

namespace {

// Builds the smallest record the calls accept: all zero except the size and type, which are
// checked before anything is read or written.
NTMS_OBJECTINFORMATIONA record(DWORD type)
{
    NTMS_OBJECTINFORMATIONA info{};
    info.dwSize = sizeof info;
    info.dwType = type;
    return info;
}

class SimInformation : public SimDefaultWorldTest {
  protected:
    // Reads through the API and expects success. A function that returns a value cannot use
    // ASSERT, so a failed read is only recorded and the caller goes on with the record as it
    // stands.
    NTMS_OBJECTINFORMATIONA read(const NTMS_GUID& id, DWORD type)
    {
        NTMS_OBJECTINFORMATIONA info = record(type);
        EXPECT_EQ(GetNtmsObjectInformationA(session_, const_cast<NTMS_GUID*>(&id), &info), 0u);
        return info;
    }
};

TEST_F(SimInformation, ReadChecksSizeTypeAndId)
{
    NTMS_GUID medium = world_.cartridges[0].physical;
    NTMS_GUID unknown = filledId(0x42);
    // Each row after the first changes one thing in the valid request, so the result can be put
    // down to that one field.
    struct Case {
        const char* what;
        NTMS_GUID* id;
        DWORD size;
        DWORD type;
        DWORD result;
    } cases[] = {
        {"right record", &medium, sizeof(NTMS_OBJECTINFORMATIONA), NTMS_PHYSICAL_MEDIA, 0},
        {"short size", &medium, sizeof(NTMS_OBJECTINFORMATIONA) - 4, NTMS_PHYSICAL_MEDIA, ERROR_INVALID_PARAMETER},
        {"no size", &medium, 0, NTMS_PHYSICAL_MEDIA, ERROR_INVALID_PARAMETER},
        {"other type", &medium, sizeof(NTMS_OBJECTINFORMATIONA), NTMS_PARTITION, ERROR_INVALID_PARAMETER},
        {"unknown id", &unknown, sizeof(NTMS_OBJECTINFORMATIONA), NTMS_PHYSICAL_MEDIA, ERROR_OBJECT_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NTMS_OBJECTINFORMATIONA info{};
        info.dwSize = c.size;
        info.dwType = c.type;
        EXPECT_EQ(GetNtmsObjectInformationA(session_, c.id, &info), c.result);
        // The write makes the same checks as the read. In the valid row it gets the record that
        // the read has just filled, so it writes back what was stored.
        EXPECT_EQ(SetNtmsObjectInformationA(session_, c.id, &info), c.result);
    }
    NTMS_OBJECTINFORMATIONA info = record(NTMS_PHYSICAL_MEDIA);
    EXPECT_EQ(GetNtmsObjectInformationA(session_, &medium, nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A null id is a parameter error, unlike an id that is well formed but unknown, which gives
    // ERROR_OBJECT_NOT_FOUND.
    EXPECT_EQ(GetNtmsObjectInformationA(session_, nullptr, &info), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(SimInformation, DefaultWorldReadsAsTheLibraryExpects)
{
    // The numbers below describe the default world: one library with four drives, twenty slots and
    // twelve cartridges of a single media type. Tests elsewhere build on these counts, so a change
    // to the world shows up here first.
    auto library = read(world_.library, NTMS_LIBRARY);
    EXPECT_STREQ(library.szName, "LIB1");
    EXPECT_EQ(library.dwOperationalState, static_cast<DWORD>(NTMS_READY));
    EXPECT_EQ(library.Info.Library.LibraryType, static_cast<DWORD>(NTMS_LIBRARYTYPE_ONLINE));
    EXPECT_EQ(library.Info.Library.dwNumberOfDrives, 4u);
    EXPECT_EQ(library.Info.Library.dwNumberOfSlots, 20u);
    EXPECT_EQ(library.Info.Library.dwNumberOfMedia, 12u);
    EXPECT_EQ(library.Info.Library.dwNumberOfMediaTypes, 1u);

    auto type = read(world_.mediaType, NTMS_MEDIA_TYPE);
    EXPECT_STREQ(type.szName, "LTO");
    EXPECT_EQ(type.Info.MediaType.NumberOfSides, 1u);

    auto drive = read(world_.drives[3], NTMS_DRIVE);
    // Drives are numbered from 0, so index 3 has number 3 and the device name ending in Tape3.
    EXPECT_EQ(drive.Info.Drive.Number, 3u);
    EXPECT_STREQ(drive.Info.Drive.szDeviceName, "\\\\.\\Tape3");
    EXPECT_EQ(drive.Info.Drive.State, static_cast<DWORD>(NTMS_DRIVESTATE_DISMOUNTED));
    EXPECT_ID(drive.Info.Drive.SavedPartitionId, rsmsim::kNullId);
    EXPECT_ID(drive.Info.Drive.Library, world_.library);

    // The last cartridge is used because its index, 11, differs from its number: bar code and
    // sequence number count from 1 and end in 012 and 0012.
    const auto& cartridge = world_.cartridges[11];
    auto medium = read(cartridge.physical, NTMS_PHYSICAL_MEDIA);
    const auto& pm = medium.Info.PhysicalMedia;
    EXPECT_ID(pm.CurrentLibrary, world_.library);
    EXPECT_ID(pm.MediaPool, rsmsim::freePool(world_.mediaType));
    EXPECT_ID(pm.HomeSlot, world_.slots[11]);
    // At rest a medium's location is its home slot; a mount changes the location to the drive.
    EXPECT_ID(pm.Location, world_.slots[11]);
    EXPECT_EQ(pm.LocationType, static_cast<DWORD>(NTMS_STORAGESLOT));
    EXPECT_ID(pm.MediaType, world_.mediaType);
    EXPECT_STREQ(pm.szBarCode, "VRX012");
    EXPECT_EQ(pm.BarCodeState, static_cast<DWORD>(NTMS_BARCODESTATE_OK));
    EXPECT_STREQ(pm.szSequenceNumber, "0012");
    EXPECT_EQ(pm.MediaState, static_cast<DWORD>(NTMS_MEDIASTATE_IDLE));
    EXPECT_EQ(pm.dwNumberOfPartitions, 1u);
    EXPECT_ID(pm.MountedPartition, rsmsim::kNullId);

    auto slot = read(world_.slots[11], NTMS_STORAGESLOT);
    // Slots count from 1, unlike drives, so index 11 is slot number 12.
    EXPECT_EQ(slot.Info.StorageSlot.Number, 12u);
    EXPECT_EQ(slot.Info.StorageSlot.State, static_cast<DWORD>(NTMS_SLOTSTATE_FULL));
    // Twelve cartridges fill the slots at index 0 to 11, which makes index 12 the first empty one.
    EXPECT_EQ(read(world_.slots[12], NTMS_STORAGESLOT).Info.StorageSlot.State,
              static_cast<DWORD>(NTMS_SLOTSTATE_EMPTY));

    auto side = read(cartridge.sides[0], NTMS_PARTITION);
    const auto& part = side.Info.Partition;
    EXPECT_ID(part.PhysicalMedia, cartridge.physical);
    // The side belongs to no logical medium until it is allocated, and its state is available
    // until then.
    EXPECT_ID(part.LogicalMedia, rsmsim::kNullId);
    EXPECT_EQ(part.State, static_cast<DWORD>(NTMS_PARTSTATE_AVAILABLE));
    EXPECT_EQ(part.Side, 0);
    // The label id is a byte field with a separate length, so both are checked: a length of 0 and
    // a zero first byte.
    EXPECT_EQ(part.dwOmidLabelIdLength, 0u);
    EXPECT_EQ(part.OmidLabelId[0], 0);
    EXPECT_STREQ(part.szOmidLabelType, ""); // no label written yet

    auto pool = read(rsmsim::freePool(world_.mediaType), NTMS_MEDIA_POOL);
    // Every cartridge starts in the free pool as physical media. The logical count is 0 because it
    // grows only with allocations, and none was made.
    EXPECT_EQ(pool.Info.MediaPool.dwNumberOfPhysicalMedia, 12u);
    EXPECT_EQ(pool.Info.MediaPool.dwNumberOfLogicalMedia, 0u);
}

TEST_F(SimInformation, TextsAreCutToTheirFieldsWithTheirNul)
{
    rsmsim::SideSpec side;
    // Each text given to the cartridge is longer than the field it ends up in, so each one has to
    // be cut.
    side.labelId = std::string(300, 'L');
    side.labelType = std::string(100, 'T');
    rsmsim::CartridgeSpec spec;
    spec.library = world_.library;
    spec.mediaType = world_.mediaType;
    spec.barCode = std::string(100, 'B');
    spec.sequenceNumber = std::string(40, 'S');
    spec.sides = {side};
    auto cartridge = rsmsim::addCartridge(spec);

    auto medium = read(cartridge.physical, NTMS_PHYSICAL_MEDIA);
    EXPECT_EQ(std::strlen(medium.Info.PhysicalMedia.szBarCode), NTMS_BARCODE_LENGTH - 1u);
    EXPECT_EQ(std::strlen(medium.Info.PhysicalMedia.szSequenceNumber), NTMS_SEQUENCE_LENGTH - 1u);
    // The spec sets no name, yet the name the cartridge gets is cut to its field in the same way.
    EXPECT_EQ(std::strlen(medium.szName), NTMS_OBJECTNAME_LENGTH - 1u);
    auto info = read(cartridge.sides[0], NTMS_PARTITION);
    const auto& part = info.Info.Partition;
    // The length counts the text that was kept, without the NUL. The byte at that index is the
    // terminator, so length and content agree after the cut.
    EXPECT_EQ(part.dwOmidLabelIdLength, NTMS_OMIDLABELID_LENGTH - 1u);
    EXPECT_EQ(part.OmidLabelId[NTMS_OMIDLABELID_LENGTH - 1], 0);
    EXPECT_EQ(std::strlen(part.szOmidLabelType), NTMS_OMIDLABELTYPE_LENGTH - 1u);
}

TEST_F(SimInformation, WriteChangesNamesDescriptionsAndPoolPoliciesOnly)
{
    NTMS_GUID pool = rsmsim::addPool("Pools", NTMS_POOLTYPE_APPLICATION, &world_.mediaType);
    // A write passes a whole record, so the test starts from the stored one and changes single
    // fields. What it leaves alone goes back as it was read.
    auto info = read(pool, NTMS_MEDIA_POOL);
    std::strcpy(info.szDescription, "Server created media pool for library LIB1");
    info.Info.MediaPool.AllocationPolicy = NTMS_ALLOCATE_FROMSCRATCH;
    info.Info.MediaPool.DeallocationPolicy = NTMS_DEALLOCATE_TOSCRATCH;
    info.Info.MediaPool.dwMaxAllocates = 7;
    info.Info.MediaPool.PoolType = NTMS_POOLTYPE_SCRATCH; // not an application's to change
    info.Info.MediaPool.dwNumberOfPhysicalMedia = 99;
    std::memset(&info.Info.MediaPool.Parent, 0x42, sizeof(NTMS_GUID));
    // The call succeeds although three of the changed fields are not writable: the type, the media
    // count and the parent are ignored, not refused.
    ASSERT_EQ(SetNtmsObjectInformationA(session_, &pool, &info), 0u);

    auto stored = read(pool, NTMS_MEDIA_POOL);
    EXPECT_STREQ(stored.szName, "Pools");
    EXPECT_STREQ(stored.szDescription, "Server created media pool for library LIB1");
    EXPECT_EQ(stored.Info.MediaPool.AllocationPolicy, static_cast<DWORD>(NTMS_ALLOCATE_FROMSCRATCH));
    EXPECT_EQ(stored.Info.MediaPool.DeallocationPolicy, static_cast<DWORD>(NTMS_DEALLOCATE_TOSCRATCH));
    EXPECT_EQ(stored.Info.MediaPool.dwMaxAllocates, 7u);
    EXPECT_EQ(stored.Info.MediaPool.PoolType, static_cast<DWORD>(NTMS_POOLTYPE_APPLICATION));
    // The new pool holds no media, so the count is still 0 and not the 99 that was written.
    EXPECT_EQ(stored.Info.MediaPool.dwNumberOfPhysicalMedia, 0u);
    EXPECT_ID(stored.Info.MediaPool.Parent, rsmsim::kNullId);

    NTMS_GUID sideId = world_.cartridges[0].sides[0];
    auto side = read(sideId, NTMS_PARTITION);
    std::strcpy(side.szName, "VOL001");
    std::strcpy(side.szDescription, "VOL001");
    // The label field is an array of bytes, hence the cast. A side accepts a new name and
    // description, but the label bytes stay as they were, which the zero first byte shows below.
    std::strcpy(reinterpret_cast<char*>(side.Info.Partition.OmidLabelId), "OTHER");
    ASSERT_EQ(SetNtmsObjectInformationA(session_, &sideId, &side), 0u);
    auto changed = read(sideId, NTMS_PARTITION);
    EXPECT_STREQ(changed.szName, "VOL001");
    EXPECT_STREQ(changed.szDescription, "VOL001");
    EXPECT_EQ(changed.Info.Partition.OmidLabelId[0], 0);

    // A name without its NUL is taken up to the end of its field only.
    std::memset(side.szName, 'N', sizeof side.szName);
    // The name field is now full of N with no terminator, so the write has to stop at the field's
    // end and not search on into the fields behind it. One character gives way to the NUL, which
    // leaves the field length minus one.
    ASSERT_EQ(SetNtmsObjectInformationA(session_, &sideId, &side), 0u);
    EXPECT_EQ(std::strlen(read(sideId, NTMS_PARTITION).szName), NTMS_OBJECTNAME_LENGTH - 1u);
}

} // namespace

namespace {

// Widens byte by byte, which is right for the plain ASCII texts used here. The char16_t string has
// 16-bit units whatever the size of wchar_t, so callers cast its pointer to LPCWSTR.
std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Taking the array by reference makes its length known, so the loop ends at the field's end even
// if no NUL is there.
template <size_t N> std::string narrow(const WCHAR (&field)[N])
{
    std::string text;
    for (size_t i = 0; i < N && field[i]; ++i)
        text.push_back(static_cast<char>(field[i]));
    return text;
}

// The wide forms read and write what the ANSI forms do, with the texts in
// wide characters.
TEST_F(SimInformation, WideFormsMatchTheAnsiForms)
{
    std::u16string application = wide("wide app");
    HANDLE session = OpenNtmsSessionW(nullptr, reinterpret_cast<LPCWSTR>(application.c_str()), 0);
    ASSERT_NE(session, INVALID_HANDLE_VALUE);
    // The application name passed in wide form is read back as a narrow string, so both forms
    // share one stored text.
    EXPECT_EQ(rsmsim::sessionApplication(session), "wide app");
    std::u16string path = wide("Wide");
    NTMS_GUID pool{};
    ASSERT_EQ(CreateNtmsMediaPoolW(session, reinterpret_cast<LPCWSTR>(path.c_str()), &world_.mediaType,
                                   NTMS_OPEN_ALWAYS, nullptr, &pool),
              0u);
    EXPECT_EQ(rsmsim::poolPath(pool), "Wide");

    const auto& cartridge = world_.cartridges[0];
    // One object of each of four types is read twice, in ANSI form through the fixture's session
    // and in wide form through the new one, and the fields that matter for its type are compared.
    for (const auto& [id, type] :
         {std::pair{world_.drives[0], NTMS_DRIVE}, std::pair{cartridge.physical, NTMS_PHYSICAL_MEDIA},
          std::pair{cartridge.sides[0], NTMS_PARTITION}, std::pair{pool, NTMS_MEDIA_POOL}}) {
        // The loop binds its elements as const, while the call takes a pointer to a changeable id,
        // so it gets a copy.
        NTMS_GUID object = id;
        auto a = read(object, static_cast<DWORD>(type));
        NTMS_OBJECTINFORMATIONW w{};
        w.dwSize = sizeof w;
        w.dwType = type;
        ASSERT_EQ(GetNtmsObjectInformationW(session, &object, &w), 0u) << type;
        EXPECT_ID(w.ObjectGuid, a.ObjectGuid);
        EXPECT_EQ(narrow(w.szName), a.szName);
        if (type == NTMS_DRIVE) {
            EXPECT_EQ(narrow(w.Info.Drive.szDeviceName), a.Info.Drive.szDeviceName);
            EXPECT_ID(w.Info.Drive.Library, a.Info.Drive.Library);
        } else if (type == NTMS_PHYSICAL_MEDIA) {
            EXPECT_EQ(narrow(w.Info.PhysicalMedia.szBarCode), a.Info.PhysicalMedia.szBarCode);
            EXPECT_ID(w.Info.PhysicalMedia.HomeSlot, a.Info.PhysicalMedia.HomeSlot);
        } else if (type == NTMS_PARTITION) {
            EXPECT_ID(w.Info.Partition.PhysicalMedia, cartridge.physical);
        } else {
            EXPECT_EQ(w.Info.MediaPool.PoolType, a.Info.MediaPool.PoolType);
        }
    }

    NTMS_OBJECTINFORMATIONW w{};
    w.dwSize = sizeof(NTMS_OBJECTINFORMATIONA); // the ANSI size is no wide record
    w.dwType = NTMS_MEDIA_POOL;
    EXPECT_EQ(GetNtmsObjectInformationW(session, &pool, &w), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    w.dwSize = sizeof w;
    // With the right size the read fills the record, so the write below sends back valid values
    // for the fields it does not change.
    ASSERT_EQ(GetNtmsObjectInformationW(session, &pool, &w), 0u);
    std::u16string description = wide("wide description");
    // The copy brings no NUL with it. The text ends correctly only because the next character in
    // the field is already zero.
    std::copy(description.begin(), description.end(), w.szDescription);
    w.Info.MediaPool.AllocationPolicy = NTMS_ALLOCATE_FROMSCRATCH;
    ASSERT_EQ(SetNtmsObjectInformationW(session, &pool, &w), 0u);
    // Reading through the ANSI form shows that the wide write changed the same stored object.
    auto stored = read(pool, NTMS_MEDIA_POOL);
    EXPECT_STREQ(stored.szDescription, "wide description");
    EXPECT_EQ(stored.Info.MediaPool.AllocationPolicy, static_cast<DWORD>(NTMS_ALLOCATE_FROMSCRATCH));
}

} // namespace

// A host reads back its own request: what it asks, of which objects, its
// state as the operator leaves it, when, and who asked.
TEST_F(SimInformation, OperatorRequestReadsBackAsSubmitted)
{
    NTMS_GUID library = world_.library, none{};
    NTMS_GUID message{}, cleaner{};
    // Null ids as arguments are accepted and read back with the type NTMS_UNKNOWN. The cleaner
    // request below passes a null pointer for its second argument instead.
    ASSERT_EQ(SubmitNtmsOperatorRequestA(session_, NTMS_OPREQ_MESSAGE, "Remove VOL001", &none, &none, &message), 0u);
    ASSERT_EQ(SubmitNtmsOperatorRequestA(session_, NTMS_OPREQ_CLEANER, nullptr, &library, nullptr, &cleaner), 0u);
    // Answering with false refuses the cleaner request. The message request is not answered and
    // must still read as submitted.
    rsmsim::answerOperatorRequest(cleaner, false);

    NTMS_OBJECTINFORMATIONA info{};
    info.dwSize = sizeof info;
    info.dwType = NTMS_OPREQUEST;
    ASSERT_EQ(GetNtmsObjectInformationA(session_, &message, &info), 0u);
    // This is a reference into info, so after the second read below the same name shows the
    // cleaner request.
    const auto& asked = info.Info.OpRequest;
    EXPECT_ID(info.ObjectGuid, message);
    EXPECT_EQ(asked.Request, static_cast<DWORD>(NTMS_OPREQ_MESSAGE));
    EXPECT_EQ(asked.State, rsmsim::kRequestSubmitted);
    EXPECT_STREQ(asked.szMessage, "Remove VOL001");
    EXPECT_EQ(asked.Arg1Type, static_cast<DWORD>(NTMS_UNKNOWN));
    EXPECT_EQ(asked.Arg2Type, static_cast<DWORD>(NTMS_UNKNOWN));
    EXPECT_STREQ(asked.szApplication, "test");
    EXPECT_STREQ(asked.szUser, rsmsim::kRequestUser);
    EXPECT_STREQ(asked.szComputer, rsmsim::kRequestComputer);
    // The exact time cannot be known in advance, so only plausible ranges are checked; a date left
    // at zero would fail them.
    EXPECT_GE(asked.Submitted.wYear, 2024);
    EXPECT_TRUE(asked.Submitted.wMonth >= 1 && asked.Submitted.wMonth <= 12);
    EXPECT_TRUE(asked.Submitted.wDay >= 1 && asked.Submitted.wDay <= 31);

    // Clearing the record keeps the first request's texts from passing for the second's. It also
    // wipes the size and type, which therefore have to be set again.
    std::memset(&info, 0, sizeof info);
    info.dwSize = sizeof info;
    info.dwType = NTMS_OPREQUEST;
    ASSERT_EQ(GetNtmsObjectInformationA(session_, &cleaner, &info), 0u);
    EXPECT_EQ(asked.Request, static_cast<DWORD>(NTMS_OPREQ_CLEANER));
    EXPECT_EQ(asked.State, rsmsim::kRequestRefused);
    // A request submitted without a text reads back with an empty one.
    EXPECT_STREQ(asked.szMessage, "");
    // The caller passed only the library's id; the type of the argument was worked out from the
    // object.
    EXPECT_EQ(asked.Arg1Type, static_cast<DWORD>(NTMS_LIBRARY));
    EXPECT_ID(asked.Arg1, library);
}
