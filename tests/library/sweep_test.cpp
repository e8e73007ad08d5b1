// The drive sweep: every drive that holds one of the host application's
// volumes is dismounted through a session of the sweep's own; other media
// stay, and the first failure ends the sweep.
#include "support/fixture.h"
#include "support/world.h"

namespace {

using rsmsim::Op;

// The tests load simulated drives with cartridges of chosen label types and states, run
// rsmDismountAllDrives once, and check which drives were read, which media were dismounted and how
// the session ended. The sweep opens a session, allocates a list, enumerates the drives, reads
// each drive, reads the side of a loaded one, and dismounts that side's logical media when the
// label type is the host's. The helpers below build drives in the order in which the sweep meets
// them, so the tests can predict the call log by position. The ids kept for each drive are what
// those log entries are compared with.
struct LoadedDrive {
    NTMS_GUID drive{};
    NTMS_GUID side{};
    NTMS_GUID logical{};
};

class SweepTest : public LibraryTest {
  protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        initialize();
        traceOn();
        // The sweep starts from drives and not from media pools, so the world is built without
        // one.
        world_ = buildSmallWorld({.pool = false});
    }

    // The counter gives each drive its own device name: Tape0, then Tape1 and so on.
    NTMS_GUID emptyDrive() { return rsmsim::addDrive(world_.library, "\\\\.\\Tape" + std::to_string(drives_++)); }

    // A drive holding an allocated side with the given label type.
    LoadedDrive loadedDrive(const std::string& labelType, DWORD state = NTMS_DRIVESTATE_MOUNTED)
    {
        LoadedDrive loaded;
        // This already advances drives_, so the first loaded drive is Tape0 and its volume is
        // VOL1.
        loaded.drive = emptyDrive();
        rsmsim::CartridgeSpec spec;
        spec.library = world_.library;
        spec.mediaType = world_.lto;
        rsmsim::SideSpec side;
        side.labelId = "VOL" + std::to_string(drives_);
        side.labelType = labelType;
        spec.sides = {side};
        // Only an allocated side has a logical media id, and that id is what the sweep hands to
        // the dismount.
        spec.allocated = true;
        rsmsim::Cartridge cartridge = rsmsim::addCartridge(spec);
        loaded.side = cartridge.sides.at(0);
        loaded.logical = cartridge.logicalMedia.at(0);
        rsmsim::loadDrive(loaded.drive, loaded.side, state);
        return loaded;
    }

    DWORD driveState(const NTMS_GUID& drive) const
    {
        NTMS_OBJECTINFORMATIONA info{};
        // Reading through peek leaves no entry in the call log, so checking states does not
        // disturb the expected sequence of calls.
        EXPECT_TRUE(rsmsim::peek(drive, info));
        return info.Info.Drive.State;
    }

    SmallWorld world_;
    int drives_ = 0;
};

