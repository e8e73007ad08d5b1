// The fixed levels of the pool hierarchy: the top pool and the instance top
// pool, and the Import pool with the media import pool of one media type.
// Pools that exist already count as reached.
#include "pool/import_pools.h"
#include "pool/top_pools.h"
#include "support/fixture.h"
#include "support/library.h"

namespace {

using rsmsim::Op;

// Shared start for both routines: an empty call log and a trace mark. Pools that a derived fixture
// adds afterwards with addPool do not show up in the call log, so the counts of two below stay
// exact.
class PoolHierarchyTest : public SessionTest {
  protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        rsmsim::clearCalls();
        markTrace();
    }
};

// Adds no pools, so each test begins with neither "Pools" nor "Pools\Main" in place.
class InstanceTopPoolTest : public PoolHierarchyTest {};

TEST_F(InstanceTopPoolTest, FreshWorldGetsBothPools)
{
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmCreateInstanceTopPool(session_, &status), RSM_SUCCESS);
    // Both creations report through the same status, so after success it describes the second one,
    // location 501.
    EXPECT_TRUE(statusIs(status, "CreateNtmsMediaPool", 0, 501));

    std::optional<NTMS_GUID> top = rsmsim::findPool("Pools");
    std::optional<NTMS_GUID> instance = rsmsim::findPool("Pools\\Main");
    // Both ids are dereferenced further down, so the test has to stop here if either pool is
    // missing.
    ASSERT_TRUE(top && instance);
    auto calls = rsmsim::calls();
    ASSERT_EQ(calls.size(), 2u);
    // The parent has to come first, since the second path lies below it.
    const char* paths[] = {"Pools", "Pools\\Main"};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(calls[i].op, Op::CreateNtmsMediaPool);
        EXPECT_EQ(calls[i].session, session_);
        EXPECT_EQ(calls[i].text, paths[i]);
        // Create-new makes RSM answer 183 for a pool that is already there, which is why the
        // routine has to accept that answer as success.
        EXPECT_EQ(calls[i].options, static_cast<DWORD>(NTMS_CREATE_NEW));
        EXPECT_FALSE(calls[i].hasMediaType);
    }

    // Both id lines carry the label &TopPool; the second one holds the id of the instance top
    // pool.
    std::vector<std::string> expected = {
        "Entering rsmCreateInstanceTopPool for session 1.",
        "Call CreateNtmsMediaPool with TopPoolName Pools.",
        guidLine("&TopPool", *top),
        "Fn=CreateNtmsMediaPool, rc=0",
        "Call CreateNtmsMediaPool with InstanceTopPoolName Pools\\Main.",
        guidLine("&TopPool", *instance),
        "Fn=CreateNtmsMediaPool, rc=0",
    };
    EXPECT_EQ(traceSinceMark(), expected);
}

TEST_F(InstanceTopPoolTest, ExistingPoolsAnswering183AreSuccess)
{
    rsmsim::addPool("Pools");
    rsmsim::addPool("Pools\\Main");
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmCreateInstanceTopPool(session_, &status), RSM_SUCCESS);
    // The 183 is turned into 0 before it reaches the status; only the call log below still shows
    // what RSM answered.
    EXPECT_TRUE(statusIs(status, "CreateNtmsMediaPool", 0, 501));
    auto calls = rsmsim::calls(Op::CreateNtmsMediaPool);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].result, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(calls[1].result, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
}

TEST_F(InstanceTopPoolTest, FailuresCarryTheRoutinesOwnCode)
{
    struct Case {
        const char* name;
        unsigned failingCreation; // 1: top pool, 2: instance top pool
        DWORD result;
        int code;
        DWORD location;
    };
    // Only ERROR_NOT_ENOUGH_MEMORY gets a code of its own here. ERROR_OBJECT_NOT_FOUND becomes
    // plain RSM_FAILED, unlike in rsmLibInitialize, which reports RSM_OBJECT_MISSING for it.
    const Case cases[] = {
        {"out of memory on the top pool", 1, ERROR_NOT_ENOUGH_MEMORY, RSM_NO_MEMORY, 500},
        {"other failure on the top pool", 1, ERROR_ACCESS_DENIED, RSM_FAILED, 500},
        {"out of memory on the instance top pool", 2, ERROR_NOT_ENOUGH_MEMORY, RSM_NO_MEMORY, 501},
        {"not found on the instance top pool", 2, ERROR_OBJECT_NOT_FOUND, RSM_FAILED, 501},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rsmsim::clearCalls();
        rsmsim::clearFaults();
        // The last argument picks which creation fails: 2 lets the top pool through and hits the
        // instance top pool. The world is kept between rows, so in the fourth row "Pools" already
        // exists from the third and its 183 has to be passed over first.
        rsmsim::injectFault(Op::CreateNtmsMediaPool, c.result, c.failingCreation);
        RsmStatus status = sentinelStatus();
        EXPECT_EQ(rsmCreateInstanceTopPool(session_, &status), c.code);
        // The status holds the routine's own code, not the RSM error, in contrast to
        // rsmDestroyMediaPool, which stores the RSM error unchanged.
        EXPECT_TRUE(statusIs(status, "CreateNtmsMediaPool", static_cast<DWORD>(c.code), c.location));
        // The instance top pool is not attempted once the top pool failed.
        EXPECT_EQ(rsmsim::calls(Op::CreateNtmsMediaPool).size(), c.failingCreation);
    }
}

