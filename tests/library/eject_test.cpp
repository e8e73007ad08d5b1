// Eject by operator request: the three reads, the host's message function,
// the wide submission with its fall-back to the ANSI one, and the failures
// that end an eject without a request.
#include <algorithm>
#include <cstring>

#include "support/fixture.h"
#include "support/library.h"
#include "support/world.h"

namespace {

using rsmsim::Op;

// What the message function was called with, and what it writes: the
// default text, or messageLength characters when that is set.
struct FormatCalls {
    int count = 0;
    bool bufferStartedEmpty = false;
    int messageNumber = 0;
    std::string volser;
    DWORD slotNumber = 0;
    std::string libraryName;
    size_t messageLength = 0;
} formatCalls;

// Plays the host's message function: it stores its arguments in formatCalls for the tests to check
// and writes the text that the library then submits.
int RSM_CDECL recordingFormatMsg(char* buffer, int messageNumber, const char* volser, DWORD slotNumber,
                                 const char* libraryName)
{
    ++formatCalls.count;
    // The host may write fewer than its 260 bytes: all of them start empty.
    formatCalls.bufferStartedEmpty = std::all_of(buffer, buffer + 260, [](char c) { return c == '\0'; });
    formatCalls.messageNumber = messageNumber;
    formatCalls.volser = volser;
    formatCalls.slotNumber = slotNumber;
    formatCalls.libraryName = libraryName;
    std::string text = formatCalls.messageLength ? std::string(formatCalls.messageLength, 'M')
                                                 : "Eject " + formatCalls.volser + " from slot " +
                                                       std::to_string(slotNumber) + " of " + libraryName;
    // The copy takes the NUL along and is not cut at 260 bytes: a messageLength of 259 writes 260
    // bytes, 260 writes 261 and 1000 writes 1001. MessageLongerThanItsBufferIsRefused depends on
    // these overlong writes.
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

// What recordingFormatMsg builds for the fixture's volume while messageLength is 0, so a change of
// label, slot number or library name must be made here too. It is an array and not a pointer
// because the conversion test needs its sizeof: 32 characters and the NUL, 33.
const char kDefaultText[] = "Eject VOL001 from slot 7 of LIB1";

// Fills the stack that the next call will use with bytes other than NUL, so
// that a buffer the library leaves unset shows it instead of the zeros of a
// fresh stack.
__attribute__((noinline)) void paintStack()
{
    // volatile keeps these writes, which nothing reads, from being dropped as dead stores.
    // noinline on the function gives the array a frame of its own, which is released on return and
    // so lies where the next call's frame goes.
    volatile char paint[32768];
    for (size_t i = 0; i < sizeof paint; ++i)
        paint[i] = 'P';
}

// Puts an allocated volume, VOL001, into slot 7 of the small world's library and starts the
// interface with recordingFormatMsg as its message function. A test that wants no message
// function, or no initialized interface, changes that in its own first lines.
class EjectTest : public SessionTest {
  protected:
    EjectTest() : SessionTest(recordingFormatMsg) {}

    void SetUp() override
    {
        // formatCalls is a global that outlives a test, so counts and a messageLength left by an
        // earlier test are dropped here.
        formatCalls = FormatCalls{};
        SessionTest::SetUp();
        world_ = buildSmallWorld();
        slot_ = rsmsim::addSlot(world_.library, 7);
        rsmsim::CartridgeSpec cartridge;
        cartridge.library = world_.library;
        cartridge.mediaType = world_.lto;
        cartridge.homeSlot = slot_;
        cartridge.pool = world_.pool;
        cartridge.sides[0].labelId = "VOL001";
        // An allocated side has a logical media id, which the trace test expects the lookup to
        // hand back.
        cartridge.allocated = true;
        volume_ = rsmsim::addCartridge(cartridge);
        // This and the trace mark come last, so that the calls and trace lines of the setup itself
        // are not counted by the tests.
        rsmsim::clearCalls();
        markTrace();
    }

    int eject(RsmStatus& status, const char* volser = "VOL001")
    {
        return rsmEjectMedia(volser, session_, &world_.pool, &status);
    }

    // The three reads after the lookup's partition read.
    void expectTheThreeReads() const
    {
        auto reads = rsmsim::calls(Op::GetNtmsObjectInformation);
        // Four reads, because the lookup first reads the pool's one partition; the loop below
        // therefore compares from reads[1] on. A failed ASSERT leaves this helper but not the test
        // that called it.
        ASSERT_EQ(reads.size(), 4u);
        const NTMS_GUID objects[] = {volume_.physical, world_.library, slot_};
        const DWORD types[] = {NTMS_PHYSICAL_MEDIA, NTMS_LIBRARY, NTMS_STORAGESLOT};
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(rsmsim::sameId(reads[i + 1].object, objects[i])) << "read " << i;
            EXPECT_EQ(reads[i + 1].type, types[i]) << "read " << i;
            EXPECT_EQ(reads[i + 1].size, 896u) << "read " << i;
        }
    }

    // Counts attempts through both entries, refused ones included, whereas operatorRequests holds
    // the requests that were accepted.
    static size_t submissions()
    {
        return rsmsim::calls(Op::SubmitNtmsOperatorRequestA).size() +
               rsmsim::calls(Op::SubmitNtmsOperatorRequestW).size();
    }

    // Whichever path an eject takes, the lookup's list, the wide copy and the loaded module must
    // have been released by the time it returns.
    static void expectNothingLeft()
    {
        EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
        EXPECT_EQ(rsmsim::loadedModules(), 0u);
    }

    SmallWorld world_;
    NTMS_GUID slot_{};
    rsmsim::Cartridge volume_;
};

TEST_F(EjectTest, RefusesBeforeInitialization)
{
    // Undoes the initialization that SetUp made. The refusal must then come before any RSM call,
    // the lookup included.
    resetLibrary();
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(eject(status), RSM_FAILED);
    EXPECT_TRUE(statusIs(status, "Interface DLL not initialized", 132, 999));
    EXPECT_TRUE(rsmsim::calls().empty());
    EXPECT_EQ(formatCalls.count, 0);
}

TEST_F(EjectTest, SubmitsTheHostsMessageThroughTheWideEntry)
{
    RsmStatus status = sentinelStatus();
    // Must stay directly before the eject: a call in between could overwrite the painted stack,
    // and bufferStartedEmpty would then prove less.
    paintStack();
    ASSERT_EQ(eject(status), RSM_SUCCESS);
    // The reads and the submission that follow the lookup leave the status alone when they
    // succeed, so its last entry is still the one here.
    EXPECT_TRUE(statusIs(status, "GetNtmsObjectInformation", 0, 39)); // the lookup's last step
    expectTheThreeReads();

    EXPECT_EQ(formatCalls.count, 1);
    EXPECT_TRUE(formatCalls.bufferStartedEmpty);
    EXPECT_EQ(formatCalls.messageNumber, 28553);
    EXPECT_EQ(formatCalls.volser, "VOL001");
    EXPECT_EQ(formatCalls.slotNumber, 7u);
    EXPECT_EQ(formatCalls.libraryName, "LIB1");

    auto requests = rsmsim::operatorRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].type, static_cast<DWORD>(NTMS_OPREQ_MESSAGE));
    EXPECT_EQ(requests[0].text, kDefaultText);
    EXPECT_TRUE(rsmsim::isNullId(requests[0].arg1));
    EXPECT_TRUE(rsmsim::isNullId(requests[0].arg2));
    EXPECT_TRUE(requests[0].wide);
    auto wide = rsmsim::calls(Op::SubmitNtmsOperatorRequestW);
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide[0].session, session_);
    EXPECT_TRUE(rsmsim::calls(Op::SubmitNtmsOperatorRequestA).empty());
    expectNothingLeft();

    auto trace = traceSinceMark();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace[0], guidLine("mediaPool", world_.pool));
    auto lookupEnd = std::find(trace.begin(), trace.end(), guidLine("&LMID", volume_.logicalMedia[0]));
    ASSERT_NE(lookupEnd, trace.end());
    std::vector<std::string> rest(lookupEnd, trace.end());
    // The trace names rsmSubmitOperatorRequestA although the wide entry took the request. The
    // lpArg1Id, lpArg2Id and lpRequestId lines come once here, for one attempt; a refused wide
    // attempt makes them appear twice.
    std::vector<std::string> expected = {
        guidLine("&LMID", volume_.logicalMedia[0]),
        guidLine("&PMID", volume_.physical),
        guidLine("&Part", volume_.sides[0]),
        "Fn=rsmGetIDsFromVolser, rc=0",
        "Call GetNtmsObjectInformation for PMID.",
        guidLine("&PMID", volume_.physical),
        "Fn=GetNtmsObjectInformation, rc=0",
        "Call GetNtmsObjectInformation for CurrentLibrary.",
        guidLine("&pmid_info.Info.PhysicalMedia.CurrentLibrary", world_.library),
        "Fn=GetNtmsObjectInformation, rc=0",
        "Call GetNtmsObjectInformation for HomeSlot.",
        guidLine("&pmid_info.Info.PhysicalMedia.HomeSlot", slot_),
        "Fn=GetNtmsObjectInformation, rc=0",
        "Call rsmSubmitOperatorRequestA.",
        guidLine("&work_guid", rsmsim::kNullId),
        guidLine("lpArg1Id", rsmsim::kNullId),
        guidLine("lpArg2Id", rsmsim::kNullId),
        guidLine("lpRequestId", rsmsim::kNullId),
        "Fn=rsmSubmitOperatorRequestA, rc=0",
    };
    EXPECT_EQ(rest, expected);
}