TEST_F(SweepTest, DismountsTheHostsVolumesAndLeavesOtherDrivesAlone)
{
    // Five drives, in list order, cover the choices: the host's label, a foreign label, the host's
    // label in an unloaded drive, no medium, and the host's label in other letter case.
    LoadedDrive host = loadedDrive("VRX Standard Label");
    LoadedDrive other = loadedDrive("Other Label", NTMS_DRIVESTATE_LOADED);
    LoadedDrive unloaded = loadedDrive("VRX Standard Label", NTMS_DRIVESTATE_UNLOADED);
    NTMS_GUID empty = emptyDrive();
    LoadedDrive otherCase = loadedDrive("vrx STANDARD label", NTMS_DRIVESTATE_LOADED);
    markTrace();
    RsmStatus status = sentinelStatus();

    EXPECT_EQ(rsmDismountAllDrives(&status), RSM_SUCCESS);
    // After success the status still shows the enumeration. Reads and dismounts that succeed do
    // not write to it, so its step stays 402.
    EXPECT_TRUE(statusIs(status, "EnumerateNtmsObject", 0, 402));
    EXPECT_EQ(driveState(host.drive), static_cast<DWORD>(NTMS_DRIVESTATE_DISMOUNTED));
    // The label type is compared without regard to letter case, so this medium counts as the
    // host's.
    EXPECT_EQ(driveState(otherCase.drive), static_cast<DWORD>(NTMS_DRIVESTATE_DISMOUNTED));
    EXPECT_EQ(driveState(other.drive), static_cast<DWORD>(NTMS_DRIVESTATE_LOADED));
    EXPECT_TRUE(rsmsim::openSessions().empty());
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);

    auto calls = rsmsim::calls();
    std::vector<Op> expectedOps = {Op::OpenNtmsSession,          Op::EnumerateNtmsObject,
                                   Op::GetNtmsObjectInformation, // host drive
                                   Op::GetNtmsObjectInformation, // its side
                                   Op::DismountNtmsMedia,
                                   Op::GetNtmsObjectInformation, // other application's drive
                                   Op::GetNtmsObjectInformation, // its side, left alone
                                   Op::GetNtmsObjectInformation, // unloaded drive: not looked into
                                   Op::GetNtmsObjectInformation, // empty drive
                                   Op::GetNtmsObjectInformation, // label type in other letter case
                                   Op::GetNtmsObjectInformation, Op::DismountNtmsMedia,   Op::CloseNtmsSession};
    // The positions used below hold only if the whole sequence matches, so a mismatch has to stop
    // the test here.
    ASSERT_EQ(loggedOps(), expectedOps);
    EXPECT_EQ(calls[0].text, "Server_Main");
    HANDLE session = calls[0].session;
    EXPECT_EQ(calls[1].session, session);
    EXPECT_FALSE(calls[1].hasObject);
    EXPECT_EQ(calls[1].type, static_cast<DWORD>(NTMS_DRIVE));
    EXPECT_EQ(calls[1].capacity, 50u);
    EXPECT_EQ(calls[1].options, 0u);
    EXPECT_TRUE(rsmsim::sameId(calls[2].object, host.drive));
    EXPECT_EQ(calls[2].type, static_cast<DWORD>(NTMS_DRIVE));
    EXPECT_EQ(calls[2].size, 896u);
    EXPECT_TRUE(rsmsim::sameId(calls[3].object, host.side));
    EXPECT_EQ(calls[3].type, static_cast<DWORD>(NTMS_PARTITION));
    EXPECT_EQ(calls[3].size, 896u);
    // The dismount takes the logical media id and not the id of the side or the drive. A list of
    // one means that each medium is dismounted by a call of its own.
    EXPECT_TRUE(rsmsim::sameId(calls[4].object, host.logical));
    EXPECT_EQ(calls[4].capacity, 1u);
    EXPECT_EQ(calls[4].options, 0u);
    // Entry 7 is the unloaded drive and entry 8 is already the next drive: the state alone decides
    // that the side is not read, although its label would match.
    EXPECT_TRUE(rsmsim::sameId(calls[7].object, unloaded.drive));
    EXPECT_TRUE(rsmsim::sameId(calls[8].object, empty));
    EXPECT_TRUE(rsmsim::sameId(calls[11].object, otherCase.logical));
    // The session closed is the one opened at the start, so the sweep leaves other sessions alone.
    EXPECT_EQ(calls[12].session, session);

    auto readDrive = [](int i, const NTMS_GUID& drive) {
        return std::vector<std::string>{"Call GetNtmsObjectInformation i=" + std::to_string(i) + ".",
                                        guidLine("&list[i]", drive), "Fn=GetNtmsObjectInformation, rc=0"};
    };
    // The index is that of the drive in the list, not a count of reads, so a drive and its side
    // are traced with the same i.
    auto readSide = [](int i, const NTMS_GUID& side) {
        return std::vector<std::string>{"Call GetNtmsObjectInformation i=" + std::to_string(i) + ".",
                                        guidLine("&drive_info.Info.Drive.SavedPartitionId", side),
                                        "Fn=GetNtmsObjectInformation, rc=0"};
    };
    auto dismount = [](const NTMS_GUID& logical) {
        return std::vector<std::string>{"Call DismountNtmsMedia to dismount media from drive.",
                                        guidLine("&partition_info.Info.Partition.LogicalMedia", logical),
                                        "Fn=DismountNtmsMedia, rc=0"};
    };
    std::vector<std::string> expected = {"Entering rsmDismountAllDrives, InstanceApplName:Server_Main",
                                         "OpenNtmsSession: session 1", "Call EnumerateNtmsObject",
                                         "Fn=EnumerateNtmsObject, listsize=5, rc=0"};
    // The parts follow the drives in list order. Drives 2 and 3 add only their own read, and drive
    // 1 adds its side but no dismount.
    for (const auto& part :
         {readDrive(0, host.drive), readSide(0, host.side), dismount(host.logical), readDrive(1, other.drive),
          readSide(1, other.side), readDrive(2, unloaded.drive), readDrive(3, empty), readDrive(4, otherCase.drive),
          readSide(4, otherCase.side), dismount(otherCase.logical)})
        expected.insert(expected.end(), part.begin(), part.end());
    // The two spaces belong to the sweep's own message; rsmTerminate words its line differently.
    expected.push_back("Closing  session 1.");
    expected.push_back("Fn=CloseNtmsSession, rc=0");
    EXPECT_EQ(traceSinceMark(), expected);
}