class MediaImportPoolTest : public PoolHierarchyTest {
  protected:
    // The routine under test creates only the Import pool and the pool below it, so both upper
    // levels have to exist beforehand.
    void SetUp() override
    {
        PoolHierarchyTest::SetUp();
        rsmsim::addPool("Pools");
        rsmsim::addPool("Pools\\Main");
        mediaType_ = rsmsim::addMediaType("LTO");
    }

    NTMS_GUID mediaType_{};
};

TEST_F(MediaImportPoolTest, FreshWorldGetsTheImportPoolAndTheMediaImportPool)
{
    // A recognisable fill value, so that the comparison below proves the id was really written.
    NTMS_GUID mediaPool = filledId(0x44);
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmCreateMediaImportPool(session_, "LTO", &mediaType_, &mediaPool, &status), RSM_SUCCESS);
    // On success this routine leaves the caller's status alone, whereas rsmCreateInstanceTopPool
    // fills it in.
    EXPECT_TRUE(statusUntouched(status));

    std::optional<NTMS_GUID> import = rsmsim::findPool("Pools\\Main\\Import");
    std::optional<NTMS_GUID> mediaImport = rsmsim::findPool("Pools\\Main\\Import\\LTO");
    ASSERT_TRUE(import && mediaImport);
    EXPECT_TRUE(rsmsim::sameId(mediaPool, *mediaImport));
    NTMS_OBJECTINFORMATIONA info{};
    ASSERT_TRUE(rsmsim::peek(*mediaImport, info));
    // Reads the stored pool back, to show that the media type was kept by RSM and not merely
    // passed in the call.
    EXPECT_TRUE(rsmsim::sameId(info.Info.MediaPool.MediaType, mediaType_));

    auto calls = rsmsim::calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text, "Pools\\Main\\Import");
    // Open-always covers both cases in one call: an existing pool is opened and a missing one is
    // created.
    EXPECT_EQ(calls[0].options, static_cast<DWORD>(NTMS_OPEN_ALWAYS));
    // The Import pool is shared by media types and gets none itself; only the pool below it is
    // tied to one.
    EXPECT_FALSE(calls[0].hasMediaType);
    EXPECT_EQ(calls[1].text, "Pools\\Main\\Import\\LTO");
    EXPECT_EQ(calls[1].options, static_cast<DWORD>(NTMS_OPEN_ALWAYS));
    EXPECT_TRUE(calls[1].hasMediaType);
    EXPECT_TRUE(rsmsim::sameId(calls[1].mediaType, mediaType_));

    std::vector<std::string> expected = {
        "Entering rsmCreateMediaImportPool for session 1.",
        "Call CreateNtmsMediaPool with poolname Pools\\Main\\Import.",
        guidLine("&import_pool", *import),
        "Fn=CreateNtmsMediaPool, rc=0",
        "Call CreateNtmsMediaPool with poolname Pools\\Main\\Import\\LTO.",
        guidLine("medType", mediaType_),
        guidLine("mediaPool", *mediaImport),
        "Fn=CreateNtmsMediaPool, rc=0",
    };
    EXPECT_EQ(traceSinceMark(), expected);
}

