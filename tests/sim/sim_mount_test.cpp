// The stand-in's mounts: into the first free drive or a specific one, the
// waits and refusals, offline media, and the dismount back into the home
// slot or, deferred, into a Dismountable drive.
#include "support/sim_fixture.h"

namespace {

// Six cartridges are allocated for a library of four drives, so a test can fill all drives and
// still have media left to ask for.
class SimMount : public SimDefaultWorldTest {
  protected:
    // The base setup must run first, because it provides the session and the world used here. A
    // failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs with null
    // logical ids.
    void SetUp() override
    {
        SimDefaultWorldTest::SetUp();
        NTMS_GUID pool = rsmsim::addPool("Pools", NTMS_POOLTYPE_APPLICATION, &world_.mediaType);
        for (int i = 0; i < 6; ++i) {
            NTMS_GUID logical{};
            NTMS_GUID side = world_.cartridges[i].sides[0];
            ASSERT_EQ(
                AllocateNtmsMedia(session_, &pool, &side, &logical, NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE, 0, nullptr),
                0u);
            logical_[i] = logical;
        }
    }

    // The drive is both input and output: it names the wanted drive for a specific mount and
    // receives the chosen one on success. The timeout of 1000 is the value that the recorded
    // sleeps show whenever a mount had to wait.
    DWORD mount(NTMS_GUID media, NTMS_GUID& drive, DWORD options = 0)
    {
        return MountNtmsMedia(session_, &media, &drive, 1, NTMS_MOUNT_READ | NTMS_MOUNT_WRITE | options, 0, 1000,
                              nullptr);
    }