// A drive that reports a medium but has no saved partition holds nothing to
// look into: it is passed over without a read, and the sweep goes on.
TEST_F(SweepTest, DriveWithoutSavedPartitionIsPassedOver)
{
    NTMS_GUID mounted = emptyDrive();
    // Setting the state without loading a side leaves the drive with no saved partition.
    rsmsim::setDriveState(mounted, NTMS_DRIVESTATE_MOUNTED);
    NTMS_GUID loaded = emptyDrive();
    rsmsim::setDriveState(loaded, NTMS_DRIVESTATE_LOADED);
    LoadedDrive host = loadedDrive("VRX Standard Label");
    RsmStatus status = sentinelStatus();

    EXPECT_EQ(rsmDismountAllDrives(&status), RSM_SUCCESS);
    EXPECT_TRUE(statusIs(status, "EnumerateNtmsObject", 0, 402));
    auto reads = rsmsim::calls(Op::GetNtmsObjectInformation);
    ASSERT_EQ(reads.size(), 4u); // three drives and the host's side
    EXPECT_TRUE(rsmsim::sameId(reads[0].object, mounted));
    EXPECT_TRUE(rsmsim::sameId(reads[1].object, loaded));
    // Entry 2 is the host's drive, so its side comes fourth. The two drives before it added one
    // read each.
    EXPECT_TRUE(rsmsim::sameId(reads[3].object, host.side));
    auto dismounts = rsmsim::calls(Op::DismountNtmsMedia);
    ASSERT_EQ(dismounts.size(), 1u);
    EXPECT_TRUE(rsmsim::sameId(dismounts[0].object, host.logical));
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

TEST_F(SweepTest, NoDriveIsReportedAsMissing)
{
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmDismountAllDrives(&status), RSM_OBJECT_MISSING);
    // Two writes are expected: first the enumeration, then "item not found", which replaces it
    // with rc 0 at step 403.
    EXPECT_TRUE(statusAfter(status, {"EnumerateNtmsObject", "item not found"}, 0, 403));
    // The session is closed on this early way out too, and no drive is read.
    std::vector<Op> expectedOps = {Op::OpenNtmsSession, Op::EnumerateNtmsObject, Op::CloseNtmsSession};
    EXPECT_EQ(loggedOps(), expectedOps);
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

TEST_F(SweepTest, MoreThanFiftyDrivesAreFetchedWithOneEnlargement)
{
    for (int i = 0; i < 52; ++i)
        emptyDrive();
    // With the 52 empty drives this makes 53, three more than the first list can take. Its place
    // at the end shows that the enlarged list is used to its last entry.
    LoadedDrive last = loadedDrive("VRX Standard Label");
    RsmStatus status = sentinelStatus();

    EXPECT_EQ(rsmDismountAllDrives(&status), RSM_SUCCESS);
    // The status keeps 122 from the first, too small enumeration. The second one succeeds and does
    // not overwrite it, so a non-zero rc here goes with RSM_SUCCESS.
    EXPECT_TRUE(statusIs(status, "EnumerateNtmsObject", 122, 402));
    auto enumerations = rsmsim::calls(Op::EnumerateNtmsObject);
    ASSERT_EQ(enumerations.size(), 2u);
    EXPECT_EQ(enumerations[0].capacity, 50u);
    EXPECT_EQ(enumerations[0].result, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // Room for 55 is more than the 53 drives need, so the second enumeration is the last.
    EXPECT_EQ(enumerations[1].capacity, 55u);
    EXPECT_EQ(rsmsim::calls(Op::GetNtmsObjectInformation).size(), 54u); // 53 drives and one side
    auto dismounts = rsmsim::calls(Op::DismountNtmsMedia);
    ASSERT_EQ(dismounts.size(), 1u);
    EXPECT_TRUE(rsmsim::sameId(dismounts[0].object, last.logical));
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

TEST_F(SweepTest, FailingCloseDoesNotChangeTheResult)
{
    LoadedDrive host = loadedDrive("VRX Standard Label");
    rsmsim::injectFault(Op::CloseNtmsSession, ERROR_INVALID_HANDLE);
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmDismountAllDrives(&status), RSM_SUCCESS);
    // The failed close leaves no mark in the status either, so the caller learns nothing of it.
    EXPECT_TRUE(statusIs(status, "EnumerateNtmsObject", 0, 402));
    auto dismounts = rsmsim::calls(Op::DismountNtmsMedia);
    ASSERT_EQ(dismounts.size(), 1u);
    EXPECT_TRUE(rsmsim::sameId(dismounts[0].object, host.logical));
    // The close is tried once and not repeated.
    EXPECT_EQ(rsmsim::calls(Op::CloseNtmsSession).size(), 1u);
}

struct SweepFailure {
    const char* name;
    // Arranges the fault once the drives exist, so that it can be tied to the first drive or its
    // side. Being a plain function pointer, it takes only lambdas without captures.
    void (*arrange)(const LoadedDrive& first);
    int code;
    std::vector<std::string> writes; // the funcNames written to the status, in order
    DWORD rc;
    DWORD location;
    size_t reads;     // GetNtmsObjectInformation calls made
    size_t dismounts; // DismountNtmsMedia calls made
};

TEST_F(SweepTest, FirstFailureEndsTheSweepAndTheSessionIsStillClosed)
{
    const std::string enumerate = "EnumerateNtmsObject";
    // The rows follow the sweep from step to step. A fault without a count answers every call, so
    // "second enumeration" fails twice and ends at 405. When only the first enumeration finds
    // nothing, the repeated one succeeds: both drives are swept, with four reads and two
    // dismounts, while the status keeps 4312.
    const SweepFailure cases[] = {
        {"drive list allocation",
         [](const LoadedDrive&) { rsmsim::failLocalAlloc(1); },
         RSM_OUT_OF_MEMORY,
         {"LocalAlloc"},
         20,
         401,
         0,
         0},
        {"enumeration",
         [](const LoadedDrive&) { rsmsim::injectFault(Op::EnumerateNtmsObject, 4313, 1); },
         RSM_FAILED,
         {enumerate},
         4313,
         402,
         0,
         0},
        {"enumeration not found, then found",
         [](const LoadedDrive&) { rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_OBJECT_NOT_FOUND, 1); },
         RSM_SUCCESS,
         {enumerate},
         4312,
         402,
         4,
         2},
        {"second enumeration",
         [](const LoadedDrive&) { rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_INSUFFICIENT_BUFFER); },
         RSM_FAILED,
         {enumerate, enumerate},
         122,
         405,
         0,
         0},
        {"enlarged list allocation",
         [](const LoadedDrive&) {
             rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_INSUFFICIENT_BUFFER, 1);
             // The second allocation is the enlarged list; the first one has to succeed for the
             // sweep to get that far.
             rsmsim::failLocalAlloc(2);
         },
         RSM_NO_MEMORY,
         {enumerate, "LocalAlloc"},
         122,
         404,
         0,
         0},
        {"enlarged list allocation after not found",
         [](const LoadedDrive&) {
             rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_OBJECT_NOT_FOUND, 1);
             // A first answer of not found takes the same way to a new list as a buffer that is
             // too small, so the same allocation fails. Here the status is expected to end with
             // 147 instead of 122.
             rsmsim::failLocalAlloc(2);
         },
         RSM_NO_MEMORY,
         {enumerate, "LocalAlloc"},
         147,
         404,
         0,
         0},
        {"drive read",
         [](const LoadedDrive& first) { rsmsim::injectFault(Op::GetNtmsObjectInformation, 4313, 1, &first.drive); },
         RSM_FAILED,
         {enumerate, "GetNtmsObjectInformation"},
         4313,
         406,
         1,
         0},
        {"side read",
         [](const LoadedDrive& first) { rsmsim::injectFault(Op::GetNtmsObjectInformation, 4313, 1, &first.side); },
         RSM_FAILED,
         {enumerate, "GetNtmsObjectInformation"},
         4313,
         407,
         2,
         0},
        {"dismount",
         [](const LoadedDrive&) { rsmsim::injectFault(Op::DismountNtmsMedia, ERROR_BUSY, 1); },
         RSM_FAILED,
         {enumerate, "DismountNtmsMedia"},
         ERROR_BUSY,
         408,
         2,
         1},
    };
    for (const SweepFailure& c : cases) {
        SCOPED_TRACE(c.name);
        rsmsim::reset();
        // The reset also removes the library and its drives, so the world has to be built again
        // before drives can be added.
        world_ = buildSmallWorld({.pool = false});
        LoadedDrive first = loadedDrive("VRX Standard Label");
        // A second host drive shows that the sweep really stops. If it went on after a failed
        // first read, the count of reads would be higher than the one in the table.
        loadedDrive("VRX Standard Label");
        c.arrange(first);
        RsmStatus status = sentinelStatus();

        EXPECT_EQ(rsmDismountAllDrives(&status), c.code);
        EXPECT_TRUE(statusAfter(status, c.writes, c.rc, c.location));
        EXPECT_EQ(rsmsim::calls(Op::GetNtmsObjectInformation).size(), c.reads);
        EXPECT_EQ(rsmsim::calls(Op::DismountNtmsMedia).size(), c.dismounts);
        // Whatever step failed, the session had been opened by then and is closed exactly once.
        EXPECT_EQ(rsmsim::calls(Op::CloseNtmsSession).size(), 1u);
        EXPECT_TRUE(rsmsim::openSessions().empty());
        EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
        // Takes back an allocation failure that may still be pending, so that it cannot strike in
        // the next case.
        rsmsim::failLocalAlloc(0);
    }
}

