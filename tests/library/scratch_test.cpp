// Scratch allocation: RSM allocates a new volume from the pool, the library
// reads its first side's ids, and a volume whose ids cannot be read is
// given back through the release by id.
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/volume_world.h"
#include "support/world.h"

namespace {

using rsmsim::Op;
using rsmsim::sameId;

// These tests run rsmAllocateFromScratch, which takes the session and pool from an RsmExt and
// writes the ids of the new volume back into it. A successful call allocates, reads the logical
// media, lists its partitions and reads the first one. If a step after the allocation fails, the
// volume is released again through rsmDeleteById. SetUp fills the three ids with known patterns,
// so a test can tell which of them were written. The time limit is handed to RSM unchanged and is
// also the wait expected for an empty pool.
constexpr DWORD kTlim = 4000;

class ScratchAllocationTest : public SessionTest {
  protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        world_ = buildSmallWorld({.library = false});
        ext_ = RsmExt{};
        ext_.session = session_;
        ext_.mediaPool = world_.pool;
        // Each id gets a different pattern, so an id that is left alone or stored in the wrong
        // field can be told from the right one.
        ext_.LMID = filledId(0x11);
        ext_.PMID = filledId(0x22);
        ext_.partId = filledId(0x33);
        rsmsim::clearCalls();
    }

    SmallWorld world_;
    RsmExt ext_{};
};

