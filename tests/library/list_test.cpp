// Object list retrieval: one allocation and enumeration, one enlargement
// where the site allows it, the site's statuses, and no list left behind.
#include "frame/list.h"
#include "support/fixture.h"
#include "support/world.h"

namespace {

using rsmsim::Op;

// Tests fetch a list at one of the library's sites, compare the list and status with the
// simulator's call log, then free the list and check that no allocation is left.
class ListTest : public SessionTest {
  protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        world_ = buildSmallWorld();
    }

    // Each cartridge added here contributes one partition to the pool, so count is also the number
    // of ids an enumeration reports.
    void addSides(int count)
    {
        for (int i = 0; i < count; ++i)
            rsmsim::addCartridge({.library = world_.library, .mediaType = world_.lto, .pool = world_.pool});
    }

    std::vector<rsmsim::Call> enumerations() const { return rsmsim::calls(Op::EnumerateNtmsObject); }

    SmallWorld world_;
};

TEST_F(ListTest, EnoughRoomTakesOneEnumeration)
{
    addSides(3);
    RsmList list;
    RsmStatus status = sentinelStatus();
    // A return of 0 means that the caller now holds a list, not that the enumeration worked. The
    // outcome is in list.result, and the list has to be freed either way.
    ASSERT_EQ(rsmListFetch(&rsmSiteLookupPartitions, session_, &world_.pool, 0, &list, &status), 0);
    EXPECT_EQ(list.result, 0u);
    EXPECT_EQ(list.count, 3u);
    EXPECT_FALSE(list.secondAttempt);
    // At this site location 37 stands for the first enumeration and 38 for the second, so the
    // status tells how far the fetch got.
    EXPECT_TRUE(statusIs(status, "EnumerateNtmsObject", 0, 37));

    auto calls = enumerations();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].hasObject);
    EXPECT_TRUE(rsmsim::sameId(calls[0].object, world_.pool));
    EXPECT_EQ(calls[0].type, static_cast<DWORD>(NTMS_PARTITION));
    EXPECT_EQ(calls[0].capacity, 100u);
    EXPECT_EQ(calls[0].options, 0u);

    auto messages = traceMessages();
    // The set-up may have written to the trace as well, so only the last two messages are
    // compared.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], "Call EnumerateNtmsObject for NTMS_PARTITION.");
    EXPECT_EQ(messages.back(), "Fn=EnumerateNtmsObject, list_size=3, rc=0");

    rsmListFree(&list);
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

TEST_F(ListTest, TooSmallListIsEnlargedOnceByTheReportedCountAndTheGrowth)
{
    // 150 sides exceed the first room of 100 ids, which forces the second attempt without an
    // injected fault.
    addSides(150);
    RsmList list;
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(rsmListFetch(&rsmSiteLookupPartitions, session_, &world_.pool, 0, &list, &status), 0);
    // The answer of the first enumeration is kept apart, since result is overwritten by that of
    // the second.
    EXPECT_EQ(list.firstResult, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(list.result, 0u);
    EXPECT_EQ(list.count, 150u);
    EXPECT_TRUE(statusIs(status, "EnumerateNtmsObject", 0, 38));

    auto calls = enumerations();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].capacity, 100u);
    // The new room is the reported count plus this site's growth: 150 + 4 = 154.
    EXPECT_EQ(calls[1].capacity, 154u);

    auto messages = traceMessages();
    // Four lines cover the fetch, a call line and a result line for each attempt. Both result
    // lines show 150, as RSM reports the full count even when the list is too small.
    std::vector<std::string> tail(messages.end() - 4, messages.end());
    std::vector<std::string> expected = {
        "Call EnumerateNtmsObject for NTMS_PARTITION.", "Fn=EnumerateNtmsObject, list_size=150, rc=122",
        "Insufficient buffer, call EnumerateNtmsObject.", "Fn=EnumerateNtmsObject, list_size=150, rc=0"};
    EXPECT_EQ(tail, expected);
    rsmListFree(&list);
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

