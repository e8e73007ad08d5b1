// The stand-in's mounts: into the first free drive or a named one, the
// refusals, and the dismount back into the home slot.
#include "support/sim_fixture.h"

namespace {

class SimMount : public SimDefaultWorldTest {
  protected:
    void SetUp() override
    {
        // Has to come first: it opens session_ and fills world_, which the pool and the
        // allocations below read.
        SimDefaultWorldTest::SetUp();
        NTMS_GUID pool = rsmsim::addPool("Pools", NTMS_POOLTYPE_APPLICATION, &world_.mediaType);
        // Six are needed by the refusal case: four fill the drives, and the last two make up its
        // call with two media.
        for (int i = 0; i < 6; ++i) {
            NTMS_GUID logical{};
            NTMS_GUID side = world_.cartridges[i].sides[0];
            // Naming the side ties logical_[i] to cartridge i instead of leaving the choice to
            // RSM.
            ASSERT_EQ(
                AllocateNtmsMedia(session_, &pool, &side, &logical, NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE, 0, nullptr),
                0u);
            logical_[i] = logical;
        }
    }

    // drive goes in and out: a null id asks for any free drive, and a successful mount leaves the
    // id of the drive used in it.
    DWORD mount(NTMS_GUID media, NTMS_GUID& drive)
    {
        return MountNtmsMedia(session_, &media, &drive, 1, NTMS_MOUNT_READ | NTMS_MOUNT_WRITE, 0, 1000, nullptr);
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

    // Checked after the second mount, so this also shows that mounting cartridge 1 left the
    // records of cartridge 0 alone.
    const auto& cartridge = world_.cartridges[0];
    auto d = peekAt(drive).Info.Drive;
    EXPECT_EQ(d.State, static_cast<DWORD>(NTMS_DRIVESTATE_MOUNTED));
    // The drive records the side, not the logical id that the mount was given.
    EXPECT_ID(d.SavedPartitionId, cartridge.sides[0]);
    auto pm = peekAt(cartridge.physical).Info.PhysicalMedia;
    EXPECT_EQ(pm.MediaState, static_cast<DWORD>(NTMS_MEDIASTATE_MOUNTED));
    EXPECT_ID(pm.Location, drive);
    EXPECT_EQ(pm.LocationType, static_cast<DWORD>(NTMS_DRIVE));
    EXPECT_ID(pm.MountedPartition, cartridge.sides[0]);
    EXPECT_EQ(peekAt(world_.slots[0]).Info.StorageSlot.State, static_cast<DWORD>(NTMS_SLOTSTATE_EMPTY));
}

TEST_F(SimMount, NamedDriveMustBeFreeAndInTheMediumsLibrary)
{
    // Drives 0 and 1 are free too, so getting drive 2 shows that the name was followed.
    NTMS_GUID drive = world_.drives[2];
    ASSERT_EQ(mount(logical_[0], drive), 0u);
    EXPECT_ID(drive, world_.drives[2]);
    EXPECT_ID(peekAt(world_.cartridges[0].physical).Info.PhysicalMedia.Location, world_.drives[2]);

    // Other drives are still free, so the refusal shows that a busy named drive is not swapped for
    // one of them.
    NTMS_GUID busy = world_.drives[2];
    EXPECT_EQ(mount(logical_[1], busy), static_cast<DWORD>(ERROR_DEVICE_NOT_AVAILABLE));
    rsmsim::LibrarySpec spec;
    spec.name = "LIB2";
    // This drive is empty, but it belongs to LIB2 and the cartridge does not, so being free is not
    // enough.
    NTMS_GUID elsewhere = rsmsim::addDrive(rsmsim::addLibrary(spec), "\\\\.\\Tape9");
    EXPECT_EQ(mount(logical_[1], elsewhere), static_cast<DWORD>(ERROR_DEVICE_NOT_AVAILABLE));
}

TEST_F(SimMount, RefusalsLeaveEverythingAsItWas)
{
    NTMS_GUID drive{};
    ASSERT_EQ(mount(logical_[0], drive), 0u);
    NTMS_GUID again{};
    // Three drives are still free here, so it is the medium, already mounted, that causes the
    // refusal.
    EXPECT_EQ(mount(logical_[0], again), static_cast<DWORD>(ERROR_MEDIA_UNAVAILABLE));
    // Media 1 to 3 join medium 0 and fill the four drives. The id is set back to null each round,
    // because the previous mount wrote a drive that is now busy into it.
    for (int i = 1; i < 4; ++i)
        ASSERT_EQ(mount(logical_[i], again = rsmsim::kNullId), 0u);
    NTMS_GUID none{};
    EXPECT_EQ(mount(logical_[4], none), static_cast<DWORD>(ERROR_TIMEOUT)); // every drive holds a medium
    // A refused mount writes no drive id back.
    EXPECT_ID(none, rsmsim::kNullId);
    EXPECT_EQ(peekAt(world_.cartridges[4].physical).Info.PhysicalMedia.MediaState,
              static_cast<DWORD>(NTMS_MEDIASTATE_IDLE));

    rsmsim::CartridgeSpec offline;
    offline.mediaType = world_.mediaType;
    auto shelf = rsmsim::addCartridge(offline);
    // All drives are still full, yet the answer is not the timeout: an offline medium is reported
    // ahead of the lack of a drive.
    EXPECT_EQ(mount(shelf.sides[0], none), static_cast<DWORD>(ERROR_MEDIA_OFFLINE));

    NTMS_GUID unknown = filledId(0x42);
    EXPECT_EQ(mount(unknown, none), static_cast<DWORD>(ERROR_OBJECT_NOT_FOUND));
    // Both media exist and are idle, so the count of two is what gets refused.
    NTMS_GUID media[2] = {logical_[4], logical_[5]};
    NTMS_GUID drives[2]{};
    EXPECT_EQ(MountNtmsMedia(session_, media, drives, 2, 0, 0, 0, nullptr),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(SimMount, DismountReturnsTheMediumToItsHomeSlot)
{
    NTMS_GUID drive{};
    ASSERT_EQ(mount(logical_[0], drive), 0u);
    ASSERT_EQ(DismountNtmsMedia(session_, &logical_[0], 1, 0), 0u);

    const auto& cartridge = world_.cartridges[0];
    auto d = peekAt(drive).Info.Drive;
    EXPECT_EQ(d.State, static_cast<DWORD>(NTMS_DRIVESTATE_DISMOUNTED));
    EXPECT_ID(d.SavedPartitionId, cartridge.sides[0]); // the side last in the drive
    auto pm = peekAt(cartridge.physical).Info.PhysicalMedia;
    EXPECT_EQ(pm.MediaState, static_cast<DWORD>(NTMS_MEDIASTATE_IDLE));
    EXPECT_ID(pm.Location, world_.slots[0]);
    EXPECT_EQ(pm.LocationType, static_cast<DWORD>(NTMS_STORAGESLOT));
    EXPECT_ID(pm.MountedPartition, rsmsim::kNullId);
    EXPECT_EQ(peekAt(world_.slots[0]).Info.StorageSlot.State, static_cast<DWORD>(NTMS_SLOTSTATE_FULL));
    // The medium is in no drive any more, and a repeated dismount is an error, not a silent
    // success.
    EXPECT_EQ(DismountNtmsMedia(session_, &logical_[0], 1, 0), static_cast<DWORD>(ERROR_INVALID_OPERATION));

    // The drive is free again.
    NTMS_GUID next{};
    // With a null id the first free drive is taken, so getting drive 0 again shows that the
    // dismounted state counts as free.
    ASSERT_EQ(mount(logical_[1], next), 0u);
    EXPECT_ID(next, world_.drives[0]);
}

TEST_F(SimMount, LoadedDriveIsDismountedThroughItsSavedSide)
{
    // What the drive sweep does: read the drive, then dismount the logical
    // media of its saved partition.
    rsmsim::loadDrive(world_.drives[1], world_.cartridges[2].sides[0], NTMS_DRIVESTATE_LOADED);
    auto d = peekAt(world_.drives[1]).Info.Drive;
    EXPECT_EQ(d.State, static_cast<DWORD>(NTMS_DRIVESTATE_LOADED));
    // The chain runs from drive 1 to its saved side, side 0 of cartridge 2, and from there to
    // logical_[2].
    NTMS_GUID logical = peekAt(d.SavedPartitionId).Info.Partition.LogicalMedia;
    EXPECT_ID(logical, logical_[2]);
    ASSERT_EQ(DismountNtmsMedia(session_, &logical, 1, 0), 0u);
    EXPECT_EQ(peekAt(world_.drives[1]).Info.Drive.State, static_cast<DWORD>(NTMS_DRIVESTATE_DISMOUNTED));
}

} // namespace