TEST_F(ScratchAllocationTest, AllocatesAVolumeAndReadsItsIds)
{
    // The cartridge has an empty label and is free, so the allocation can take it as new media.
    rsmsim::Cartridge cartridge = addCartridgeOf(world_.lto, world_.pool, {""});
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(rsmAllocateFromScratch(&ext_, kTlim, &status), RSM_SUCCESS);
    // The status still describes the allocation, location 1, although three more RSM calls
    // succeeded after it. Those later steps show up in the status only when they fail.
    EXPECT_TRUE(statusIs(status, "AllocateNtmsMedia", 0, 1));
    // The logical media id comes into being with the allocation, so it is looked up from the side
    // after the call and not taken from the cartridge built above.
    EXPECT_TRUE(sameId(ext_.LMID, volumes::logicalMediaOf(cartridge.sides[0])));
    EXPECT_TRUE(sameId(ext_.PMID, cartridge.physical));
    EXPECT_TRUE(sameId(ext_.partId, cartridge.sides[0]));

    auto calls = rsmsim::calls();
    // The order is fixed by the ids: the allocation yields the logical media id that the next two
    // calls use, and the enumeration yields the partition for the last read.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].op, Op::AllocateNtmsMedia);
    EXPECT_TRUE(sameId(calls[0].object, world_.pool));
    EXPECT_FALSE(calls[0].hasSecond); // no particular partition
    EXPECT_EQ(calls[0].options, static_cast<DWORD>(NTMS_ALLOCATE_NEW));
    EXPECT_EQ(calls[0].timeout, kTlim);
    EXPECT_EQ(calls[1].op, Op::GetNtmsObjectInformation);
    EXPECT_TRUE(sameId(calls[1].object, ext_.LMID));
    EXPECT_EQ(calls[1].type, static_cast<DWORD>(NTMS_LOGICAL_MEDIA));
    EXPECT_EQ(calls[1].size, 896u);
    EXPECT_EQ(calls[2].op, Op::EnumerateNtmsObject);
    EXPECT_TRUE(sameId(calls[2].object, ext_.LMID));
    EXPECT_EQ(calls[2].type, static_cast<DWORD>(NTMS_PARTITION));
    // The list has room for exactly one partition, as many as the allocated logical media has.
    EXPECT_EQ(calls[2].capacity, 1u);
    EXPECT_EQ(calls[2].options, 0u);
    EXPECT_EQ(calls[3].op, Op::GetNtmsObjectInformation);
    EXPECT_TRUE(sameId(calls[3].object, cartridge.sides[0]));
    EXPECT_EQ(calls[3].type, static_cast<DWORD>(NTMS_PARTITION));
    EXPECT_EQ(calls[3].size, 896u);

    auto messages = traceMessages();
    std::vector<std::string> tail(messages.end() - 11, messages.end());
    // The LMID line is expected with the id found after the call, not the 0x11 pattern, so it is
    // traced once the allocation has stored the new id.
    std::vector<std::string> expected = {
        "Entering rsmAllocateFromScratch for session " + handleText(session_) + ", tlim=4000",
        guidLine("&(extP -> mediaPool)", world_.pool),
        guidLine("&(extP -> LMID)", ext_.LMID),
        "Fn=AllocateNtmsMedia, rc=0",
        "Call GetNtmsObjectInformation.",
        "Fn=GetNtmsObjectInformation, rc=0",
        "Call EnumerateNtmsObject to enumerate all the Partitions in the media.",
        "Fn=EnumerateNtmsObject, list_size=1, rc=0",
        "Call GetNtmsObjectInformation.",
        guidLine("list", cartridge.sides[0]),
        "Fn=GetNtmsObjectInformation, rc=0",
    };
    EXPECT_EQ(tail, expected);
    // The partition list is taken with LocalAlloc and must be freed before the call returns.
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

TEST_F(ScratchAllocationTest, TwoSidedCartridgeGivesItsFirstSide)
{
    NTMS_GUID twoSided = rsmsim::addMediaType("MO", 2);
    NTMS_GUID pool = rsmsim::addPool("Optical", NTMS_POOLTYPE_APPLICATION, &twoSided);
    rsmsim::Cartridge cartridge = addCartridgeOf(twoSided, pool, {"", ""});
    // This replaces the pool from SetUp, whose media type is not the two-sided one.
    ext_.mediaPool = pool;
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(rsmAllocateFromScratch(&ext_, kTlim, &status), RSM_SUCCESS);
    EXPECT_TRUE(statusIs(status, "AllocateNtmsMedia", 0, 1));
    EXPECT_TRUE(sameId(ext_.PMID, cartridge.physical));
    EXPECT_TRUE(sameId(ext_.partId, cartridge.sides[0]));
    // RSM allocates one side: the logical media has one partition.
    auto enumerations = rsmsim::calls(Op::EnumerateNtmsObject);
    ASSERT_EQ(enumerations.size(), 1u);
    EXPECT_EQ(enumerations[0].capacity, 1u);
    // The cartridge has two sides, yet the enumeration yields one entry. Listing by the physical
    // cartridge instead could bring in the side that was not allocated.
    EXPECT_EQ(enumerations[0].count, 1u);
    EXPECT_EQ(rsmsim::calls(Op::GetNtmsObjectInformation).size(), 2u); // the logical media and one side
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

TEST_F(ScratchAllocationTest, FailedAllocationIsMappedAndEndsTheCall)
{
    struct Case {
        DWORD answer;
        int code;
    };
    // Two RSM answers share RSM_MEDIA_UNAVAILABLE, and two end as the general RSM_ALLOCATE_FAILED.
    // Lack of memory is RSM_OUT_OF_MEMORY here, whereas the release calls report RSM_NO_MEMORY for
    // the same answer.
    const Case cases[] = {{ERROR_TIMEOUT, RSM_TIMEOUT},
                          {ERROR_MEDIA_UNAVAILABLE, RSM_MEDIA_UNAVAILABLE},
                          {ERROR_DEVICE_NOT_AVAILABLE, RSM_MEDIA_UNAVAILABLE},
                          {ERROR_INVALID_MEDIA, RSM_ALLOCATE_FAILED},
                          {ERROR_NOT_ENOUGH_MEMORY, RSM_OUT_OF_MEMORY},
                          {ERROR_DATABASE_FAILURE, RSM_ALLOCATE_FAILED}};
    // A usable cartridge is present, so the injected answer is the only reason for the failure. It
    // serves every round because none of them gets to allocate it.
    addCartridgeOf(world_.lto, world_.pool, {""});
    for (const Case& c : cases) {
        rsmsim::clearCalls();
        rsmsim::injectFault(Op::AllocateNtmsMedia, c.answer, 1);
        RsmStatus status = sentinelStatus();
        EXPECT_EQ(rsmAllocateFromScratch(&ext_, kTlim, &status), c.code) << c.answer;
        EXPECT_TRUE(statusIs(status, "AllocateNtmsMedia", c.answer, 1)) << c.answer;
        // The failed allocation is the only call: no ids are read, and there is no volume to give
        // back.
        EXPECT_EQ(rsmsim::calls().size(), 1u) << c.answer;
        EXPECT_TRUE(sameId(ext_.PMID, filledId(0x22))) << c.answer;
        EXPECT_TRUE(sameId(ext_.partId, filledId(0x33))) << c.answer;
    }
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

// An empty pool without a fault: RSM asks the operator for new media and
// waits out the caller's time limit.
TEST_F(ScratchAllocationTest, EmptyPoolWaitsOutTheTimeLimit)
{
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmAllocateFromScratch(&ext_, kTlim, &status), RSM_TIMEOUT);
    EXPECT_TRUE(statusIs(status, "AllocateNtmsMedia", ERROR_TIMEOUT, 1));
    // The wait is a single sleep of the full 4000 ms, recorded by the simulator.
    EXPECT_EQ(rsmsim::sleeps(), std::vector<DWORD>{kTlim});
    auto requests = rsmsim::operatorRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].type, static_cast<DWORD>(NTMS_OPREQ_NEWMEDIA));
    // The operator request is kept in a list of its own, so the call log holds just the
    // allocation.
    EXPECT_EQ(rsmsim::calls().size(), 1u);
    EXPECT_TRUE(sameId(ext_.PMID, filledId(0x22)));
}