TEST_F(ListTest, SecondInsufficientBufferIsAFailureWithoutAThirdCall)
{
    addSides(150);
    // The fault hits the second enumeration, although its 154 places would have been enough. A
    // loop that retried until success would make a third call and fail this test.
    rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_INSUFFICIENT_BUFFER, 2);
    RsmList list;
    RsmStatus status = sentinelStatus();
    // Even after two failed enumerations the return is 0 and the enlarged list is still held, so
    // it must be freed below.
    ASSERT_EQ(rsmListFetch(&rsmSiteLookupPartitions, session_, &world_.pool, 0, &list, &status), 0);
    EXPECT_EQ(list.result, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(statusIs(status, "EnumerateNtmsObject", 122, 38));
    EXPECT_EQ(enumerations().size(), 2u);
    rsmListFree(&list);
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

TEST_F(ListTest, SiteWithoutSecondAttemptTakes122AsItsResult)
{
    // Four more media types are certain to exceed the room of three that this site gets from a
    // caller's count of 1.
    for (int i = 0; i < 4; ++i)
        rsmsim::addLibraryMediaType(world_.library, rsmsim::addMediaType("T" + std::to_string(i)));
    RsmList list;
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(rsmListFetch(&rsmSiteBuildMediaTypes, session_, &world_.library, 1, &list, &status), 0);
    // Nothing is retried at this site, so 122 goes straight into the result and the status, and a
    // single enumeration is logged.
    EXPECT_EQ(list.result, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(statusIs(status, "EnumerateNtmsObject", 122, 9));
    auto calls = enumerations();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].capacity, 3u); // the caller's count + 2
    rsmListFree(&list);
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

TEST_F(ListTest, ObjectNotFoundAlsoEnlargesAtTheSitesThatSaySo)
{
    rsmsim::addDrive(world_.library, "\\\\.\\Tape0");
    // The drive exists, so only the injected answer makes the first enumeration fail and the
    // second one can find it.
    rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_OBJECT_NOT_FOUND, 1);
    RsmList list;
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(rsmListFetch(&rsmSiteSweepDrives, session_, nullptr, 0, &list, &status), 0);
    EXPECT_TRUE(list.secondAttempt);
    EXPECT_EQ(list.result, 0u);
    EXPECT_EQ(list.count, 1u);
    // The second enumeration succeeded, so the first one's status stays.
    EXPECT_TRUE(statusIs(status, "EnumerateNtmsObject", 4312, 402));
    auto calls = enumerations();
    ASSERT_EQ(calls.size(), 2u);
    // A null container is passed for the drives, and the enumeration accordingly names no object.
    EXPECT_FALSE(calls[0].hasObject);
    EXPECT_EQ(calls[1].capacity, 52u); // RSM left the count at the first capacity, 50; + 2
    rsmListFree(&list);

    rsmsim::clearCalls();
    // The same fault at the partition site must not lead to a second attempt. Whether 4312
    // enlarges the list depends on the site, not on the code alone.
    rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_OBJECT_NOT_FOUND, 1);
    // The freed list is used again for this fetch, so its fields have to be set anew:
    // secondAttempt was true before and must now be false.
    ASSERT_EQ(rsmListFetch(&rsmSiteLookupPartitions, session_, &world_.pool, 0, &list, &status), 0);
    EXPECT_FALSE(list.secondAttempt);
    EXPECT_EQ(enumerations().size(), 1u);
    rsmListFree(&list);
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

TEST_F(ListTest, ScratchSiteWritesItsStatusOnlyWhenTheEnumerationFailsOrFindsNothing)
{
    rsmsim::Cartridge cartridge = rsmsim::addCartridge(
        {.library = world_.library, .mediaType = world_.lto, .pool = world_.pool, .allocated = true});
    NTMS_GUID logical = cartridge.logicalMedia.at(0);
    RsmList list;
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(rsmListFetch(&rsmSiteScratchPartitions, session_, &logical, 1, &list, &status), 0);
    EXPECT_EQ(list.count, 1u);
    // One id was found, so the record still holds its sentinel contents; at the partition site a
    // success writes the status.
    EXPECT_TRUE(statusUntouched(status));
    rsmListFree(&list);

    // The number of the failing call counts from the injection. One enumeration has already run in
    // this test, yet 1 hits the next one.
    rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_INVALID_PARAMETER, 1);
    ASSERT_EQ(rsmListFetch(&rsmSiteScratchPartitions, session_, &logical, 1, &list, &status), 0);
    EXPECT_TRUE(statusIs(status, "EnumerateNtmsObject", 87, 3));
    rsmListFree(&list);
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

