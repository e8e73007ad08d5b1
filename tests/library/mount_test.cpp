// Mount, device resolution and dismount: the mapping of RSM's answers, the
// status of the last step, and what the volume request record receives.
#include <cstring>

#include "support/fixture.h"
#include "support/library.h"
#include "support/world.h"

namespace {

using rsmsim::Op;

class MountTest : public SessionTest {
  protected:
    // A nonzero fill byte, so that a cleared byte counts as a change just as a copied character
    // does.
    static constexpr unsigned char kUntouched = 0x5A;

    void SetUp() override
    {
        // The base fixture has to run first, because session_ is copied into ext_ below.
        SessionTest::SetUp();
        world_ = buildSmallWorld({.pool = false});
        drive_ = rsmsim::addDrive(world_.library, "\\\\.\\Tape0");
        rsmsim::CartridgeSpec cartridge;
        cartridge.library = world_.library;
        cartridge.mediaType = world_.lto;
        cartridge.allocated = true;
        cartridge_ = rsmsim::addCartridge(cartridge);

        // The pattern goes over the whole record before the needed fields are set. Filling it
        // later would wipe the session and the ids.
        std::memset(&ext_, kUntouched, sizeof ext_);
        ext_.session = session_;
        ext_.LMID = cartridge_.logicalMedia[0];
        ext_.driveId = rsmsim::kNullId;
        // Calls and trace lines produced by the setup are dropped last, so call index 0 and the
        // first trace line belong to the test itself.
        rsmsim::clearCalls();
        markTrace();
    }

    bool driveNameUntouched() const
    {
        for (unsigned char c : ext_.driveName)
            if (c != kUntouched) return false;
        return true;
    }

    bool mounted() const
    {
        NTMS_OBJECTINFORMATIONA medium{};
        return rsmsim::peek(cartridge_.physical, medium) &&
               !rsmsim::isNullId(medium.Info.PhysicalMedia.MountedPartition);
    }

    SmallWorld world_;
    NTMS_GUID drive_{};
    rsmsim::Cartridge cartridge_;
    RsmExt ext_;
};

TEST_F(MountTest, EntryPointsRefuseBeforeInitialization)
{
    // Undoes the initialization made by the fixture. The session and the record stay valid, so the
    // refusal can come only from the guard.
    resetLibrary();
    RsmStatus mount = sentinelStatus(), dismount = sentinelStatus();
    EXPECT_EQ(rsmMountMedia(&ext_, 0, 0, &mount), RSM_FAILED);
    EXPECT_EQ(rsmDismount(session_, &ext_.LMID, &dismount), RSM_FAILED);
    EXPECT_TRUE(statusIs(mount, "Interface DLL not initialized", 132, 999));
    EXPECT_TRUE(statusIs(dismount, "Interface DLL not initialized", 132, 999));
    EXPECT_TRUE(rsmsim::calls().empty());
    EXPECT_TRUE(driveNameUntouched());
}

TEST_F(MountTest, MountFillsTheDriveAndItsDeviceName)
{
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(rsmMountMedia(&ext_, NTMS_MOUNT_READ | NTMS_MOUNT_WRITE, 30000, &status), RSM_SUCCESS);
    // Mount and drive lookup share one status record. After a success it holds the later step, the
    // lookup at location 40, and no longer the mount.
    EXPECT_TRUE(statusIs(status, "GetNtmsObjectInformation", 0, 40));
    EXPECT_TRUE(rsmsim::sameId(ext_.driveId, drive_));
    EXPECT_STREQ(ext_.driveName, "\\\\.\\Tape0");
    // sizeof counts the NUL: the name has 9 characters, so index 10 is the first byte behind the
    // terminator. It must keep the pattern, which shows that the rest of the field is not padded.
    EXPECT_EQ(static_cast<unsigned char>(ext_.driveName[sizeof "\\\\.\\Tape0"]), kUntouched);
    EXPECT_TRUE(mounted());

    auto calls = rsmsim::calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, Op::MountNtmsMedia);
    EXPECT_EQ(calls[0].session, session_);
    EXPECT_TRUE(rsmsim::sameId(calls[0].object, cartridge_.logicalMedia[0]));
    EXPECT_TRUE(calls[0].hasSecond);
    EXPECT_TRUE(rsmsim::isNullId(calls[0].second)); // the drive list as the caller set it
    EXPECT_EQ(calls[0].capacity, 1u);
    EXPECT_EQ(calls[0].options, static_cast<DWORD>(NTMS_MOUNT_READ | NTMS_MOUNT_WRITE));
    EXPECT_EQ(calls[0].priority, 0);
    EXPECT_EQ(calls[0].timeout, 30000u);
    EXPECT_EQ(calls[1].op, Op::GetNtmsObjectInformation);
    EXPECT_TRUE(rsmsim::sameId(calls[1].object, drive_));
    EXPECT_EQ(calls[1].type, static_cast<DWORD>(NTMS_DRIVE));
    EXPECT_EQ(calls[1].size, 896u);

    std::string session = handleText(session_);
    // driveId is traced as the null id before the mount and as the chosen drive after it. The
    // lines of rsmResolveDevice stand between its call line and its result line.
    std::vector<std::string> expected = {
        "Entering rsmMountMedia for session " + session + ".",
        guidLine("&extP -> LMID", ext_.LMID),
        guidLine("&extP -> driveId", rsmsim::kNullId),
        "Fn=MountNtmsMedia, rc=0",
        guidLine("&extP -> driveId", drive_),
        "Call rsmResolveDevice.",
        "Entering rsmResolveDevice for session " + session + ".",
        guidLine("&extP -> driveId", drive_),
        "Fn=GetNtmsObjectInformation, rc=0",
        "rsmResolveDevice: got driveName \\\\.\\Tape0.",
        "Fn=rsmResolveDevice, rc=0",
    };
    EXPECT_EQ(traceSinceMark(), expected);
}

