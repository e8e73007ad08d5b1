// Volumes end to end against the stand-in's default world, with the pools
// that the library builds: a scratch volume allocated and released by id,
// and a named volume reclaimed from the application's Import pool and
// released by name.
#include <cstdio>
#include <cstring>

#include "support/fixture.h"
#include "support/volume_world.h"

namespace {

using rsmsim::sameId;

// Runs allocation and release through the library against a simulated world, with one session,
// pool and RsmExt per test. SetUp builds the world, creates the pool in a session of its own,
// closes that, and lets rsmLibInitialize supply the working session and pool that go into ext_.
// Allocating calls fill the ids in ext_, and the tests then ask the world whether it agrees.
// TearDown ends the session before it counts local allocations, which must be zero.
class VolumeEndToEndTest : public LibraryTest {
  protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        world_ = rsmsim::buildDefaultWorld();
        initialize();
        traceOn();
        RsmStatus status = sentinelStatus();
        HANDLE builder = openSession();
        ASSERT_EQ(rsmBuildMediaPool(builder, "LIB1", "LTO", &status), RSM_SUCCESS);
        ASSERT_EQ(CloseNtmsSession(builder), 0u);
        ASSERT_EQ(rsmLibInitialize(&session_, &pool_, "LIB1", &status), RSM_SUCCESS);
        std::memset(&ext_, 0, sizeof ext_);
        ext_.session = session_;
        ext_.mediaPool = pool_;
    }

    void TearDown() override
    {
        EXPECT_EQ(rsmTerminate(session_), 0);
        EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
        LibraryTest::TearDown();
    }

    rsmsim::DefaultWorld world_;
    HANDLE session_{};
    NTMS_GUID pool_{};
    RsmExt ext_{};
};

TEST_F(VolumeEndToEndTest, ScratchVolumeIsAllocatedAndReleasedById)
{
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(rsmAllocateFromScratch(&ext_, 5000, &status), RSM_SUCCESS);
    EXPECT_TRUE(statusIs(status, "AllocateNtmsMedia", 0, 1));
    EXPECT_TRUE(sameId(volumes::poolOf(ext_.PMID), pool_));
    // Checks the link from both ends: the world's record for the side must name the same logical
    // media that the call returned.
    EXPECT_TRUE(sameId(volumes::logicalMediaOf(ext_.partId), ext_.LMID));

    status = sentinelStatus();
    ASSERT_EQ(rsmDeleteById(&ext_.LMID, session_, &status), RSM_SUCCESS);
    EXPECT_TRUE(statusIs(status, "DeallocateNtmsMedia", 0, 15));
    // Release removes the logical media from the side, so its record falls back to the null id.
    EXPECT_TRUE(rsmsim::isNullId(volumes::logicalMediaOf(ext_.partId)));
    EXPECT_TRUE(rsmsim::sleeps().empty());
}

TEST_F(VolumeEndToEndTest, NamedVolumeIsReclaimedFromTheImportPoolAndReleasedByName)
{
    auto importLto = rsmsim::findPool("Pools\\Main\\Import\\LTO");
    // The pool is dereferenced below, so the test stops here if it was not found.
    ASSERT_TRUE(importLto.has_value());
    rsmsim::CartridgeSpec spec;
    spec.library = world_.library;
    spec.mediaType = world_.mediaType;
    spec.pool = *importLto;
    // Bar code and label differ, so the request for "vol042" can match just the label, and does so
    // despite the lower case.
    spec.barCode = "VRX042";
    spec.sides[0].labelId = "VOL042";
    rsmsim::Cartridge volume = rsmsim::addCartridge(spec);

    std::snprintf(ext_.volser, sizeof ext_.volser, "%s", "vol042");
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(rsmGetSpecificVolser(&ext_, 5000, &status), RSM_SUCCESS);
    EXPECT_TRUE(statusIs(status, "AllocateNtmsMedia", 0, 319));
    EXPECT_TRUE(sameId(ext_.PMID, volume.physical));
    EXPECT_TRUE(sameId(ext_.partId, volume.sides[0]));
    // The volume has left the Import pool for the library's own.
    EXPECT_TRUE(sameId(volumes::poolOf(volume.physical), pool_));
    EXPECT_TRUE(sameId(volumes::logicalMediaOf(volume.sides[0]), ext_.LMID));

    // Now in the library pool, the same request finds it by the lookup alone.
    RsmExt again = ext_;
    // Cleared so that the id compared below must come from this call and not from the copy.
    again.LMID = again.PMID = again.partId = rsmsim::kNullId;
    status = sentinelStatus();
    ASSERT_EQ(rsmGetSpecificVolser(&again, 5000, &status), RSM_SUCCESS);
    EXPECT_TRUE(statusIs(status, "GetNtmsObjectInformation", 0, 39));
    EXPECT_TRUE(sameId(again.LMID, ext_.LMID));

    status = sentinelStatus();
    ASSERT_EQ(rsmDelete("VOL042", session_, &pool_, &status), RSM_SUCCESS);
    EXPECT_TRUE(statusIs(status, "DeallocateNtmsMedia", 0, 14));
    EXPECT_TRUE(rsmsim::isNullId(volumes::logicalMediaOf(volume.sides[0])));
}

} // namespace
