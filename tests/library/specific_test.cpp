// The specific volume request: the request pool first, then the reclaim
// from the application's Import pool, then RSM's own Import pool when the
// volume is not in the application's.
#include <cstdio>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/volume_world.h"
#include "support/world.h"

namespace {

using rsmsim::Op;
using rsmsim::sameId;
using volumes::indexOf;

// The tests place volume VOL007 in the request pool, in the application's Import pool or in RSM's
// Import pool, and then call rsmGetSpecificVolser on one shared request record. The lookup runs
// first; a miss leads to the reclaim, and only a reclaim that did not find the volume leads to the
// third attempt. Each stage leaves its own step number in the status and its own trace lines,
// which is how the tests tell the stages apart. A successful request fills the three ids of the
// record, while a volume found nowhere leaves them alone. Cases within one test share the pools
// and the record, so their order and the refilling of ids matter.
constexpr DWORD kTlim = 5000;

class SpecificVolumeRequestTest : public SessionTest {
  protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        world_ = InstanceWorld::build();
        ext_.session = session_;
        ext_.mediaPool = world_.library;
        // Three different fillers make it visible whether an id was written, and keep a mix-up
        // between the ids from passing unnoticed.
        ext_.LMID = filledId(0x11);
        ext_.PMID = filledId(0x22);
        ext_.partId = filledId(0x33);
        std::snprintf(ext_.volser, sizeof ext_.volser, "%s", "VOL007");
        // Building the world may log calls of its own; clearing them lets the tests count only
        // what the request does.
        rsmsim::clearCalls();
    }

    int request(RsmStatus& status) { return rsmGetSpecificVolser(&ext_, kTlim, &status); }

    // The trace lines that the request wrote itself, in order, from the
    // lookup's result on.
    std::vector<std::string> requestLines() const
    {
        std::vector<std::string> lines;
        // A search that may match only at position 0 is a prefix test. It keeps lines about the
        // library's own rsm functions and drops GUID lines and those of RSM calls such as
        // "Fn=AllocateNtmsMedia".
        for (const std::string& line : traceMessages())
            if (line.rfind("Fn=rsm", 0) == 0 || line.rfind("Call rsm", 0) == 0) lines.push_back(line);
        return lines;
    }

    void expectIdsOf(const rsmsim::Cartridge& cartridge) const
    {
        EXPECT_TRUE(sameId(ext_.LMID, volumes::logicalMediaOf(cartridge.sides[0])));
        // Two null ids would compare equal above, so a side left unallocated must be ruled out
        // separately.
        EXPECT_FALSE(rsmsim::isNullId(ext_.LMID));
        EXPECT_TRUE(sameId(ext_.PMID, cartridge.physical));
        EXPECT_TRUE(sameId(ext_.partId, cartridge.sides[0]));
    }

    InstanceWorld world_;
    // The request both reads this record and writes to it, so ids from one call are still there at
    // the next unless a test refills them.
    RsmExt ext_{};
};