TEST_F(MountTest, FailedMountMapsRsmsAnswerAndLeavesTheDriveName)
{
    // Three answers have return codes of their own, and the last two stand for the rest, which
    // become RSM_MOUNT_FAILED. The status keeps RSM's own number in each case.
    struct Case {
        DWORD answer;
        int code;
    } cases[] = {
        {ERROR_TIMEOUT, RSM_TIMEOUT},
        {ERROR_INVALID_MEDIA, RSM_MEDIA_UNAVAILABLE},
        {ERROR_NOT_ENOUGH_MEMORY, RSM_OUT_OF_MEMORY},
        {ERROR_DEVICE_NOT_AVAILABLE, RSM_MOUNT_FAILED},
        {ERROR_INVALID_HANDLE, RSM_MOUNT_FAILED},
    };
    for (const Case& c : cases) {
        rsmsim::clearCalls();
        rsmsim::injectFault(Op::MountNtmsMedia, c.answer, 1);
        RsmStatus status = sentinelStatus();
        EXPECT_EQ(rsmMountMedia(&ext_, 0, 0, &status), c.code) << "answer " << c.answer;
        EXPECT_TRUE(statusIs(status, "MountNtmsMedia", c.answer, 23)) << "answer " << c.answer;
        EXPECT_TRUE(driveNameUntouched()) << "answer " << c.answer;
        auto calls = rsmsim::calls();
        ASSERT_EQ(calls.size(), 1u) << "answer " << c.answer; // no drive lookup
        EXPECT_EQ(calls[0].op, Op::MountNtmsMedia);
    }
}

TEST_F(MountTest, FailedDriveLookupLeavesTheVolumeMounted)
{
    // The fault is tied to this drive's id, so the mount itself succeeds and the lookup after it
    // fails. No dismount follows: a caller that gets RSM_ACCESS_FAILED still has its volume in the
    // drive. The trace ends with the return code 4, while the status holds RSM's error.
    ext_.driveId = drive_;
    rsmsim::injectFault(Op::GetNtmsObjectInformation, ERROR_DATABASE_FAILURE, 1, &drive_);
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmMountMedia(&ext_, 0, 0, &status), RSM_ACCESS_FAILED);
    EXPECT_TRUE(statusIs(status, "GetNtmsObjectInformation", ERROR_DATABASE_FAILURE, 40));
    EXPECT_TRUE(driveNameUntouched());
    EXPECT_TRUE(mounted());
    EXPECT_TRUE(rsmsim::calls(Op::DismountNtmsMedia).empty());
    EXPECT_EQ(traceSinceMark().back(), "Fn=rsmResolveDevice, rc=4");
}

TEST_F(MountTest, LongestDeviceNameLeavesTheLastFourBytesOfTheField)
{
    // 63 characters and the NUL fill 64 bytes, so the loop below starts at index 64. The second
    // drive is named in ext_ and asked for with NTMS_MOUNT_SPECIFIC_DRIVE, since the library also
    // has the fixture's drive.
    std::string name(63, 'D');
    NTMS_GUID drive = rsmsim::addDrive(world_.library, name);
    ext_.driveId = drive;
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(rsmMountMedia(&ext_, NTMS_MOUNT_SPECIFIC_DRIVE, 0, &status), RSM_SUCCESS);

    // On the 32-bit layout these are bytes 84 to 147 and 148 to 151 of the record.
    EXPECT_EQ(std::string(ext_.driveName), name);
    for (size_t i = 64; i < sizeof ext_.driveName; ++i)
        EXPECT_EQ(static_cast<unsigned char>(ext_.driveName[i]), kUntouched) << "driveName[" << i << "]";
}

TEST_F(MountTest, DismountMapsRsmsAnswer)
{
    struct Case {
        bool fault;
        DWORD answer;
        int code;
    } cases[] = {
        {false, 0, RSM_SUCCESS},
        {true, ERROR_NOT_ENOUGH_MEMORY, RSM_NO_MEMORY},
        {false, ERROR_INVALID_STATE, RSM_FAILED}, // the volume is no longer in a drive
    };
    // Puts the volume into the drive directly, without a mount call through the library.
    rsmsim::loadDrive(drive_, cartridge_.sides[0]);
    for (const Case& c : cases) {
        rsmsim::clearCalls();
        if (c.fault) rsmsim::injectFault(Op::DismountNtmsMedia, c.answer, 1);
        RsmStatus status = sentinelStatus();
        EXPECT_EQ(rsmDismount(session_, &ext_.LMID, &status), c.code) << "answer " << c.answer;
        EXPECT_TRUE(statusIs(status, "DismountNtmsMedia", c.answer, 18)) << "answer " << c.answer;
        auto calls = rsmsim::calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].op, Op::DismountNtmsMedia);
        EXPECT_EQ(calls[0].session, session_);
        EXPECT_TRUE(rsmsim::sameId(calls[0].object, cartridge_.logicalMedia[0]));
        EXPECT_EQ(calls[0].capacity, 1u);
        EXPECT_EQ(calls[0].options, 0u);
    }
    EXPECT_FALSE(mounted());

    auto trace = traceSinceMark();
    // Only the first dismount is compared, which wrote the first three trace lines. The later
    // cases add their own lines behind them.
    std::vector<std::string> first(trace.begin(), trace.begin() + 3);
    std::vector<std::string> expected = {
        "Dismounting the mounted volume for session " + handleText(session_),
        guidLine("LMID", ext_.LMID),
        "Fn=DismountNtmsMedia, rc=0",
    };
    EXPECT_EQ(first, expected);
}

} // namespace