TEST_F(SweepTest, WithoutASessionNothingIsAskedOfRsmAndNothingIsClosed)
{
    struct NoSession {
        const char* name;
        DWORD lastError;
        // Makes the drive list allocation fail as well, on top of the refused open.
        bool allocFails;
        int code;
        std::vector<std::string> writes;
        DWORD rc;
        DWORD location;
        size_t opens;
    };
    const NoSession cases[] = {
        {"not ready throughout", ERROR_NOT_READY, false, RSM_NO_SESSION, {"OpenNtmsSession"}, 21, 400, 10},
        {"access denied", ERROR_ACCESS_DENIED, false, RSM_FAILED, {"OpenNtmsSession"}, 5, 400, 1},
        // The drive list is allocated even without a session, and its
        // failure is what the caller hears.
        {"allocation fails too",
         ERROR_ACCESS_DENIED,
         true,
         RSM_OUT_OF_MEMORY,
         {"OpenNtmsSession", "LocalAlloc"},
         20,
         401,
         1},
    };
    // With a host volume waiting in a drive, a sweep that went on without a session would show up
    // in the call log.
    loadedDrive("VRX Standard Label");
    for (const NoSession& c : cases) {
        SCOPED_TRACE(c.name);
        rsmsim::clearCalls();
        // The open fault has no count and would otherwise stay in force beside the next case's
        // fault.
        rsmsim::clearFaults();
        rsmsim::injectFault(Op::OpenNtmsSession, c.lastError);
        if (c.allocFails) rsmsim::failLocalAlloc(1);
        // There is no reset in this loop, so pauses pile up over the cases and only the difference
        // counts.
        size_t sleepsBefore = rsmsim::sleeps().size();
        RsmStatus status = sentinelStatus();

        EXPECT_EQ(rsmDismountAllDrives(&status), c.code);
        // A failed open alone ends at step 400. If the list allocation fails too, a second write
        // follows and 401 is what remains.
        EXPECT_TRUE(statusAfter(status, c.writes, c.rc, c.location));
        // The total equals the number of opens, so neither an enumeration nor a close was sent.
        EXPECT_EQ(rsmsim::calls().size(), c.opens);
        EXPECT_EQ(rsmsim::calls(Op::OpenNtmsSession).size(), c.opens);
        // One pause fewer than opens: ten opens add nine, while access denied adds none.
        EXPECT_EQ(rsmsim::sleeps().size() - sleepsBefore, c.opens - 1);
        EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
        rsmsim::failLocalAlloc(0);
    }
}

} // namespace
