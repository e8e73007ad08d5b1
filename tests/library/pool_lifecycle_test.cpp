// A library pool's life as the host application drives it: built for LTO in
// a fresh world, opened by name, removed, and the sessions closed.
#include "support/fixture.h"

namespace {

// Based on LibraryTest, not SessionTest, because the test opens and closes its sessions itself and
// can therefore count them at the end.
class PoolLifecycleTest : public LibraryTest {};

TEST_F(PoolLifecycleTest, BuildOpenRemoveAndClose)
{
    initialize();
    rsmsim::DefaultWorld world = rsmsim::buildDefaultWorld();

    // The pool does not exist yet: the session is still handed out.
    HANDLE session = nullptr;
    NTMS_GUID mediaPool = filledId(0x55);
    RsmStatus status = sentinelStatus();
    // RSM_OBJECT_MISSING is not a dead end: the session returned with it is the one used below to
    // build and later remove the pool.
    ASSERT_EQ(rsmLibInitialize(&session, &mediaPool, "LIB1", &status), RSM_OBJECT_MISSING);
    EXPECT_TRUE(statusIs(status, "CreateNtmsMediaPool", ERROR_OBJECT_NOT_FOUND, 22));

    status = sentinelStatus();
    ASSERT_EQ(rsmBuildMediaPool(session, "LIB1", "LTO", &status), RSM_SUCCESS);
    EXPECT_TRUE(statusIs(status, "CreateNtmsMediaPool", 0, 11));
    // A single build call has to leave the library pool and the import branch for LTO in place.
    for (const char* path : {"Pools\\Main", "Pools\\Main\\LIB1", "Pools\\Main\\Import", "Pools\\Main\\Import\\LTO"})
        EXPECT_TRUE(rsmsim::findPool(path)) << path;
    NTMS_GUID pool = *rsmsim::findPool("Pools\\Main\\LIB1");
    NTMS_OBJECTINFORMATIONA info{};
    ASSERT_TRUE(rsmsim::peek(pool, info));
    EXPECT_STREQ(info.szDescription, "Server created media pool for library LIB1");
    // Media are drawn from the scratch pool on allocation and go back to it on deallocation.
    EXPECT_EQ(info.Info.MediaPool.AllocationPolicy, static_cast<DWORD>(NTMS_ALLOCATE_FROMSCRATCH));
    EXPECT_EQ(info.Info.MediaPool.DeallocationPolicy, static_cast<DWORD>(NTMS_DEALLOCATE_TOSCRATCH));
    EXPECT_TRUE(rsmsim::sameId(info.Info.MediaPool.MediaType, world.mediaType));

    // The second session opens and closes while the first stays open; ending it must not disturb
    // the first, which still has to delete the pool.
    HANDLE second = nullptr;
    status = sentinelStatus();
    ASSERT_EQ(rsmLibInitialize(&second, &mediaPool, "LIB1", &status), RSM_SUCCESS);
    EXPECT_TRUE(statusIs(status, "CreateNtmsMediaPool", 0, 22));
    EXPECT_TRUE(rsmsim::sameId(mediaPool, pool));
    EXPECT_EQ(rsmTerminate(second), 0);

    status = sentinelStatus();
    ASSERT_EQ(rsmDestroyMediaPool(session, "LIB1", &status), RSM_SUCCESS);
    EXPECT_TRUE(statusIs(status, "DeleteNtmsMediaPool", 0, 17));
    EXPECT_FALSE(rsmsim::findPool("Pools\\Main\\LIB1"));
    EXPECT_TRUE(rsmsim::findPool("Pools\\Main\\Import\\LTO"));

    status = sentinelStatus();
    // The pool is missing again, yet a session is handed out as before, so it needs its own
    // rsmTerminate.
    EXPECT_EQ(rsmLibInitialize(&second, &mediaPool, "LIB1", &status), RSM_OBJECT_MISSING);
    EXPECT_EQ(rsmTerminate(second), 0);
    EXPECT_EQ(rsmTerminate(session), 0);
    // Three initializations are matched by three terminations, the two failed opens included.
    EXPECT_TRUE(rsmsim::openSessions().empty());
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

} // namespace