// After the allocation a read fails: the caller learns the failing step and
// the volume is released again.
TEST_F(ScratchAllocationTest, FailureAfterTheAllocationGivesTheVolumeBack)
{
    // The first fields set up the failure, the later ones state the expected result. A fault of 0
    // injects nothing, and a failingAlloc of 0 lets every LocalAlloc succeed. The name only labels
    // failure messages.
    struct Case {
        const char* name;
        Op faultOp;
        DWORD fault;
        unsigned nth;
        unsigned failingAlloc;
        int code;
        const char* funcName;
        DWORD rc;
        DWORD location;
        bool emptyListing = false; // the enumeration answers 0 and lists no partition
    };
    // The logical media and the partition are read through the same operation, so nth tells them
    // apart: 1 fails the former (location 2), 2 the latter (location 5). The rc column repeats the
    // injected fault as a number. When no partition is listed the rc is 0 although the call fails,
    // so only the return code shows that failure.
    const Case cases[] = {
        {"logical media read", Op::GetNtmsObjectInformation, ERROR_DATABASE_FAILURE, 1, 0, RSM_ACCESS_FAILED,
         "GetNtmsObjectInformation", 4313, 2},
        {"partition list allocation", Op::GetNtmsObjectInformation, 0, 0, 1, RSM_OUT_OF_MEMORY, "LocalAlloc", 0, 60},
        {"partition enumeration", Op::EnumerateNtmsObject, ERROR_INVALID_PARAMETER, 1, 0, RSM_ACCESS_FAILED,
         "EnumerateNtmsObject", 87, 3},
        {"no partition listed", Op::EnumerateNtmsObject, 0, 0, 0, RSM_ACCESS_FAILED, "EnumerateNtmsObject", 0, 3, true},
        {"first partition read", Op::GetNtmsObjectInformation, ERROR_DATABASE_FAILURE, 2, 0, RSM_ACCESS_FAILED,
         "GetNtmsObjectInformation", 4313, 5},
    };
    // One cartridge serves all the rounds. That works only because every round gives it back, so a
    // missing release would also make the next allocation fail.
    rsmsim::Cartridge cartridge = addCartridgeOf(world_.lto, world_.pool, {""});
    for (const Case& c : cases) {
        rsmsim::clearCalls();
        if (c.fault) rsmsim::injectFault(c.faultOp, c.fault, c.nth);
        if (c.emptyListing) rsmsim::injectEmptyListing();
        // This is called in every round, so the 0 of a case without a memory failure is set
        // explicitly.
        rsmsim::failLocalAlloc(c.failingAlloc);
        RsmStatus status = sentinelStatus();
        EXPECT_EQ(rsmAllocateFromScratch(&ext_, kTlim, &status), c.code) << c.name;
        EXPECT_TRUE(statusIs(status, c.funcName, c.rc, c.location)) << c.name;

        auto allocations = rsmsim::calls(Op::AllocateNtmsMedia);
        auto deallocations = rsmsim::calls(Op::DeallocateNtmsMedia);
        ASSERT_EQ(allocations.size(), 1u) << c.name;
        ASSERT_EQ(deallocations.size(), 1u) << c.name;
        // The released id is compared with ext_.LMID, which still holds the allocated id after the
        // failure. The other two ids keep their patterns, because they are stored only once all
        // the reads have succeeded.
        EXPECT_TRUE(sameId(deallocations[0].object, ext_.LMID)) << c.name;
        EXPECT_EQ(deallocations[0].result, 0u) << c.name;
        // A null id on the side confirms that the release took effect in the simulator and was not
        // merely requested.
        EXPECT_TRUE(rsmsim::isNullId(volumes::logicalMediaOf(cartridge.sides[0]))) << c.name;
        EXPECT_TRUE(sameId(ext_.PMID, filledId(0x22))) << c.name;
        EXPECT_TRUE(sameId(ext_.partId, filledId(0x33))) << c.name;

        auto messages = traceMessages();
        ASSERT_GE(messages.size(), 2u);
        // The result of the release is the last line of the trace; rc2 is the return code of
        // rsmDeleteById, apart from the code the caller gets.
        EXPECT_EQ(messages[messages.size() - 1], "Call rsmDeleteById rc2=0.") << c.name;
        EXPECT_EQ(rsmsim::liveLocalAllocs(), 0) << c.name;
        // The allocation failure is switched off again so that it cannot reach into a later round.
        rsmsim::failLocalAlloc(0);
    }
}

