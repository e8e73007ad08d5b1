// Volume release: by name in one attempt through the lookup, or by the
// logical media id with up to five attempts while RSM answers busy.
#include <cstring>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/volume_world.h"
#include "support/world.h"

namespace {

using rsmsim::Op;

// These tests release one allocated volume either by name with rsmDelete or by logical media id
// with rsmDeleteById. SetUp builds the pool and the volume, keeps its logical media id and clears
// the call log. Each test then injects RSM answers or puts the volume in a drive, makes the call,
// and compares the return code, the status, the logged deallocations, the waits and whether the
// side is still allocated. The status location tells the two ways apart: 14 for the release by
// name, 15 for the release by id.
class VolumeReleaseTest : public SessionTest {
  protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        sessionText_ = handleText(session_);
        world_ = buildSmallWorld({.library = false});
        // The volume has to start out allocated, because a release is judged by allocated()
        // turning false.
        volume_ = addCartridgeOf(world_.lto, world_.pool, {"VOL001"}, true);
        // at() throws if there is no first logical media id, so the setup fails here instead of
        // letting the tests run with a wrong id.
        lmid_ = volume_.logicalMedia.at(0);
        rsmsim::clearCalls();
    }

    // Whether the volume's side is still allocated in the stand-in.
    bool allocated() const
    {
        // The block is zeroed first because EXPECT_TRUE only records a failing peek and goes on to
        // the return below.
        NTMS_OBJECTINFORMATIONA info{};
        EXPECT_TRUE(rsmsim::peek(volume_.sides[0], info));
        // The side's partition record names the logical media it is allocated to. A null id there
        // means that the side is free.
        return !rsmsim::isNullId(info.Info.Partition.LogicalMedia);
    }

    std::string sessionText_;
    SmallWorld world_;
    NTMS_GUID lmid_{};
    rsmsim::Cartridge volume_;
};

