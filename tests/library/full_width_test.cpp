// RSM's text fields need not hold a NUL: a name, device name, bar code,
// sequence number or label id may fill its field to the last byte.  Every
// entry point that reads such a field reads it within its width, compares
// it as the whole field and hands on a terminated copy.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/fixture.h"
#include "support/volume_world.h"
#include "support/world.h"

namespace {

using rsmsim::Op;
using rsmsim::sameId;

constexpr unsigned char kUntouched = 0x5A;

// Texts exactly as wide as their fields.
const std::string kLabel = std::string(248, 'X') + "VOLUME7";     // OmidLabelId: 255
const std::string kLibraryName = "LIB-" + std::string(60, 'L');   // szName: 64
const std::string kDeviceName = "\\\\.\\" + std::string(60, 'T'); // szDeviceName: 64
const std::string kBarCode = std::string(58, 'B') + "BAR064";     // szBarCode: 64
const std::string kSequence = std::string(29, 'S') + "032";       // szSequenceNumber: 32

struct EjectMessage {
    int calls = 0;
    std::string libraryName;
} ejectMessage;

int RSM_CDECL recordingFormatMsg(char* buffer, int, const char*, DWORD, const char* libraryName)
{
    ++ejectMessage.calls;
    ejectMessage.libraryName = libraryName;
    std::snprintf(buffer, 260, "Eject from %.40s", libraryName);
    return 0;
}

class FullWidthTest : public SessionTest {
  protected:
    FullWidthTest() : SessionTest(recordingFormatMsg) {}

    void SetUp() override
    {
        ejectMessage = EjectMessage{};
        SessionTest::SetUp();
        // The instance's pools as the pool build leaves them, with a pool
        // before Import whose name begins with "Import" and fills its field.
        world_.lto = rsmsim::addMediaType("LTO");
        rsmsim::addPool("Pools");
        world_.instance = rsmsim::addPool("Pools\\Main");
        world_.library = rsmsim::addPool("Pools\\Main\\LIB1", NTMS_POOLTYPE_APPLICATION, &world_.lto);
        lookalike_ = rsmsim::addPool("Pools\\Main\\Import" + std::string(58, 'Z'));
        rsmsim::addPool("Pools\\Main\\Import" + std::string(58, 'Z') + "\\LTO", NTMS_POOLTYPE_APPLICATION, &world_.lto);
        world_.import = rsmsim::addPool("Pools\\Main\\Import");
        world_.importLto = rsmsim::addPool("Pools\\Main\\Import\\LTO", NTMS_POOLTYPE_APPLICATION, &world_.lto);
        rsmsim::LibrarySpec library;
        library.name = kLibraryName;
        library.mediaTypes = {world_.lto};
        library_ = rsmsim::addLibrary(library);
        drive_ = rsmsim::addDrive(library_, kDeviceName);
        slot_ = rsmsim::addSlot(library_, 3);
        rsmsim::setFullWidthTexts(true);
    }

    // A cartridge in the library whose side carries the label id.
    rsmsim::Cartridge addVolume(const NTMS_GUID& pool, const std::string& label, bool allocated)
    {
        rsmsim::CartridgeSpec spec;
        spec.library = library_;
        spec.mediaType = world_.lto;
        spec.homeSlot = slot_;
        spec.pool = pool;
        spec.barCode = kBarCode;
        spec.sequenceNumber = kSequence;
        spec.sides[0].labelId = label;
        spec.allocated = allocated;
        return rsmsim::addCartridge(spec);
    }

    RsmExt requestFor(const std::string& volser) const
    {
        RsmExt ext{};
        std::memset(&ext, kUntouched, sizeof ext);
        ext.session = session_;
        ext.mediaPool = world_.library;
        std::snprintf(ext.volser, sizeof ext.volser, "%s", volser.c_str());
        return ext;
    }