TEST_F(ScratchAllocationTest, FailedReleaseShowsOnlyInTheTrace)
{
    addCartridgeOf(world_.lto, world_.pool, {""});
    rsmsim::injectFault(Op::GetNtmsObjectInformation, ERROR_DATABASE_FAILURE, 1);
    // The release fails as well. This answer is not busy, so rsmDeleteById makes one attempt and
    // returns.
    rsmsim::injectFault(Op::DeallocateNtmsMedia, ERROR_NOT_ENOUGH_MEMORY, 1);
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmAllocateFromScratch(&ext_, kTlim, &status), RSM_ACCESS_FAILED);
    // The caller still gets the status of the failed read. The release reports its own step,
    // location 15, and that must not overwrite the first error.
    EXPECT_TRUE(statusIs(status, "GetNtmsObjectInformation", 4313, 2));
    EXPECT_EQ(rsmsim::calls(Op::DeallocateNtmsMedia).size(), 1u);
    auto messages = traceMessages();
    std::vector<std::string> tail(messages.end() - 5, messages.end());
    std::string session = handleText(ext_.session);
    // The 8 is RSM's answer, ERROR_NOT_ENOUGH_MEMORY, while rc2=131 is the code that rsmDeleteById
    // makes of it. These lines are the only sign that the volume was not given back.
    std::vector<std::string> expected = {
        guidLine("&extP->LMID", ext_.LMID), "Entering rsmDeleteById for session " + session,
        guidLine("mediaId", ext_.LMID),     "Call DeallocateNtmsMedia retry 0 times, rc = 8 " + session,
        "Call rsmDeleteById rc2=131.",
    };
    EXPECT_EQ(tail, expected);
}

// It is based on LibraryTest so that the call is made before the library is initialized.
class ScratchAllocationUninitializedTest : public LibraryTest {};

TEST_F(ScratchAllocationUninitializedTest, RefusesBeforeInitialization)
{
    // An all-zero block will do, since the call is refused before its session or pool reaches RSM.
    RsmExt ext{};
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmAllocateFromScratch(&ext, kTlim, &status), RSM_FAILED);
    EXPECT_TRUE(statusIs(status, "Interface DLL not initialized", 132, 999));
    EXPECT_TRUE(rsmsim::calls().empty());
}

} // namespace