TEST_F(VolumeReleaseTest, DeleteByNameDeallocatesTheVolumeFound)
{
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(rsmDelete("vol001", session_, &world_.pool, &status), RSM_SUCCESS);
    EXPECT_TRUE(statusIs(status, "DeallocateNtmsMedia", 0, 14));
    EXPECT_FALSE(allocated());

    auto deallocations = rsmsim::calls(Op::DeallocateNtmsMedia);
    ASSERT_EQ(deallocations.size(), 1u);
    // The release works on the logical media id, not on the physical id or the partition that the
    // lookup also returns.
    EXPECT_TRUE(rsmsim::sameId(deallocations[0].object, lmid_));
    EXPECT_EQ(deallocations[0].session, session_);
    EXPECT_EQ(deallocations[0].options, 0u);

    auto messages = traceMessages();
    // Only the last seven lines are compared, since the lookup writes more before them. The step
    // back needs at least seven messages in the trace.
    std::vector<std::string> tail(messages.end() - 7, messages.end());
    std::vector<std::string> expected = {
        guidLine("LMID_P", lmid_),
        guidLine("PMID_P", volume_.physical),
        guidLine("Part_P", volume_.sides[0]),
        "Fn=rsmGetIDsFromVolser, rc=0",
        "Call DeallocateNtmsMedia for session " + sessionText_,
        guidLine("LMID_P", lmid_),
        "Fn=DeallocateNtmsMedia, rc=0",
    };
    EXPECT_EQ(tail, expected);
    // The opening lines come before the lookup's own, so they are searched for instead of being
    // expected at a fixed place.
    EXPECT_TRUE(volumes::containsLine(messages, "Entering rsmDelete for session " + sessionText_ + ", volume vol001"));
    EXPECT_TRUE(volumes::containsLine(messages, guidLine("mediaPool", world_.pool)));
    // Memory that the lookup takes with LocalAlloc must be freed by the time the call returns, on
    // success as on failure.
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

TEST_F(VolumeReleaseTest, DeleteByNameOfAnUnknownVolumeMakesNoDeallocation)
{
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmDelete("VOL002", session_, &world_.pool, &status), RSM_VOLUME_NOT_FOUND);
    EXPECT_TRUE(statusIs(status, "item not found", 0, 103));
    EXPECT_TRUE(rsmsim::calls(Op::DeallocateNtmsMedia).empty());
    EXPECT_TRUE(allocated());

    // The ids that the lookup did not set are traced as they are: null.
    auto messages = traceMessages();
    // The tail ends with the lookup's result line, so nothing is traced after it: the release
    // stops there without announcing a deallocation.
    std::vector<std::string> tail(messages.end() - 4, messages.end());
    std::vector<std::string> expected = {guidLine("LMID_P", rsmsim::kNullId), guidLine("PMID_P", rsmsim::kNullId),
                                         guidLine("Part_P", rsmsim::kNullId), "Fn=rsmGetIDsFromVolser, rc=187"};
    EXPECT_EQ(tail, expected);

    // The lookup's out of memory is passed on as well.
    rsmsim::failLocalAlloc(1);
    // The status is set back to its sentinel so that values left by the first call cannot satisfy
    // the next check.
    status = sentinelStatus();
    EXPECT_EQ(rsmDelete("VOL001", session_, &world_.pool, &status), RSM_NO_MEMORY);
    EXPECT_TRUE(statusIs(status, "LocalAlloc", 0, 70));
    EXPECT_TRUE(rsmsim::calls(Op::DeallocateNtmsMedia).empty());
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

// The release by name does not retry. Even a busy answer ends it after one call, without a wait,
// and comes back as RSM_FAILED, where the release by id would report RSM_VOLUME_BUSY.
TEST_F(VolumeReleaseTest, DeleteByNameMakesOneAttemptWhateverRsmAnswers)
{
    struct Case {
        DWORD answer;
        int code;
    };
    const Case cases[] = {
        {ERROR_NOT_ENOUGH_MEMORY, RSM_NO_MEMORY}, {ERROR_BUSY, RSM_FAILED}, {ERROR_DATABASE_FAILURE, RSM_FAILED}};
    for (const Case& c : cases) {
        // The log is cleared in each round so that the count of one deallocation covers this round
        // only.
        rsmsim::clearCalls();
        rsmsim::injectFault(Op::DeallocateNtmsMedia, c.answer, 1);
        RsmStatus status = sentinelStatus();
        EXPECT_EQ(rsmDelete("VOL001", session_, &world_.pool, &status), c.code) << c.answer;
        EXPECT_TRUE(statusIs(status, "DeallocateNtmsMedia", c.answer, 14)) << c.answer;
        EXPECT_EQ(rsmsim::calls(Op::DeallocateNtmsMedia).size(), 1u) << c.answer;
        EXPECT_TRUE(rsmsim::sleeps().empty()) << c.answer;
        // The injected answer leaves the volume allocated, which is what lets all the rounds use
        // the same one.
        EXPECT_TRUE(allocated());
    }
}

TEST_F(VolumeReleaseTest, DeleteByIdRetriesWhileBusy)
{
    // The first and second deallocations answer busy and the third goes through, which gives three
    // calls with a wait after each busy one.
    rsmsim::injectFault(Op::DeallocateNtmsMedia, ERROR_BUSY, 1);
    rsmsim::injectFault(Op::DeallocateNtmsMedia, ERROR_BUSY, 2);
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(rsmDeleteById(&lmid_, session_, &status), RSM_SUCCESS);
    EXPECT_TRUE(statusIs(status, "DeallocateNtmsMedia", 0, 15));
    EXPECT_FALSE(allocated());

    auto deallocations = rsmsim::calls(Op::DeallocateNtmsMedia);
    ASSERT_EQ(deallocations.size(), 3u);
    for (const auto& call : deallocations) {
        EXPECT_TRUE(rsmsim::sameId(call.object, lmid_));
        EXPECT_EQ(call.options, 0u);
    }
    // The additional parentheses are needed because the macro would otherwise split its arguments
    // at the comma inside the braces.
    EXPECT_EQ(rsmsim::sleeps(), (std::vector<DWORD>{1500, 1500}));

    auto messages = traceMessages();
    std::vector<std::string> tail(messages.end() - 7, messages.end());
    // One opening line and two lines for each of the three attempts make seven. Attempts are
    // numbered from 0, and the numbered line follows the call because it carries the answer; 170
    // is the value of ERROR_BUSY.
    std::vector<std::string> expected = {
        "Entering rsmDeleteById for session " + sessionText_,
        guidLine("mediaId", lmid_),
        "Call DeallocateNtmsMedia retry 0 times, rc = 170 " + sessionText_,
        guidLine("mediaId", lmid_),
        "Call DeallocateNtmsMedia retry 1 times, rc = 170 " + sessionText_,
        guidLine("mediaId", lmid_),
        "Call DeallocateNtmsMedia retry 2 times, rc = 0 " + sessionText_,
    };
    EXPECT_EQ(tail, expected);
}

TEST_F(VolumeReleaseTest, DeleteByIdGivesUpAfterFiveBusyAnswers)
{
    // Without a number the fault applies to every deallocation, so the retries never succeed.
    rsmsim::injectFault(Op::DeallocateNtmsMedia, ERROR_BUSY);
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmDeleteById(&lmid_, session_, &status), RSM_VOLUME_BUSY);
    EXPECT_TRUE(statusIs(status, "DeallocateNtmsMedia", ERROR_BUSY, 15));
    EXPECT_EQ(rsmsim::calls(Op::DeallocateNtmsMedia).size(), 5u);
    // There are five waits for five attempts, so the last busy answer is followed by a wait too: 5
    // x 1500 = 7500 ms before the call gives up. The round brackets matter, as {5, 1500} would be
    // a list of two values.
    EXPECT_EQ(rsmsim::sleeps(), (std::vector<DWORD>(5, 1500)));
    EXPECT_TRUE(allocated());
}