TEST_F(EjectTest, WithoutMessageFunctionNoOperatorIsAsked)
{
    // Initializes again, this time with a null message function in place of the recording one. The
    // eject still makes its three reads and succeeds, but submits nothing.
    initialize("Pools", "Server", "Main", nullptr);
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(eject(status), RSM_SUCCESS);
    expectTheThreeReads();
    EXPECT_EQ(formatCalls.count, 0);
    EXPECT_EQ(submissions(), 0u);
    EXPECT_TRUE(rsmsim::operatorRequests().empty());
}

TEST_F(EjectTest, WithoutTheWidePathTheAnsiEntryIsUsedOnce)
{
    // Each case breaks the wide path at a different step before the submission: finding the entry,
    // allocating the copy, loading the module, converting the text. The outcome must be the same
    // for all four.
    struct Case {
        const char* name;
        bool wideEntryPresent;
        unsigned failingAlloc; // 0: none; 2: the wide copy (the lookup's list is the first)
        bool moduleLoadable = true;
        unsigned failingConversion = 0;
    } cases[] = {
        {"wide entry missing", false, 0},
        {"no memory for the wide copy", true, 2},
        {"module not loadable", true, 0, false},
        {"conversion fails", true, 0, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rsmsim::clearCalls();
        // All four switches are set anew for each case, so that a case meets its own obstacle and
        // not the one before it.
        rsmsim::setWideEntryPresent(c.wideEntryPresent);
        rsmsim::failLocalAlloc(c.failingAlloc);
        rsmsim::setModuleLoadable(c.moduleLoadable);
        rsmsim::failConversion(c.failingConversion);
        // Taken before the eject, so that the requests of earlier cases do not matter to the count
        // below.
        size_t requestsBefore = rsmsim::operatorRequests().size();
        RsmStatus status = sentinelStatus();
        EXPECT_EQ(eject(status), RSM_SUCCESS);
        EXPECT_TRUE(rsmsim::calls(Op::SubmitNtmsOperatorRequestW).empty());
        auto ansi = rsmsim::calls(Op::SubmitNtmsOperatorRequestA);
        ASSERT_EQ(ansi.size(), 1u);
        EXPECT_EQ(ansi[0].options, static_cast<DWORD>(NTMS_OPREQ_MESSAGE));
        EXPECT_EQ(ansi[0].text, kDefaultText);
        auto requests = rsmsim::operatorRequests();
        ASSERT_EQ(requests.size(), requestsBefore + 1);
        EXPECT_FALSE(requests.back().wide);
        expectNothingLeft();
        rsmsim::failLocalAlloc(0);
        rsmsim::setModuleLoadable(true);
    }
}

// The wide copy is converted from the code page that the system reports at
// the time of the call, with no flags, NUL included, into exactly its room.
TEST_F(EjectTest, WideCopyIsConvertedFromTheCurrentAnsiCodePage)
{
    // Set after the interface was initialized, so a code page remembered from that time would show
    // up as a wrong value below.
    rsmsim::setCodePage(1250);
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(eject(status), RSM_SUCCESS);
    auto conversions = rsmsim::conversions();
    ASSERT_EQ(conversions.size(), 1u);
    EXPECT_EQ(conversions[0].codePage, 1250u);
    EXPECT_EQ(conversions[0].flags, 0u);
    // A byte count of -1 tells the conversion to read up to the NUL and to convert that too, which
    // is why the result is 33 and not 32.
    EXPECT_EQ(conversions[0].byteCount, -1);
    // The capacity counts wide characters, not bytes. The text is plain ASCII, one wide character
    // for each byte, so sizeof gives the right number, 33.
    EXPECT_EQ(conversions[0].wideCapacity, static_cast<int>(sizeof kDefaultText));
    EXPECT_EQ(conversions[0].result, static_cast<int>(sizeof kDefaultText));
    ASSERT_EQ(rsmsim::operatorRequests().size(), 1u);
    EXPECT_TRUE(rsmsim::operatorRequests()[0].wide);
}

TEST_F(EjectTest, RefusedWideSubmissionIsRepeatedThroughTheAnsiEntry)
{
    rsmsim::injectFault(Op::SubmitNtmsOperatorRequestW, ERROR_REQUEST_REFUSED, 1);
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(eject(status), RSM_SUCCESS);
    auto wide = rsmsim::calls(Op::SubmitNtmsOperatorRequestW);
    auto ansi = rsmsim::calls(Op::SubmitNtmsOperatorRequestA);
    // Both entries are tried once with the same text, but the operator must see a single request.
    ASSERT_EQ(wide.size(), 1u);
    ASSERT_EQ(ansi.size(), 1u);
    EXPECT_EQ(wide[0].text, kDefaultText);
    EXPECT_EQ(ansi[0].text, kDefaultText);
    EXPECT_EQ(rsmsim::operatorRequests().size(), 1u);
    expectNothingLeft();

    auto trace = traceSinceMark();
    auto submitLines = std::find(trace.begin(), trace.end(), "Call rsmSubmitOperatorRequestA.");
    ASSERT_NE(submitLines, trace.end());
    std::vector<std::string> rest(submitLines, trace.end());
    // The three lp lines appear twice, once for the wide attempt and once for the ANSI one. The
    // opening lines and the result line appear once, so the wide refusal leaves no result of its
    // own in the trace.
    std::vector<std::string> expected = {
        "Call rsmSubmitOperatorRequestA.",        guidLine("&work_guid", rsmsim::kNullId),
        guidLine("lpArg1Id", rsmsim::kNullId),    guidLine("lpArg2Id", rsmsim::kNullId),
        guidLine("lpRequestId", rsmsim::kNullId), guidLine("lpArg1Id", rsmsim::kNullId),
        guidLine("lpArg2Id", rsmsim::kNullId),    guidLine("lpRequestId", rsmsim::kNullId),
        "Fn=rsmSubmitOperatorRequestA, rc=0",
    };
    EXPECT_EQ(rest, expected);
}

TEST_F(EjectTest, RefusedSubmissionIsReportedAsAFailure)
{
    // The two entries fail with different codes, so that the status and the trace show whose
    // answer was reported.
    rsmsim::injectFault(Op::SubmitNtmsOperatorRequestW, ERROR_REQUEST_REFUSED, 1);
    rsmsim::injectFault(Op::SubmitNtmsOperatorRequestA, ERROR_DATABASE_FAILURE, 1);
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(eject(status), RSM_FAILED);
    // The status reports the ANSI answer, the one that counts.
    EXPECT_TRUE(statusIs(status, "SubmitNtmsOperatorRequest", ERROR_DATABASE_FAILURE, 46));
    EXPECT_TRUE(rsmsim::operatorRequests().empty());
    EXPECT_EQ(traceSinceMark().back(), "Fn=rsmSubmitOperatorRequestA, rc=" + std::to_string(ERROR_DATABASE_FAILURE));
    expectNothingLeft();
}

TEST_F(EjectTest, UnknownNameGivesTheLookupsAnswer)
{
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(eject(status, "VOL999"), RSM_VOLUME_NOT_FOUND);
    // The lookup wrote the longer "GetNtmsObjectInformation" first, so the
    // bytes behind this NUL are that name's, not the caller's.
    EXPECT_STREQ(status.funcName, "item not found");
    EXPECT_EQ(status.rc, 0u);
    EXPECT_EQ(status.location, 103u);
    // The lookup reads VOL001's partition, finds another label and stops at the end of the list;
    // none of the eject's own three reads may follow.
    EXPECT_EQ(rsmsim::calls(Op::GetNtmsObjectInformation).size(), 1u); // the lookup's partition only
    EXPECT_EQ(formatCalls.count, 0);
    EXPECT_EQ(submissions(), 0u);

    auto trace = traceSinceMark();
    // The ids are null because the lookup writes them only for a volume it finds. The list below
    // ends with the lookup's result, so an added step after a miss would fail the comparison.
    auto lookupLines = std::find(trace.begin(), trace.end(), guidLine("&LMID", rsmsim::kNullId));
    ASSERT_NE(lookupLines, trace.end());
    std::vector<std::string> rest(lookupLines, trace.end());
    std::vector<std::string> expected = {guidLine("&LMID", rsmsim::kNullId), guidLine("&PMID", rsmsim::kNullId),
                                         guidLine("&Part", rsmsim::kNullId), "Fn=rsmGetIDsFromVolser, rc=187"};
    EXPECT_EQ(rest, expected);
}

TEST_F(EjectTest, FailedReadEndsTheEjectWithItsOwnLocation)
{
    struct Case {
        const char* name;
        NTMS_GUID object;
        DWORD location;
    } cases[] = {
        {"physical media", volume_.physical, 43},
        {"current library", world_.library, 44},
        {"home slot", slot_, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rsmsim::clearCalls();
        // Naming the object limits the fault to the read of that object, so the lookup and the
        // reads before it still succeed.
        rsmsim::injectFault(Op::GetNtmsObjectInformation, ERROR_DATABASE_FAILURE, 1, &c.object);
        RsmStatus status = sentinelStatus();
        EXPECT_EQ(eject(status), RSM_FAILED);
        EXPECT_TRUE(statusIs(status, "GetNtmsObjectInformation", ERROR_DATABASE_FAILURE, c.location));
        // The reads made are the lookup's one and the eject's up to the failing one: location 43
        // gives 2, 44 gives 3 and 45 gives 4.
        EXPECT_EQ(rsmsim::calls(Op::GetNtmsObjectInformation).size(), c.location - 43 + 2u); // no read after it
        // The message function is called only after the three reads have succeeded, since its slot
        // number and library name come from them.
        EXPECT_EQ(formatCalls.count, 0);
        EXPECT_EQ(submissions(), 0u);
    }
}

TEST_F(EjectTest, MessageLongerThanItsBufferIsRefused)
{
    // The limit is 260 bytes with the NUL: 259 characters just fill it, 260 are one too many, and
    // 1000 show that a message far beyond it is refused in the same way.
    struct Case {
        size_t length;
        bool accepted;
    } cases[] = {{259, true}, {260, false}, {1000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length));
        rsmsim::clearCalls();
        formatCalls.messageLength = c.length;
        size_t requestsBefore = rsmsim::operatorRequests().size();
        RsmStatus status = sentinelStatus();
        int result = eject(status);
        if (c.accepted) {
            EXPECT_EQ(result, RSM_SUCCESS);
            auto requests = rsmsim::operatorRequests();
            ASSERT_EQ(requests.size(), requestsBefore + 1);
            // The longest accepted message must arrive whole, not cut short.
            EXPECT_EQ(requests.back().text, std::string(c.length, 'M'));
            EXPECT_TRUE(requests.back().wide);
        } else {
            EXPECT_EQ(result, RSM_FAILED);
            EXPECT_TRUE(statusIs(status, "FormatMsgFn message too long", 132, 47));
            EXPECT_EQ(submissions(), 0u);
            EXPECT_EQ(rsmsim::operatorRequests().size(), requestsBefore);
        }
        // Checked for the refused lengths as well: the lookup has already allocated its list by
        // then, and it must be freed.
        expectNothingLeft();
    }
}

} // namespace