    InstanceWorld world_;
    NTMS_GUID library_{}, drive_{}, slot_{}, lookalike_{};
};

TEST_F(FullWidthTest, TheStandInFillsTheFieldsWhole)
{
    rsmsim::Cartridge volume = addVolume(world_.library, kLabel, true);
    NTMS_OBJECTINFORMATIONA info{};
    ASSERT_TRUE(rsmsim::peek(volume.sides[0], info));
    EXPECT_EQ(std::memcmp(info.Info.Partition.OmidLabelId, kLabel.data(), 255), 0);
    ASSERT_TRUE(rsmsim::peek(drive_, info));
    EXPECT_EQ(std::memcmp(info.Info.Drive.szDeviceName, kDeviceName.data(), 64), 0);
    ASSERT_TRUE(rsmsim::peek(library_, info));
    EXPECT_EQ(std::memcmp(info.szName, kLibraryName.data(), 64), 0);
    ASSERT_TRUE(rsmsim::peek(volume.physical, info));
    EXPECT_EQ(std::memcmp(info.Info.PhysicalMedia.szBarCode, kBarCode.data(), 64), 0);
    EXPECT_EQ(std::memcmp(info.Info.PhysicalMedia.szSequenceNumber, kSequence.data(), 32), 0);

    // Switched off, the same texts are cut to keep their NUL.
    rsmsim::setFullWidthTexts(false);
    ASSERT_TRUE(rsmsim::peek(drive_, info));
    EXPECT_EQ(info.Info.Drive.szDeviceName[63], '\0');
}

// The lookup matches the whole field and nothing more or less of it.
TEST_F(FullWidthTest, LookupMatchesALabelThatFillsItsField)
{
    rsmsim::Cartridge volume = addVolume(world_.library, kLabel, true);
    std::string lower = kLabel;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Case {
        const char* name;
        std::string volser;
        int code;
    };
    const Case cases[] = {
        {"the whole label", kLabel, RSM_SUCCESS},
        {"the whole label in other case", lower, RSM_SUCCESS},
        {"one character short", kLabel.substr(0, 254), RSM_VOLUME_NOT_FOUND},
        {"one character more", kLabel + "X", RSM_VOLUME_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD online = 7;
        RsmStatus status = sentinelStatus();
        EXPECT_EQ(rsmQueryMedia(c.volser.c_str(), session_, &world_.library, &online, &status), c.code);
        if (c.code == RSM_SUCCESS) {
            EXPECT_EQ(online, 1u);
            EXPECT_TRUE(statusIs(status, "GetNtmsObjectInformation", 0, 25));
        } else {
            EXPECT_TRUE(statusIs(status, "item not found", 0, 103));
        }
    }

    RsmExt ext = requestFor(kLabel);
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(rsmGetSpecificVolser(&ext, 1000, &status), RSM_SUCCESS);
    EXPECT_TRUE(statusIs(status, "GetNtmsObjectInformation", 0, 39));
    EXPECT_TRUE(sameId(ext.partId, volume.sides[0]));
}

TEST_F(FullWidthTest, BothWalksFindALabelThatFillsItsField)
{
    struct Case {
        const char* name;
        bool rsmsImport;
        DWORD location;
    };
    const Case cases[] = {{"reclaim", false, 319}, {"RSM's Import pool", true, 36}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NTMS_GUID pool = c.rsmsImport ? rsmsim::importPool(world_.lto) : world_.importLto;
        addVolume(pool, kLabel.substr(0, 254), false); // a prefix of the name
        rsmsim::Cartridge volume = addVolume(pool, kLabel, false);
        RsmExt ext = requestFor(kLabel);
        RsmStatus status = sentinelStatus();
        ASSERT_EQ(rsmGetSpecificVolser(&ext, 1000, &status), RSM_SUCCESS);
        EXPECT_TRUE(statusIs(status, "AllocateNtmsMedia", 0, c.location));
        EXPECT_TRUE(sameId(ext.partId, volume.sides[0]));
        EXPECT_TRUE(sameId(ext.PMID, volume.physical));
        EXPECT_TRUE(sameId(ext.LMID, volumes::logicalMediaOf(volume.sides[0])));
        // Take it out of the way of the next case.
        RsmStatus released = sentinelStatus();
        ASSERT_EQ(rsmDeleteById(&ext.LMID, session_, &released), RSM_SUCCESS);
        ASSERT_EQ(MoveToNtmsMediaPool(session_, &ext.PMID, &lookalike_), 0u);
    }
}

// driveName receives at most 63 characters and the NUL; its last four bytes
// are the host's.
TEST_F(FullWidthTest, MountCutsADeviceNameThatFillsItsField)
{
    rsmsim::Cartridge volume = addVolume(world_.library, kLabel, true);
    RsmExt ext = requestFor(kLabel);
    ext.LMID = volume.logicalMedia[0];
    ext.driveId = drive_;
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(rsmMountMedia(&ext, 0, 0, &status), RSM_SUCCESS);
    EXPECT_TRUE(statusIs(status, "GetNtmsObjectInformation", 0, 40));
    ASSERT_EQ(ext.driveName[63], '\0');
    EXPECT_EQ(std::string(ext.driveName), kDeviceName.substr(0, 63));
    for (size_t i = 64; i < sizeof ext.driveName; ++i)
        EXPECT_EQ(static_cast<unsigned char>(ext.driveName[i]), kUntouched) << "driveName[" << i << "]";
}

// The host's buffers are exactly 64 and 32 bytes; nothing behind them is
// written.
TEST_F(FullWidthTest, PDataCutsTextsThatFillTheirFields)
{
    rsmsim::Cartridge volume = addVolume(world_.library, kLabel, true);
    struct Buffers {
        char barCode[64];
        char barCodeGuard[8];
        char sequence[32];
        char sequenceGuard[8];
    } out;
    std::memset(&out, kUntouched, sizeof out);
    DWORD length = 0xA5A5A5A5u;
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(rsmGetPData(session_, &volume.physical, out.barCode, &length, out.sequence, &status), RSM_SUCCESS);
    ASSERT_EQ(out.barCode[63], '\0');
    EXPECT_EQ(std::string(out.barCode), kBarCode.substr(0, 63));
    EXPECT_EQ(length, 63u);
    ASSERT_EQ(out.sequence[31], '\0');
    EXPECT_EQ(std::string(out.sequence), kSequence.substr(0, 31));
    for (unsigned char c : out.barCodeGuard)
        EXPECT_EQ(c, kUntouched);
    for (unsigned char c : out.sequenceGuard)
        EXPECT_EQ(c, kUntouched);
}

// The eject finds the volume by its full-width label and gives the host's
// message function the library's whole name.
TEST_F(FullWidthTest, EjectPassesTheWholeLibraryName)
{
    addVolume(world_.library, kLabel, true);
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(rsmEjectMedia(kLabel.c_str(), session_, &world_.library, &status), RSM_SUCCESS);
    EXPECT_EQ(ejectMessage.calls, 1);
    EXPECT_EQ(ejectMessage.libraryName, kLibraryName);
    auto requests = rsmsim::operatorRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].text, "Eject from " + kLibraryName.substr(0, 40));
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
    EXPECT_EQ(rsmsim::loadedModules(), 0u);
}

// A label type that begins with the host's and fills its field is another
// application's: the drive is left alone.
TEST_F(FullWidthTest, SweepLeavesALabelTypeThatOnlyBeginsWithTheHosts)
{
    rsmsim::CartridgeSpec spec;
    spec.library = library_;
    spec.mediaType = world_.lto;
    spec.sides[0].labelId = "VOL001";
    spec.sides[0].labelType = "VRX Standard Label" + std::string(46, 'Q');
    spec.allocated = true;
    rsmsim::Cartridge other = rsmsim::addCartridge(spec);
    rsmsim::loadDrive(drive_, other.sides[0]);
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmDismountAllDrives(&status), RSM_SUCCESS);
    EXPECT_TRUE(rsmsim::calls(Op::DismountNtmsMedia).empty());
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

} // namespace