// One row names a site and the allocation that fails there. The rows differ in the expected rc and
// location because each site reports the failure in its own way.
struct AllocCase {
    const char* name;
    const RsmListSite* site;
    int libraries;         // libraries in the world beyond LIB1
    DWORD firstFault;      // injected into the first enumeration, or 0
    unsigned failingAlloc; // 1 = the first allocation, 2 = the second
    RsmStatus expected;
};

TEST_F(ListTest, FailedAllocationWritesTheSitesStatusAndHoldsNoList)
{
    const AllocCase cases[] = {
        {"drives, first", &rsmSiteSweepDrives, 0, 0, 1, {"LocalAlloc", 20, 401}},
        {"libraries, first", &rsmSiteBuildLibraries, 0, 0, 1, {"LocalAlloc", 0, 61}},
        {"libraries, second after 122", &rsmSiteBuildLibraries, 11, 0, 2, {"LocalAlloc", 122, 62}},
        {"libraries, second after 4312", &rsmSiteBuildLibraries, 0, 4312, 2, {"LocalAlloc", 147, 62}},
        {"partitions, second", &rsmSiteLookupPartitions, 0, 0, 2, {"LocalAlloc", 0, 71}},
        {"reclaim pools, first", &rsmSiteReclaimParentPools, 0, 0, 1, {"LocalAlloc", 0, 301}},
    };
    // 120 partitions are more than the first room of 100, so the partition row reaches its second
    // allocation without a fault.
    addSides(120);
    for (const AllocCase& c : cases) {
        rsmsim::clearFaults();
        // Added libraries stay for the rows that follow. The eleven of the third row, together
        // with LIB1, overfill the first list and so lead to the second allocation.
        for (int i = 0; i < c.libraries; ++i)
            rsmsim::addLibrary({.name = "X" + std::to_string(i)});
        if (c.firstFault) rsmsim::injectFault(Op::EnumerateNtmsObject, c.firstFault, 1);
        rsmsim::failLocalAlloc(c.failingAlloc);
        RsmList list;
        RsmStatus status = sentinelStatus();
        // A nonzero return means that no list is held, so this loop calls no rsmListFree.
        EXPECT_NE(rsmListFetch(c.site, session_, &world_.pool, 0, &list, &status), 0) << c.name;
        EXPECT_EQ(list.ids, nullptr) << c.name;
        EXPECT_EQ(list.allocFailure, c.failingAlloc == 1 ? RSM_LIST_FIRST_ALLOC_FAILED : RSM_LIST_SECOND_ALLOC_FAILED)
            << c.name;
        EXPECT_TRUE(statusIs(status, c.expected.funcName, c.expected.rc, c.expected.location)) << c.name;
        // In the rows where the second allocation fails, this also shows that the first list has
        // been released.
        EXPECT_EQ(rsmsim::liveLocalAllocs(), 0) << c.name;
        // Turns the failure off again, so that it cannot reach the work done for the next row.
        rsmsim::failLocalAlloc(0);
    }
}

} // namespace

namespace {

// A success that counts more ids than the list holds must not make a caller
// read past the list: the count is held to the room.
TEST_F(ListTest, SuccessNeverCountsMoreIdsThanTheListHolds)
{
    addSides(150);
    rsmsim::injectFault(Op::EnumerateNtmsObject, 0, 1); // answers 0 but reports the real count, 150
    RsmList list;
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(rsmListFetch(&rsmSiteLookupPartitions, session_, &world_.pool, 0, &list, &status), 0);
    EXPECT_EQ(list.result, 0u);
    // The count becomes the smaller of the reported number and the room: 150 reported, 100 places,
    // so 100.
    EXPECT_EQ(list.count, 100u);
    // The trace keeps the number RSM reported, so here it differs from list.count on purpose.
    EXPECT_EQ(traceMessages().back(), "Fn=EnumerateNtmsObject, list_size=150, rc=0");
    rsmListFree(&list);
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

} // namespace