TEST_F(SpecificVolumeRequestTest, VolumeInTheRequestPoolNeedsOnlyTheLookup)
{
    // The label is in lower case while the request asks for VOL007, so the match has to ignore
    // letter case. The volume is already allocated, which is why no allocation follows.
    rsmsim::Cartridge volume = world_.addVolume(world_.library, {"vol007"}, true);
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(request(status), RSM_SUCCESS);
    EXPECT_TRUE(statusIs(status, "GetNtmsObjectInformation", 0, 39));
    expectIdsOf(volume);
    EXPECT_EQ(rsmsim::calls().size(), 2u); // the enumeration and one read
    EXPECT_TRUE(rsmsim::calls(Op::AllocateNtmsMedia).empty());

    auto messages = traceMessages();
    std::string session = handleText(ext_.session);
    size_t entry = indexOf(messages, "Entering rsmGetSpecificVolser for session " + session + ", volume VOL007");
    // indexOf() gives the size of the list when nothing matches, so this also fails if the entry
    // line is missing, before the next line is indexed.
    ASSERT_LT(entry + 2, messages.size());
    EXPECT_EQ(messages[entry + 1], guidLine("&extP -> mediaPool", world_.library));
    std::vector<std::string> tail(messages.end() - 4, messages.end());
    std::vector<std::string> expected = {guidLine("&extP -> LMID", ext_.LMID), guidLine("&extP -> PMID", ext_.PMID),
                                         guidLine("&extP -> partId", ext_.partId), "Fn=rsmGetIDsFromVolser, rc=0"};
    EXPECT_EQ(tail, expected);
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

TEST_F(SpecificVolumeRequestTest, VolumeInTheApplicationsImportPoolIsReclaimed)
{
    // Another volume in the request pool makes the lookup search a pool that is not empty and
    // still miss.
    world_.addVolume(world_.library, {"VOL001"}, true);
    rsmsim::Cartridge volume = world_.addVolume(world_.importLto, {"VOL007"});
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(request(status), RSM_SUCCESS);
    // The status ends with the reclaim's allocation at 319; nothing of the missed lookup remains
    // in it.
    EXPECT_TRUE(statusIs(status, "AllocateNtmsMedia", 0, 319));
    expectIdsOf(volume);
    // The reclaim has moved the medium, so it now belongs to the request pool and a later lookup
    // would find it there.
    EXPECT_TRUE(sameId(volumes::poolOf(volume.physical), world_.library));

    // The lookup missed, so its GUID lines show the record as it was.
    auto messages = traceMessages();
    size_t result = indexOf(messages, "Fn=rsmGetIDsFromVolser, rc=187");
    ASSERT_LT(result, messages.size());
    // The index is unsigned, so subtracting 3 from a smaller value would wrap round to a huge
    // position.
    ASSERT_GE(result, 3u);
    EXPECT_EQ(messages[result - 3], guidLine("&extP -> LMID", filledId(0x11)));
    EXPECT_EQ(messages[result - 2], guidLine("&extP -> PMID", filledId(0x22)));
    EXPECT_EQ(messages[result - 1], guidLine("&extP -> partId", filledId(0x33)));
    EXPECT_EQ(requestLines(),
              (std::vector<std::string>{"Fn=rsmGetIDsFromVolser, rc=187", "Call rsmAllocateFromVRXImport, tlim 5000.",
                                        "Fn=rsmAllocateFromVRXImport, rc=0"}));
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

TEST_F(SpecificVolumeRequestTest, VolumeInRsmsImportPoolIsTheThirdAttempt)
{
    // The application's Import pool holds only another volume, so the reclaim really walks it and
    // ends with 3 for not found.
    world_.addVolume(world_.importLto, {"VOL001"});
    rsmsim::Cartridge volume = world_.addVolume(rsmsim::importPool(world_.lto), {"VOL007"});
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(request(status), RSM_SUCCESS);
    EXPECT_TRUE(statusIs(status, "AllocateNtmsMedia", 0, 36));
    expectIdsOf(volume);
    // Unlike the reclaim, the third attempt allocates the medium straight from RSM's pool, without
    // a move.
    EXPECT_TRUE(rsmsim::calls(Op::MoveToNtmsMediaPool).empty());
    EXPECT_EQ(requestLines(),
              (std::vector<std::string>{"Fn=rsmGetIDsFromVolser, rc=187", "Call rsmAllocateFromVRXImport, tlim 5000.",
                                        "Fn=rsmAllocateFromVRXImport, rc=3", "Call rsmAllocateFromImport, tlim 5000.",
                                        "Fn=rsmAllocateFromImport, rc=0"}));
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

TEST_F(SpecificVolumeRequestTest, VolumeThatIsNowhereIsNotAvailable)
{
    world_.addVolume(world_.importLto, {"VOL001"});
    world_.addVolume(rsmsim::importPool(world_.lto), {"VOL002"});
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(request(status), RSM_MEDIA_UNAVAILABLE);
    // The "item not found" status with rc 0 marks a search that ran to its end without an RSM
    // error. It separates this result from the same return code after a refused call.
    EXPECT_TRUE(statusIs(status, "item not found", 0, 102));
    EXPECT_TRUE(rsmsim::calls(Op::AllocateNtmsMedia).empty());
    EXPECT_TRUE(rsmsim::calls(Op::MoveToNtmsMediaPool).empty());
    EXPECT_TRUE(sameId(ext_.LMID, filledId(0x11)));
    EXPECT_TRUE(sameId(ext_.PMID, filledId(0x22)));
    EXPECT_TRUE(sameId(ext_.partId, filledId(0x33)));
    EXPECT_EQ(requestLines(),
              (std::vector<std::string>{"Fn=rsmGetIDsFromVolser, rc=187", "Call rsmAllocateFromVRXImport, tlim 5000.",
                                        "Fn=rsmAllocateFromVRXImport, rc=3", "Call rsmAllocateFromImport, tlim 5000.",
                                        "Fn=rsmAllocateFromImport, rc=3"}));
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

// A 3 because RSM refused the move or the allocation is final: the volume is
// in the application's Import pool.
TEST_F(SpecificVolumeRequestTest, RefusedReclaimMakesNoThirdAttempt)
{
    struct Case {
        Op op;
        DWORD answer;
        const char* funcName;
        DWORD location;
    };
    // The refused move has to come first, as it leaves the volume in the Import pool. In the
    // second case the move succeeds and only the allocation fails, so afterwards the volume lies
    // in the request pool and a further case would take the path of step 48.
    const Case cases[] = {{Op::MoveToNtmsMediaPool, ERROR_MEDIA_UNAVAILABLE, "MoveToNtmsMediaPool", 318},
                          {Op::AllocateNtmsMedia, ERROR_DEVICE_NOT_AVAILABLE, "AllocateNtmsMedia", 319}};
    rsmsim::Cartridge volume = world_.addVolume(world_.importLto, {"VOL007"});
    // A volume with the same label waits in RSM's Import pool. If a refusal wrongly led on to the
    // third attempt, that attempt would find it and the request would succeed.
    world_.addVolume(rsmsim::importPool(world_.lto), {"VOL007"});
    for (const Case& c : cases) {
        rsmsim::clearCalls();
        rsmsim::injectFault(c.op, c.answer, 1);
        markTrace();
        RsmStatus status = sentinelStatus();
        EXPECT_EQ(request(status), RSM_MEDIA_UNAVAILABLE) << c.funcName;
        EXPECT_TRUE(statusIs(status, c.funcName, c.answer, c.location)) << c.funcName;
        // The ids are those of the volume found, although the request failed: they are written
        // before the outcome of the move or allocation is known.
        EXPECT_TRUE(sameId(ext_.partId, volume.sides[0])) << c.funcName;
        EXPECT_TRUE(sameId(ext_.PMID, volume.physical)) << c.funcName;
        std::vector<std::string> mine = traceSinceMark();
        // An index equal to the size means that the line is absent.
        EXPECT_EQ(indexOf(mine, "Call rsmAllocateFromImport, tlim 5000."), mine.size()) << c.funcName;
        EXPECT_EQ(mine.back(), "Fn=rsmAllocateFromVRXImport, rc=3") << c.funcName;
    }
}

TEST_F(SpecificVolumeRequestTest, LookupFailures)
{
    rsmsim::Cartridge volume = world_.addVolume(world_.importLto, {"VOL007"});

    // Out of memory ends the request: no walk.
    rsmsim::failLocalAlloc(1);
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(request(status), RSM_NO_MEMORY);
    EXPECT_TRUE(statusIs(status, "LocalAlloc", 0, 70));
    // The buffer is allocated before RSM is asked anything, so a failure there leaves the call log
    // empty.
    EXPECT_TRUE(rsmsim::calls().empty());
    EXPECT_EQ(requestLines().back(), "Fn=rsmGetIDsFromVolser, rc=131");

    // A failed enumeration of the request pool is a miss: the walk runs.
    rsmsim::injectFault(Op::EnumerateNtmsObject, ERROR_DATABASE_FAILURE, 1, &world_.library);
    status = sentinelStatus();
    // The fault hits only the request pool and only once, so the enumerations of the walk succeed.
    // The final status shows the allocation, not the failed enumeration.
    ASSERT_EQ(request(status), RSM_SUCCESS);
    EXPECT_TRUE(statusIs(status, "AllocateNtmsMedia", 0, 319));
    expectIdsOf(volume);
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

class SpecificVolumeRequestUninitializedTest : public LibraryTest {};

TEST_F(SpecificVolumeRequestUninitializedTest, RefusesWithoutTracing)
{
    traceOn();
    // Taken after tracing is switched on, so that the comparison at the end covers only the
    // refused request.
    size_t traced = traceMessages().size();
    RsmExt ext{};
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmGetSpecificVolser(&ext, kTlim, &status), RSM_FAILED);
    EXPECT_TRUE(statusIs(status, "Interface DLL not initialized", 132, 999));
    EXPECT_TRUE(rsmsim::calls().empty());
    EXPECT_EQ(traceMessages().size(), traced);
}

} // namespace

namespace {

// A reclaim whose allocation times out after the move leaves the medium in
// the request pool unallocated.  The next request finds it there and must
// allocate it, not report success with no logical media.
TEST_F(SpecificVolumeRequestTest, VolumeLeftUnallocatedInTheRequestPoolIsAllocatedThere)
{
    rsmsim::Cartridge volume = world_.addVolume(world_.importLto, {"VOL007"});
    rsmsim::injectFault(Op::AllocateNtmsMedia, ERROR_TIMEOUT, 1);
    RsmStatus first = sentinelStatus();
    // The single injected timeout hits the allocation, which comes after the move. The move is not
    // undone.
    ASSERT_EQ(request(first), RSM_TIMEOUT);
    EXPECT_TRUE(sameId(volumes::poolOf(volume.physical), world_.library));

    rsmsim::clearCalls();
    // The filler is put back so that expectIdsOf() proves that the second request wrote the
    // logical media id.
    ext_.LMID = filledId(0x11);
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(request(status), RSM_SUCCESS);
    // This allocation reports step 48, different from the reclaim's 319 and the third attempt's
    // 36, so the status tells which path was taken.
    EXPECT_TRUE(statusIs(status, "AllocateNtmsMedia", 0, 48));
    expectIdsOf(volume);

    auto allocations = rsmsim::calls(Op::AllocateNtmsMedia);
    ASSERT_EQ(allocations.size(), 1u);
    EXPECT_TRUE(sameId(allocations[0].object, world_.library));
    // The side is named in the call, so RSM cannot choose another free medium of the pool.
    EXPECT_TRUE(sameId(allocations[0].second, volume.sides[0]));
    EXPECT_EQ(allocations[0].options, static_cast<DWORD>(NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE));
    EXPECT_EQ(allocations[0].timeout, kTlim);
    EXPECT_TRUE(rsmsim::calls(Op::MoveToNtmsMediaPool).empty());
}

// The third attempt's failures are the request's: its code and its step.
TEST_F(SpecificVolumeRequestTest, FailingThirdAttemptGivesItsOwnCodeAndStep)
{
    world_.addVolume(world_.importLto, {"VOL001"}); // the reclaim finds other volumes only
    rsmsim::Cartridge volume = world_.addVolume(rsmsim::importPool(world_.lto), {"VOL007"});
    NTMS_GUID rsmImport = *rsmsim::findPool("Import");
    // The search for RSM's Import pool reads the top-level pools, so a failure on this unrelated
    // pool also ends the attempt.
    NTMS_GUID rsmFree = *rsmsim::findPool("Free");
    struct Case {
        const char* name;
        Op op;
        NTMS_GUID object;
        int code;
        DWORD location;
    };
    const Case cases[] = {
        {"media pools of RSM's Import pool cannot be listed", Op::EnumerateNtmsObject, rsmImport, RSM_MOUNT_FAILED, 31},
        {"a top-level pool cannot be read", Op::GetNtmsObjectInformation, rsmFree, RSM_MOUNT_FAILED, 30},
        {"the volume's side cannot be read", Op::GetNtmsObjectInformation, volume.sides[0], RSM_ACCESS_FAILED, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rsmsim::clearCalls();
        // Tying the fault to one object lets the reads of the lookup and of the reclaim pass, and
        // only the third attempt meets it.
        rsmsim::injectFault(c.op, ERROR_DATABASE_FAILURE, 1, &c.object);
        markTrace();
        RsmStatus status = sentinelStatus();
        EXPECT_EQ(request(status), c.code);
        EXPECT_TRUE(statusIs(status, rsmsim::opName(c.op), ERROR_DATABASE_FAILURE, c.location));
        EXPECT_TRUE(rsmsim::calls(Op::AllocateNtmsMedia).empty());
        // The volume stays unallocated, so the next case starts from the same state.
        EXPECT_TRUE(rsmsim::isNullId(volumes::logicalMediaOf(volume.sides[0])));
        std::vector<std::string> mine = traceSinceMark();
        EXPECT_LT(indexOf(mine, "Call rsmAllocateFromImport, tlim 5000."), mine.size());
        EXPECT_EQ(mine.back(), "Fn=rsmAllocateFromImport, rc=" + std::to_string(c.code));
        EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
    }
}

// The allocation of a side found unallocated in the request pool is mapped
// like every allocation of a named volume, and no walk follows it.
TEST_F(SpecificVolumeRequestTest, FailedAllocationInTheRequestPoolIsReportedAtItsOwnStep)
{
    rsmsim::Cartridge volume = world_.addVolume(world_.importLto, {"VOL007"});
    rsmsim::injectFault(Op::AllocateNtmsMedia, ERROR_TIMEOUT, 1);
    RsmStatus first = sentinelStatus();
    ASSERT_EQ(request(first), RSM_TIMEOUT); // moved, left unallocated

    struct Case {
        DWORD answer;
        int code;
    };
    // Three errors have codes of their own. ERROR_DATABASE_FAILURE stands for the rest and gives
    // RSM_ACCESS_FAILED.
    const Case cases[] = {{ERROR_TIMEOUT, RSM_TIMEOUT},
                          {ERROR_MEDIA_UNAVAILABLE, RSM_MEDIA_UNAVAILABLE},
                          {ERROR_NOT_ENOUGH_MEMORY, RSM_OUT_OF_MEMORY},
                          {ERROR_DATABASE_FAILURE, RSM_ACCESS_FAILED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        rsmsim::clearCalls();
        rsmsim::injectFault(Op::AllocateNtmsMedia, c.answer, 1);
        ext_.LMID = filledId(0x11);
        markTrace();
        RsmStatus status = sentinelStatus();
        EXPECT_EQ(request(status), c.code);
        EXPECT_TRUE(statusIs(status, "AllocateNtmsMedia", c.answer, 48));
        // One allocation and no more: even a timeout is not tried again within the same request.
        EXPECT_EQ(rsmsim::calls(Op::AllocateNtmsMedia).size(), 1u);
        EXPECT_TRUE(rsmsim::calls(Op::MoveToNtmsMediaPool).empty());
        // Each case relies on this, since the side must still be unallocated for the next request
        // to reach step 48 again.
        EXPECT_TRUE(rsmsim::isNullId(volumes::logicalMediaOf(volume.sides[0])));
        std::vector<std::string> mine = traceSinceMark();
        EXPECT_EQ(indexOf(mine, "Call rsmAllocateFromVRXImport, tlim 5000."), mine.size());
        ASSERT_FALSE(mine.empty());
        // The request makes this allocation itself, so the trace ends with the raw RSM error and
        // not with the mapped code of an inner rsm function.
        EXPECT_EQ(mine.back(), "Fn=AllocateNtmsMedia, rc=" + std::to_string(c.answer));
    }
}

} // namespace