    NTMS_GUID logical_[6]{};
};

TEST_F(SimMount, NullDriveMeansTheFirstFreeDriveWhoseIdIsWrittenBack)
{
    NTMS_GUID drive{};
    ASSERT_EQ(mount(logical_[0], drive), 0u);
    EXPECT_ID(drive, world_.drives[0]);
    NTMS_GUID second{};
    ASSERT_EQ(mount(world_.cartridges[1].sides[0], second), 0u); // a side id mounts as well
    EXPECT_ID(second, world_.drives[1]);

    const auto& cartridge = world_.cartridges[0];
    auto d = peekAt(drive).Info.Drive;
    EXPECT_EQ(d.State, static_cast<DWORD>(NTMS_DRIVESTATE_MOUNTED));
    EXPECT_ID(d.SavedPartitionId, cartridge.sides[0]);
    auto pm = peekAt(cartridge.physical).Info.PhysicalMedia;
    EXPECT_EQ(pm.MediaState, static_cast<DWORD>(NTMS_MEDIASTATE_MOUNTED));
    EXPECT_ID(pm.Location, drive);
    EXPECT_EQ(pm.LocationType, static_cast<DWORD>(NTMS_DRIVE));
    EXPECT_ID(pm.MountedPartition, cartridge.sides[0]);
    // The home slot reads as empty while its medium is in a drive.
    EXPECT_EQ(peekAt(world_.slots[0]).Info.StorageSlot.State, static_cast<DWORD>(NTMS_SLOTSTATE_EMPTY));
}

// The drive id names the drive only with NTMS_MOUNT_SPECIFIC_DRIVE;
// otherwise whatever it holds is overwritten with the drive RSM chose.
TEST_F(SimMount, DriveIdCountsOnlyForASpecificDriveMount)
{
    // Drive 2 is free and could have been used. The mount still goes to drive 0, the first free
    // one, because the id is ignored without the flag.
    NTMS_GUID stale = world_.drives[2];
    ASSERT_EQ(mount(logical_[0], stale), 0u);
    EXPECT_ID(stale, world_.drives[0]);

    NTMS_GUID drive = world_.drives[2];
    // Drive 1 would be the next free one, so landing in drive 2 shows that the flag made the id
    // count.
    ASSERT_EQ(mount(logical_[1], drive, NTMS_MOUNT_SPECIFIC_DRIVE), 0u);
    EXPECT_ID(drive, world_.drives[2]);
    EXPECT_ID(peekAt(world_.cartridges[1].physical).Info.PhysicalMedia.Location, world_.drives[2]);

    rsmsim::LibrarySpec spec;
    spec.name = "LIB2";
    // This drive exists but belongs to a second library, so it is refused with another error than
    // an id that is no drive at all.
    NTMS_GUID elsewhere = rsmsim::addDrive(rsmsim::addLibrary(spec), "\\\\.\\Tape9");
    NTMS_GUID unknown = filledId(0x42);
    struct Case {
        const char* name;
        NTMS_GUID drive;
        DWORD options;
        DWORD expected;
        // The waits the case should add to the recorded sleeps; an empty list means that it is
        // refused at once.
        std::vector<DWORD> sleeps;
    } cases[] = {
        {"no such drive", unknown, 0, ERROR_INVALID_DRIVE, {}},
        {"another library's drive", elsewhere, 0, ERROR_DRIVE_MEDIA_MISMATCH, {}},
        {"a busy drive, waited for", world_.drives[2], 0, ERROR_TIMEOUT, {1000}},
        {"a busy drive, not waited for", world_.drives[2], NTMS_MOUNT_ERROR_NOT_AVAILABLE, ERROR_BUSY, {}},
    };
    for (const Case& c : cases) {
        // Sleeps pile up over the cases, so the count is taken before each one and only the
        // entries after it are compared.
        size_t slept = rsmsim::sleeps().size();
        NTMS_GUID asked = c.drive;
        EXPECT_EQ(mount(logical_[3], asked, NTMS_MOUNT_SPECIFIC_DRIVE | c.options), c.expected) << c.name;
        // A refused mount leaves the caller's drive id as it was.
        EXPECT_ID(asked, c.drive);
        auto sleeps = rsmsim::sleeps();
        EXPECT_EQ(std::vector<DWORD>(sleeps.begin() + static_cast<long>(slept), sleeps.end()), c.sleeps) << c.name;
        // The medium stays idle, so the refusal came before anything was moved.
        EXPECT_EQ(peekAt(world_.cartridges[3].physical).Info.PhysicalMedia.MediaState,
                  static_cast<DWORD>(NTMS_MEDIASTATE_IDLE));
    }
}

TEST_F(SimMount, RefusalsLeaveEverythingAsItWas)
{
    NTMS_GUID drive{};
    ASSERT_EQ(mount(logical_[0], drive), 0u);
    NTMS_GUID again{};
    EXPECT_EQ(mount(logical_[0], again), static_cast<DWORD>(ERROR_BUSY)); // in use: waited for, still busy
    EXPECT_EQ(rsmsim::sleeps(), std::vector<DWORD>{1000});
    // Media 1 to 3 fill the other three drives. The assignment resets the id to null and yields
    // the variable itself, which can therefore be passed by reference.
    for (int i = 1; i < 4; ++i)
        ASSERT_EQ(mount(logical_[i], again = rsmsim::kNullId), 0u);
    NTMS_GUID none{};
    // The code tells which side was short: a medium already in use ends in ERROR_BUSY after the
    // wait, while a free medium without a drive ends in ERROR_TIMEOUT.
    EXPECT_EQ(mount(logical_[4], none), static_cast<DWORD>(ERROR_TIMEOUT)); // every drive holds a medium
    EXPECT_EQ(mount(logical_[4], none, NTMS_MOUNT_ERROR_NOT_AVAILABLE), static_cast<DWORD>(ERROR_BUSY));
    EXPECT_ID(none, rsmsim::kNullId);
    // Two waits in all: one for the medium in use and one for a free drive. The call with
    // NTMS_MOUNT_ERROR_NOT_AVAILABLE added none.
    EXPECT_EQ(rsmsim::sleeps(), (std::vector<DWORD>{1000, 1000}));
    EXPECT_EQ(peekAt(world_.cartridges[4].physical).Info.PhysicalMedia.MediaState,
              static_cast<DWORD>(NTMS_MEDIASTATE_IDLE));

    NTMS_GUID unknown = filledId(0x42);
    // This is reported although every drive is full, so the media id is checked before a drive is
    // looked for.
    EXPECT_EQ(mount(unknown, none), static_cast<DWORD>(ERROR_INVALID_MEDIA));
    NTMS_GUID media[2] = {logical_[4], logical_[5]};
    NTMS_GUID drives[2]{};
    EXPECT_EQ(MountNtmsMedia(session_, media, drives, 2, 0, 0, 0, nullptr),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// An offline cartridge is in the offline library: a mount waits for the
// operator to bring it, or fails at once with NTMS_MOUNT_ERROR_OFFLINE.
TEST_F(SimMount, OfflineMediumIsInTheOfflineLibrary)
{
    rsmsim::CartridgeSpec offline;
    // The spec names no library, and that is what makes the cartridge offline.
    offline.mediaType = world_.mediaType;
    auto shelf = rsmsim::addCartridge(offline);
    auto pm = peekAt(shelf.physical).Info.PhysicalMedia;
    auto library = peekAt(pm.CurrentLibrary);
    EXPECT_EQ(library.dwType, static_cast<DWORD>(NTMS_LIBRARY));
    EXPECT_EQ(library.Info.Library.LibraryType, static_cast<DWORD>(NTMS_LIBRARYTYPE_OFFLINE));
    rsmsim::CartridgeSpec another = offline;
    // A second offline cartridge lands in the same library, so there is one shared offline library
    // and not one for each cartridge.
    EXPECT_ID(peekAt(rsmsim::addCartridge(another).physical).Info.PhysicalMedia.CurrentLibrary, pm.CurrentLibrary);

    NTMS_GUID none{};
    // The mount that fails at once runs first, so the list of sleeps can be checked while it is
    // still empty. Without the option the next call waits its 1000 and times out.
    EXPECT_EQ(mount(shelf.sides[0], none, NTMS_MOUNT_ERROR_OFFLINE), static_cast<DWORD>(ERROR_MEDIA_OFFLINE));
    EXPECT_TRUE(rsmsim::sleeps().empty());
    EXPECT_EQ(mount(shelf.sides[0], none), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(rsmsim::sleeps(), std::vector<DWORD>{1000});
}

TEST_F(SimMount, DismountReturnsTheMediumToItsHomeSlot)
{
    NTMS_GUID drive{};
    ASSERT_EQ(mount(logical_[0], drive), 0u);
    ASSERT_EQ(DismountNtmsMedia(session_, &logical_[0], 1, 0), 0u);

    const auto& cartridge = world_.cartridges[0];
    auto d = peekAt(drive).Info.Drive;
    EXPECT_EQ(d.State, static_cast<DWORD>(NTMS_DRIVESTATE_DISMOUNTED));
    // The saved side outlives the dismount, so it does not prove that a medium is in the drive;
    // the drive's state has to be read for that.
    EXPECT_ID(d.SavedPartitionId, cartridge.sides[0]); // the side last in the drive
    auto pm = peekAt(cartridge.physical).Info.PhysicalMedia;
    EXPECT_EQ(pm.MediaState, static_cast<DWORD>(NTMS_MEDIASTATE_IDLE));
    EXPECT_ID(pm.Location, world_.slots[0]);
    EXPECT_EQ(pm.LocationType, static_cast<DWORD>(NTMS_STORAGESLOT));
    EXPECT_ID(pm.MountedPartition, rsmsim::kNullId);
    EXPECT_EQ(peekAt(world_.slots[0]).Info.StorageSlot.State, static_cast<DWORD>(NTMS_SLOTSTATE_FULL));
    // A known medium that is not mounted gives ERROR_INVALID_STATE, while an id that names no
    // medium gives ERROR_INVALID_MEDIA.
    EXPECT_EQ(DismountNtmsMedia(session_, &logical_[0], 1, 0), static_cast<DWORD>(ERROR_INVALID_STATE));
    NTMS_GUID unknown = filledId(0x42);
    EXPECT_EQ(DismountNtmsMedia(session_, &unknown, 1, 0), static_cast<DWORD>(ERROR_INVALID_MEDIA));

    // The drive is free again.
    NTMS_GUID next{};
    ASSERT_EQ(mount(logical_[1], next), 0u);
    // Drive 0 is chosen again as the first free one, although its saved side still names the
    // earlier medium.
    EXPECT_ID(next, world_.drives[0]);
}

// A deferred dismount leaves the medium in a drive marked Dismountable; the
// same medium mounts there again, and a later mount may take the drive when
// no drive is free.
TEST_F(SimMount, DeferredDismountLeavesTheDriveDismountable)
{
    NTMS_GUID drive{};
    ASSERT_EQ(mount(logical_[0], drive), 0u);
    ASSERT_EQ(DismountNtmsMedia(session_, &logical_[0], 1, NTMS_DISMOUNT_DEFERRED), 0u);
    EXPECT_EQ(peekAt(drive).Info.Drive.State, static_cast<DWORD>(NTMS_DRIVESTATE_DISMOUNTABLE));
    // Unlike after a plain dismount, the medium is still in the drive and not in its slot.
    EXPECT_ID(peekAt(world_.cartridges[0].physical).Info.PhysicalMedia.Location, drive);

    NTMS_GUID again{};
    ASSERT_EQ(mount(logical_[0], again), 0u);
    EXPECT_ID(again, drive);
    EXPECT_EQ(peekAt(drive).Info.Drive.State, static_cast<DWORD>(NTMS_DRIVESTATE_MOUNTED));

    // Asked into another drive, it moves there.
    ASSERT_EQ(DismountNtmsMedia(session_, &logical_[0], 1, NTMS_DISMOUNT_DEFERRED), 0u);
    NTMS_GUID other = world_.drives[3];
    ASSERT_EQ(mount(logical_[0], other, NTMS_MOUNT_SPECIFIC_DRIVE), 0u);
    EXPECT_ID(peekAt(world_.cartridges[0].physical).Info.PhysicalMedia.Location, world_.drives[3]);
    // The medium left this drive for drive 3, so the drive is now free and no longer Dismountable.
    EXPECT_EQ(peekAt(drive).Info.Drive.State, static_cast<DWORD>(NTMS_DRIVESTATE_DISMOUNTED));
    // A plain dismount empties drive 3 as well, so the next mount starts from four free drives and
    // takes the first.
    ASSERT_EQ(DismountNtmsMedia(session_, &logical_[0], 1, 0), 0u);
    ASSERT_EQ(mount(logical_[0], again = rsmsim::kNullId), 0u);
    EXPECT_ID(again, drive);

    ASSERT_EQ(DismountNtmsMedia(session_, &logical_[0], 1, NTMS_DISMOUNT_DEFERRED), 0u);
    // Media 1 to 3 go to drives 1 to 3. Drive 0 comes first in order but still holds the deferred
    // medium, so it is passed over while another drive is free.
    for (int i = 1; i < 4; ++i)
        ASSERT_EQ(mount(logical_[i], again = rsmsim::kNullId), 0u); // the free drives first
    NTMS_GUID taken{};
    ASSERT_EQ(mount(logical_[4], taken), 0u);
    // Now no drive is free, so medium 4 takes the Dismountable one, and the medium in it goes back
    // to slot 0.
    EXPECT_ID(taken, drive);
    EXPECT_ID(peekAt(world_.cartridges[0].physical).Info.PhysicalMedia.Location, world_.slots[0]);
    // Taking over a Dismountable drive does not count as a wait.
    EXPECT_TRUE(rsmsim::sleeps().empty());
}

TEST_F(SimMount, LoadedDriveIsDismountedThroughItsSavedSide)
{
    // What the drive sweep does: read the drive, then dismount the logical
    // media of its saved partition.
    rsmsim::loadDrive(world_.drives[1], world_.cartridges[2].sides[0], NTMS_DRIVESTATE_LOADED);
    // The drive was put into the Loaded state directly, without a mount call, so its saved side is
    // the only lead to the medium.
    auto d = peekAt(world_.drives[1]).Info.Drive;
    EXPECT_EQ(d.State, static_cast<DWORD>(NTMS_DRIVESTATE_LOADED));
    // The path runs from the drive to its saved side and on to that side's logical medium. It
    // works because setup allocated this side; an unallocated one would give a null id.
    NTMS_GUID logical = peekAt(d.SavedPartitionId).Info.Partition.LogicalMedia;
    EXPECT_ID(logical, logical_[2]);
    // A Loaded drive can be dismounted like a Mounted one, and it ends in the same Dismounted
    // state.
    ASSERT_EQ(DismountNtmsMedia(session_, &logical, 1, 0), 0u);
    EXPECT_EQ(peekAt(world_.drives[1]).Info.Drive.State, static_cast<DWORD>(NTMS_DRIVESTATE_DISMOUNTED));
}

} // namespace
