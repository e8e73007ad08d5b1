// Pool removal: the pool below the instance top pool is opened by its path
// to learn its id, then deleted; nothing else is touched.
#include "support/fixture.h"
#include "support/world.h"

namespace {

using rsmsim::Op;

// Every test starts from a fresh InstanceWorld and an empty call log, so indexes and counts over
// rsmsim::calls() refer only to what the test itself triggers.
class DestroyMediaPoolTest : public SessionTest {
  protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        world_ = InstanceWorld::build();
        // Must come after the world is built, so that calls[0] in a test is the first RSM call
        // made by the deletion.
        rsmsim::clearCalls();
    }

    // Takes the bare pool name; the library puts "Pools\Main\" in front of it. Status is filled
    // with the sentinel first, so a matching statusIs shows that this call wrote it.
    int destroy(const std::string& poolName, RsmStatus& status)
    {
        status = sentinelStatus();
        return rsmDestroyMediaPool(session_, poolName.c_str(), &status);
    }

    InstanceWorld world_;
};

TEST_F(DestroyMediaPoolTest, DeletesTheLibraryPoolAndLeavesTheImportPools)
{
    markTrace();
    RsmStatus status;
    EXPECT_EQ(destroy("LIB1", status), RSM_SUCCESS);
    // Status is filled in on success too: it names the last RSM call, with result 0 and location
    // 17.
    EXPECT_TRUE(statusIs(status, "DeleteNtmsMediaPool", 0, 17));
    EXPECT_FALSE(rsmsim::findPool("Pools\\Main\\LIB1"));
    EXPECT_TRUE(rsmsim::findPool("Pools\\Main\\Import"));
    EXPECT_TRUE(rsmsim::findPool("Pools\\Main\\Import\\LTO"));
    EXPECT_TRUE(rsmsim::findPool("Pools\\Main"));

    auto calls = rsmsim::calls();
    // An assertion rather than an expectation, because the lines below index both entries.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, Op::CreateNtmsMediaPool);
    EXPECT_EQ(calls[0].session, session_);
    EXPECT_EQ(calls[0].text, "Pools\\Main\\LIB1");
    // With the open-existing option a wrong name ends in an error and cannot leave a new, empty
    // pool behind.
    EXPECT_EQ(calls[0].options, static_cast<DWORD>(NTMS_OPEN_EXISTING));
    EXPECT_FALSE(calls[0].hasMediaType);
    EXPECT_EQ(calls[1].op, Op::DeleteNtmsMediaPool);
    EXPECT_EQ(calls[1].session, session_);
    // The deletion goes by id, so the id returned by the open has to be the one passed on here.
    EXPECT_TRUE(rsmsim::sameId(calls[1].object, world_.library));

    // The whole trace is compared, in order. The pool id appears twice: once as the result of the
    // open and once as the argument of the deletion.
    std::vector<std::string> expected = {
        "Deleting the media pool Pools\\Main\\LIB1 from RSM for session 1",
        guidLine("&medPool", world_.library),
        "Fn=CreateNtmsMediaPool, rc=0",
        "Call DeleteNtmsMediaPool.",
        guidLine("&medPool", world_.library),
        "Fn=DeleteNtmsMediaPool, rc=0",
    };
    EXPECT_EQ(traceSinceMark(), expected);
}

TEST_F(DestroyMediaPoolTest, PoolThatCannotBeOpenedIsNotDeleted)
{
    struct Case {
        const char* name;
        const char* poolName;
        DWORD fault; // answered by the open, or 0
        DWORD result;
        int code;
    };
    // Both rows fail at the open but return different codes. A real lookup failure gives
    // RSM_FAILED, while 183 gives RSM_POOL_EXISTS and is not taken as success, although LIB1 does
    // exist.
    const Case cases[] = {
        {"absent", "LIB9", 0, ERROR_OBJECT_NOT_FOUND, RSM_FAILED},
        {"open answers 183", "LIB1", ERROR_ALREADY_EXISTS, ERROR_ALREADY_EXISTS, RSM_POOL_EXISTS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rsmsim::clearCalls();
        if (c.fault) rsmsim::injectFault(Op::CreateNtmsMediaPool, c.fault, 1);
        RsmStatus status;
        EXPECT_EQ(destroy(c.poolName, status), c.code);
        // Location 16 marks the open and 17 the deletion, so the status tells which of the two
        // steps failed.
        EXPECT_TRUE(statusIs(status, "CreateNtmsMediaPool", c.result, 16));
        auto calls = rsmsim::calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].op, Op::CreateNtmsMediaPool);
        EXPECT_TRUE(rsmsim::findPool("Pools\\Main\\LIB1"));
        EXPECT_FALSE(rsmsim::findPool("Pools\\Main\\LIB9")); // opening never creates
    }
}

TEST_F(DestroyMediaPoolTest, RefusedDeletionLeavesThePool)
{
    // RSM keeps a pool that still holds media.
    rsmsim::CartridgeSpec spec;
    // One cartridge assigned to the library pool is enough for the simulator to answer the
    // deletion with ERROR_NOT_EMPTY.
    spec.mediaType = world_.lto;
    spec.pool = world_.library;
    rsmsim::addCartridge(spec);
    rsmsim::clearCalls();
    RsmStatus status;

    EXPECT_EQ(destroy("LIB1", status), RSM_FAILED);
    // The return value is the general RSM_FAILED; the RSM error itself survives only in the
    // status.
    EXPECT_TRUE(statusIs(status, "DeleteNtmsMediaPool", ERROR_NOT_EMPTY, 17));
    EXPECT_TRUE(rsmsim::findPool("Pools\\Main\\LIB1"));
    // One deletion call means that a refusal is not retried.
    EXPECT_EQ(rsmsim::calls(Op::DeleteNtmsMediaPool).size(), 1u);
}

// Tests both sides of the limit: 11 characters of prefix + 428 of name + 1 NUL = 440 bytes fit,
// and a name of 429 makes 441.
TEST_F(DestroyMediaPoolTest, PoolPathThatDoesNotFitIsRefusedBeforeAnyRsmCall)
{
    // "Pools\Main\" and the NUL leave 428 characters of pool name.
    RsmStatus status;
    EXPECT_EQ(destroy(std::string(429, 'P'), status), RSM_FAILED);
    EXPECT_TRUE(statusIs(status, "pool path too long", 132, 902));
    EXPECT_TRUE(rsmsim::calls().empty());

    // At 428 the length check passes and the failure comes from RSM instead, as no such pool
    // exists. The location therefore changes from 902 to 16, and the logged path shows that
    // nothing was cut off.
    EXPECT_EQ(destroy(std::string(428, 'P'), status), RSM_FAILED);
    EXPECT_TRUE(statusIs(status, "CreateNtmsMediaPool", ERROR_OBJECT_NOT_FOUND, 16));
    auto calls = rsmsim::calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "Pools\\Main\\" + std::string(428, 'P'));
}

} // namespace