TEST_F(MediaImportPoolTest, ExistingImportPoolIsOpenedAndTheMediaImportPoolAdded)
{
    NTMS_GUID import = rsmsim::addPool("Pools\\Main\\Import");
    NTMS_GUID mediaPool{};
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmCreateMediaImportPool(session_, "LTO", &mediaType_, &mediaPool, &status), RSM_SUCCESS);
    EXPECT_TRUE(statusUntouched(status));
    auto calls = rsmsim::calls();
    ASSERT_EQ(calls.size(), 2u);
    // The id of the pool added above comes back, so the Import pool was opened and not replaced.
    EXPECT_TRUE(rsmsim::sameId(calls[0].object, import));
    std::optional<NTMS_GUID> mediaImport = rsmsim::findPool("Pools\\Main\\Import\\LTO");
    ASSERT_TRUE(mediaImport);
    EXPECT_TRUE(rsmsim::sameId(mediaPool, *mediaImport));

    // RSM answering 183 to either creation is success too.
    rsmsim::injectFault(Op::CreateNtmsMediaPool, ERROR_ALREADY_EXISTS, 1);
    rsmsim::injectFault(Op::CreateNtmsMediaPool, ERROR_ALREADY_EXISTS, 1);
    // The status needs no new sentinel, because the check above has just shown that it still holds
    // the old one.
    EXPECT_EQ(rsmCreateMediaImportPool(session_, "LTO", &mediaType_, &mediaPool, &status), RSM_SUCCESS);
    EXPECT_TRUE(statusUntouched(status));
}

TEST_F(MediaImportPoolTest, RefusedCreationStopsWithTheRoutinesOwnCode)
{
    struct Case {
        const char* name;
        unsigned failingCreation; // 1: Import pool, 2: media import pool
        DWORD location;
    };
    // The location alone tells the two failures apart: 201 for the Import pool, 202 for the media
    // import pool.
    const Case cases[] = {{"Import pool", 1, 201}, {"media import pool", 2, 202}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rsmsim::clearCalls();
        rsmsim::clearFaults();
        rsmsim::injectFault(Op::CreateNtmsMediaPool, ERROR_DATABASE_FAILURE, c.failingCreation);
        NTMS_GUID mediaPool = filledId(0x44);
        RsmStatus status = sentinelStatus();
        EXPECT_EQ(rsmCreateMediaImportPool(session_, "LTO", &mediaType_, &mediaPool, &status), RSM_FAILED);
        // ERROR_DATABASE_FAILURE does not reach the caller; the status carries 132 in its place.
        EXPECT_TRUE(statusIs(status, "CreateNtmsMediaPool", 132, c.location));
        EXPECT_EQ(rsmsim::calls(Op::CreateNtmsMediaPool).size(), c.failingCreation);
        // The output id keeps its old value on failure, even in the second row, where the Import
        // pool had already been created.
        EXPECT_TRUE(rsmsim::sameId(mediaPool, filledId(0x44)));
    }
}

TEST_F(MediaImportPoolTest, RefusesWithoutRsmCallWhenNotInitializedOrThePathDoesNotFit)
{
    // 11 characters of "Pools\Main\", 7 of "Import\" and the NUL leave 501
    // characters of media type name in the 520-byte path.
    NTMS_GUID mediaPool = filledId(0x44);
    RsmStatus status = sentinelStatus();
    // One character too many: 11 + 7 + 502 + 1 = 521 bytes against 520.
    EXPECT_EQ(rsmCreateMediaImportPool(session_, std::string(502, 'M').c_str(), &mediaType_, &mediaPool, &status),
              RSM_FAILED);
    EXPECT_TRUE(statusIs(status, "pool path too long", 132, 904));
    EXPECT_TRUE(rsmsim::calls().empty());
    // The length is checked before the first creation, so a refusal leaves no Import pool behind.
    EXPECT_FALSE(rsmsim::findPool("Pools\\Main\\Import"));

    // The longest name that fits reaches RSM whole (which refuses a pool
    // name of that length).
    status = sentinelStatus();
    EXPECT_EQ(rsmCreateMediaImportPool(session_, std::string(501, 'M').c_str(), &mediaType_, &mediaPool, &status),
              RSM_FAILED);
    // With 501 characters the path fills exactly 520 bytes. The Import pool is created first, and
    // the failure comes from the second call, location 202.
    EXPECT_TRUE(statusIs(status, "CreateNtmsMediaPool", 132, 202));
    auto calls = rsmsim::calls(Op::CreateNtmsMediaPool);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].text, "Pools\\Main\\Import\\" + std::string(501, 'M'));

    // The session handle and the arguments stay valid in form, so the refusal at 999 comes from
    // the missing initialization alone.
    resetLibrary(); // as loaded: never initialized
    rsmsim::clearCalls();
    status = sentinelStatus();
    EXPECT_EQ(rsmCreateMediaImportPool(session_, "LTO", &mediaType_, &mediaPool, &status), RSM_FAILED);
    EXPECT_TRUE(statusIs(status, "Interface DLL not initialized", 132, 999));
    EXPECT_TRUE(rsmsim::calls().empty());
    // Covers all three refused calls above, since mediaPool was filled only once, at the start.
    EXPECT_TRUE(rsmsim::sameId(mediaPool, filledId(0x44)));
}

} // namespace