// The same without a fault: RSM answers busy for a volume still in a drive.
TEST_F(VolumeReleaseTest, DeleteByIdOfAVolumeLeftInADriveGivesUpAsBusy)
{
    rsmsim::loadDrive(rsmsim::addDrive(shelfLibrary(), "\\\\.\\Tape0"), volume_.sides[0]);
    // Cleared after the drive is set up, so that only the release's own calls are counted.
    rsmsim::clearCalls();
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmDeleteById(&lmid_, session_, &status), RSM_VOLUME_BUSY);
    EXPECT_TRUE(statusIs(status, "DeallocateNtmsMedia", ERROR_BUSY, 15));
    EXPECT_EQ(rsmsim::calls(Op::DeallocateNtmsMedia).size(), 5u);
    EXPECT_EQ(rsmsim::sleeps(), (std::vector<DWORD>(5, 1500)));
    EXPECT_TRUE(allocated());
}

// Busy is the only answer worth another attempt. Each answer listed here ends the call after one
// deallocation and no wait, and running out of memory keeps a return code of its own.
TEST_F(VolumeReleaseTest, DeleteByIdStopsAtAnyOtherAnswer)
{
    struct Case {
        DWORD answer;
        int code;
    };
    const Case cases[] = {{ERROR_NOT_ENOUGH_MEMORY, RSM_NO_MEMORY},
                          {ERROR_OBJECT_NOT_FOUND, RSM_FAILED},
                          {ERROR_DATABASE_FAILURE, RSM_FAILED}};
    for (const Case& c : cases) {
        rsmsim::clearCalls();
        rsmsim::injectFault(Op::DeallocateNtmsMedia, c.answer, 1);
        RsmStatus status = sentinelStatus();
        EXPECT_EQ(rsmDeleteById(&lmid_, session_, &status), c.code) << c.answer;
        EXPECT_TRUE(statusIs(status, "DeallocateNtmsMedia", c.answer, 15)) << c.answer;
        EXPECT_EQ(rsmsim::calls(Op::DeallocateNtmsMedia).size(), 1u) << c.answer;
        EXPECT_TRUE(rsmsim::sleeps().empty()) << c.answer;
    }
}

// It is based on LibraryTest instead of SessionTest because the entry points must be called before
// the library is initialized.
class VolumeReleaseUninitializedTest : public LibraryTest {};

TEST_F(VolumeReleaseUninitializedTest, BothEntryPointsRefuseBeforeInitialization)
{
    // The trace is switched on here because the test counts the lines that each refusal writes.
    traceOn();
    NTMS_GUID id = filledId(0x44);
    // The id and the handle are made up. That does no harm, because the refusal comes before any
    // RSM call could use them.
    HANDLE session = reinterpret_cast<HANDLE>(7);

    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmDelete("VOL001", session, &id, &status), RSM_FAILED);
    EXPECT_TRUE(statusIs(status, "Interface DLL not initialized", 132, 999));
    // This count is the baseline for the second call: whatever is traced beyond it comes from
    // rsmDeleteById.
    size_t linesAfterDelete = traceMessages().size();

    status = sentinelStatus();
    EXPECT_EQ(rsmDeleteById(&id, session, &status), RSM_FAILED);
    EXPECT_TRUE(statusIs(status, "Interface DLL not initialized", 132, 999));
    EXPECT_TRUE(rsmsim::calls().empty());

    // Only the release by id traces the refusal.
    auto messages = traceMessages();
    // Asserting the exact count first also makes sure that the vector is not empty when back() is
    // called.
    ASSERT_EQ(messages.size(), linesAfterDelete + 1);
    EXPECT_EQ(messages.back(), "Fn=rsmValidSysInfo, rc=132");
}

} // namespace
