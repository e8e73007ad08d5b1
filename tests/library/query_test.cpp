// Media queries: whether a volume's current library is online, and a
// cartridge's sequence number and bar code, with every output bounded.
#include <algorithm>
#include <cstring>

#include "support/fixture.h"
#include "support/library.h"

namespace {

using rsmsim::Op;

// The tests run the two media queries against a simulated RSM and check the return code, the
// status block, the outputs, the logged RSM calls and the trace. addVolume builds a fresh pool,
// library and labelled cartridge, then clears the call log and marks the trace, so later checks
// see only the call under test. Outputs are filled with recognizable values beforehand, which lets
// a test tell an output that was set to zero from one that was not written. Faults injected into
// the simulator select the step that fails.
constexpr DWORD kUnsetWord = 0xA5A5A5A5u;
// This is 'Z' in ASCII, which none of the bar codes and sequence numbers used here contain. A
// written byte, even a terminating NUL, therefore differs from it.
constexpr unsigned char kUntouched = 0x5A;

class MediaQueryTest : public SessionTest {
  protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        mediaType_ = rsmsim::addMediaType("LTO");
        // The buffers are filled once per test, not per call. A test that calls getPData twice
        // would have to fill them again before checking for untouched bytes.
        std::memset(barCode_, kUntouched, sizeof barCode_);
        std::memset(sequence_, kUntouched, sizeof sequence_);
    }

    // A new pool_ and a library of the given type holding one allocated
    // cartridge in that pool, whose side carries the label id VOL001.
    rsmsim::Cartridge addVolume(DWORD libraryType, const std::string& barCode = "ABC123",
                                DWORD barCodeState = NTMS_BARCODESTATE_OK, const std::string& sequence = "0042")
    {
        // The counter gives Pool1, Pool2 and so on. Tests that loop add a VOL001 each time, and
        // since the lookup is given pool_, the new pool keeps it from meeting the volumes of
        // earlier rounds; the exact read counts depend on that.
        pool_ = rsmsim::addPool("Pool" + std::to_string(++pools_), NTMS_POOLTYPE_APPLICATION, &mediaType_);
        rsmsim::LibrarySpec library;
        library.libraryType = libraryType;
        library.mediaTypes = {mediaType_};
        library_ = rsmsim::addLibrary(library);
        rsmsim::CartridgeSpec cartridge;
        cartridge.library = library_;
        cartridge.mediaType = mediaType_;
        cartridge.pool = pool_;
        cartridge.barCode = barCode;
        cartridge.barCodeState = barCodeState;
        cartridge.sequenceNumber = sequence;
        cartridge.sides[0].labelId = "VOL001";
        cartridge.allocated = true;
        rsmsim::Cartridge made = rsmsim::addCartridge(cartridge);
        // Both resets must come after the last step of the setup. Otherwise the building above
        // could add to the counts and lines that the tests compare exactly.
        rsmsim::clearCalls();
        markTrace();
        return made;
    }

    // The id is taken by value, so the entry point gets the address of a local copy. Both texts
    // land in the fixture's buffers, while the length and status belong to the calling test.
    int getPData(NTMS_GUID physical, DWORD& length, RsmStatus& status)
    {
        return rsmGetPData(session_, &physical, barCode_, &length, sequence_, &status);
    }

    // The index from is the first byte that must still hold the fill, which is the text length
    // plus one for the NUL. For "ABC123" that is 6 + 1 = 7. An empty range counts as untouched.
    static bool untouchedFrom(const char* buffer, size_t from, size_t size)
    {
        for (size_t i = from; i < size; ++i)
            if (static_cast<unsigned char>(buffer[i]) != kUntouched) return false;
        return true;
    }

    // Each addVolume overwrites pool_ and library_, so they name the latest volume's pool and
    // library only.
    NTMS_GUID mediaType_{}, pool_{}, library_{};
    // Larger than the 64 and 32 bytes the entry point may write, to see
    // that it writes no further.
    char barCode_[80];
    // Both buffers keep 16 guard bytes behind the permitted part: 80 - 64 for the bar code and 48
    // - 32 for the sequence number.
    char sequence_[48];
    int pools_ = 0;
};

TEST_F(MediaQueryTest, EntryPointsRefuseBeforeInitialization)
{
    rsmsim::Cartridge volume = addVolume(NTMS_LIBRARYTYPE_ONLINE);
    // The reset comes after addVolume, so that the calls below are given real ids and the refusal
    // rests on the initialization alone.
    resetLibrary();
    DWORD isOnline = kUnsetWord, length = kUnsetWord;
    RsmStatus query = sentinelStatus(), pdata = sentinelStatus();
    EXPECT_EQ(rsmQueryMedia("VOL001", session_, &pool_, &isOnline, &query), RSM_FAILED);
    EXPECT_EQ(getPData(volume.physical, length, pdata), RSM_FAILED);
    EXPECT_TRUE(statusIs(query, "Interface DLL not initialized", 132, 999));
    EXPECT_TRUE(statusIs(pdata, "Interface DLL not initialized", 132, 999));
    EXPECT_EQ(isOnline, kUnsetWord);
    // A refused call does not touch the length. This differs from a failed read, after which the
    // length is 0.
    EXPECT_EQ(length, kUnsetWord);
    EXPECT_TRUE(untouchedFrom(barCode_, 0, sizeof barCode_));
    EXPECT_TRUE(untouchedFrom(sequence_, 0, sizeof sequence_));
    EXPECT_TRUE(rsmsim::calls().empty());
}

// One round per library type: only the online type gives 1, and both others give 0. The rounds
// also pin the order of the reads, since each one supplies the id for the next.
TEST_F(MediaQueryTest, OnlineAnswerFollowsTheCurrentLibrarysType)
{
    struct Case {
        DWORD libraryType;
        DWORD isOnline;
    } cases[] = {
        {NTMS_LIBRARYTYPE_ONLINE, 1},
        {NTMS_LIBRARYTYPE_OFFLINE, 0},
        {NTMS_LIBRARYTYPE_STANDALONE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("library type " + std::to_string(c.libraryType));
        rsmsim::Cartridge volume = addVolume(c.libraryType);

        DWORD isOnline = kUnsetWord;
        RsmStatus status = sentinelStatus();
        // The label is VOL001 and the query asks for vol001, so the match must ignore case.
        ASSERT_EQ(rsmQueryMedia("vol001", session_, &pool_, &isOnline, &status), RSM_SUCCESS);
        EXPECT_EQ(isOnline, c.isOnline);
        // Success fills the status too, with rc 0 and the location of the last step, the library
        // read.
        EXPECT_TRUE(statusIs(status, "GetNtmsObjectInformation", 0, 25));

        auto reads = rsmsim::calls(Op::GetNtmsObjectInformation);
        ASSERT_EQ(reads.size(), 3u); // the lookup's partition, the cartridge, its library
        // reads[0] belongs to the name lookup, which finds the physical id. The cartridge read at
        // index 1 then yields the current library, whose id is the object of the read at index 2.
        EXPECT_TRUE(rsmsim::sameId(reads[1].object, volume.physical));
        EXPECT_EQ(reads[1].type, static_cast<DWORD>(NTMS_PHYSICAL_MEDIA));
        EXPECT_EQ(reads[1].size, 896u);
        EXPECT_TRUE(rsmsim::sameId(reads[2].object, library_));
        EXPECT_EQ(reads[2].type, static_cast<DWORD>(NTMS_LIBRARY));
        EXPECT_EQ(reads[2].size, 896u);
    }
}

// A cartridge that is in no library of its own is in RSM's offline library.
TEST_F(MediaQueryTest, OfflineCartridgeIsAnsweredAsNotOnline)
{
    // The volume is built by hand because addVolume always puts the cartridge into a library it
    // has just added. Here the library field of the spec is left unset.
    pool_ = rsmsim::addPool("Pool", NTMS_POOLTYPE_APPLICATION, &mediaType_);
    rsmsim::CartridgeSpec cartridge;
    cartridge.mediaType = mediaType_;
    cartridge.pool = pool_;
    cartridge.sides[0].labelId = "VOL001";
    cartridge.allocated = true;
    rsmsim::addCartridge(cartridge);
    DWORD isOnline = kUnsetWord;
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(rsmQueryMedia("VOL001", session_, &pool_, &isOnline, &status), RSM_SUCCESS);
    EXPECT_EQ(isOnline, 0u);
    // Location 25 shows that the library read took place here as well: the answer 0 comes from a
    // library's type, not from skipping the step.
    EXPECT_TRUE(statusIs(status, "GetNtmsObjectInformation", 0, 25));
}

TEST_F(MediaQueryTest, QueryTracesTheIdsItFoundAndReads)
{
    rsmsim::Cartridge volume = addVolume(NTMS_LIBRARYTYPE_ONLINE);
    DWORD isOnline = kUnsetWord;
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(rsmQueryMedia("VOL001", session_, &pool_, &isOnline, &status), RSM_SUCCESS);

    auto trace = traceSinceMark();
    std::string session = handleText(session_);
    // The size is asserted first because the next two checks index the vector.
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace[0], "Entering rsmQueryMedia for session " + session + ", volume VOL001");
    EXPECT_EQ(trace[1], guidLine("mediaPool", pool_));
    // The lookup writes lines of its own between the two opening lines and this one. Searching for
    // its closing line keeps this test independent of them.
    auto lookupEnd = std::find(trace.begin(), trace.end(), "Fn=rsmGetIDsFromVolser, rc=0");
    ASSERT_NE(lookupEnd, trace.end());
    // The copy runs to the end of the trace, so an additional line after the last read would fail
    // the comparison as well.
    std::vector<std::string> rest(lookupEnd, trace.end());
    std::vector<std::string> expected = {
        "Fn=rsmGetIDsFromVolser, rc=0",
        guidLine("LMID_P", volume.logicalMedia[0]),
        guidLine("PMID_P", volume.physical),
        guidLine("Part_P", volume.sides[0]),
        "Call GetNtmsObjectInformation for PMID.",
        "Fn=GetNtmsObjectInformation, rc=0",
        "Call GetNtmsObjectInformation for CurrentLibrary.",
        guidLine("&pm_obj.Info.PhysicalMedia.CurrentLibrary", library_),
        "Fn=GetNtmsObjectInformation, rc=0",
    };
    EXPECT_EQ(rest, expected);
}

TEST_F(MediaQueryTest, UnknownNameGivesTheLookupsAnswer)
{
    // The pool is not empty: it holds VOL001, so the lookup reads one partition, finds that the
    // label differs and only then gives up.
    addVolume(NTMS_LIBRARYTYPE_ONLINE);
    DWORD isOnline = kUnsetWord;
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmQueryMedia("VOL999", session_, &pool_, &isOnline, &status), RSM_VOLUME_NOT_FOUND);
    // The lookup wrote the longer "GetNtmsObjectInformation" first, so the
    // bytes behind this NUL are that name's, not the caller's.
    EXPECT_STREQ(status.funcName, "item not found");
    EXPECT_EQ(status.rc, 0u);
    EXPECT_EQ(status.location, 103u);
    // On failure the answer is not written, not even as 0, so a caller must look at the return
    // code before using it.
    EXPECT_EQ(isOnline, kUnsetWord);
    auto reads = rsmsim::calls(Op::GetNtmsObjectInformation);
    ASSERT_EQ(reads.size(), 1u); // the lookup's one partition only
    EXPECT_EQ(reads[0].type, static_cast<DWORD>(NTMS_PARTITION));

    // The ids were never set: their lines show zero ids.
    auto trace = traceSinceMark();
    auto lookupEnd = std::find(trace.begin(), trace.end(), "Fn=rsmGetIDsFromVolser, rc=187");
    ASSERT_NE(lookupEnd, trace.end());
    // The range starts behind the lookup's closing line. Only the three id lines may follow, which
    // shows that the query stops without announcing a cartridge read.
    std::vector<std::string> rest(lookupEnd + 1, trace.end());
    std::vector<std::string> expected = {guidLine("LMID_P", rsmsim::kNullId), guidLine("PMID_P", rsmsim::kNullId),
                                         guidLine("Part_P", rsmsim::kNullId)};
    EXPECT_EQ(rest, expected);
}

// The same RSM error gives different return codes depending on the read it hits: the cartridge
// read (location 24) counts as volume not found, the library read (location 25) as a general
// failure.
TEST_F(MediaQueryTest, FailedReadsAreReportedWithTheirStep)
{
    struct Case {
        bool cartridge; // else the library
        int code;
        DWORD location;
    } cases[] = {
        {true, RSM_VOLUME_NOT_FOUND, 24},
        {false, RSM_FAILED, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("location " + std::to_string(c.location));
        rsmsim::Cartridge volume = addVolume(NTMS_LIBRARYTYPE_ONLINE);
        // The fault is tied to one object and hits the first read of it. Without the object the
        // first read overall would fail, and that is the lookup's partition read, not the step
        // under test.
        rsmsim::injectFault(Op::GetNtmsObjectInformation, ERROR_DATABASE_FAILURE, 1,
                            c.cartridge ? &volume.physical : &library_);
        DWORD isOnline = kUnsetWord;
        RsmStatus status = sentinelStatus();
        EXPECT_EQ(rsmQueryMedia("VOL001", session_, &pool_, &isOnline, &status), c.code);
        EXPECT_TRUE(statusIs(status, "GetNtmsObjectInformation", ERROR_DATABASE_FAILURE, c.location));
        EXPECT_EQ(isOnline, kUnsetWord);
        // The fault is removed so that the next round meets only its own.
        rsmsim::clearFaults();
    }
}

TEST_F(MediaQueryTest, PDataReturnsSequenceNumberAndReadableBarCode)
{
    rsmsim::Cartridge volume = addVolume(NTMS_LIBRARYTYPE_ONLINE, "ABC123");
    DWORD length = kUnsetWord;
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(getPData(volume.physical, length, status), RSM_SUCCESS);
    // Unlike rsmQueryMedia, this entry point leaves the status alone on success, so the caller may
    // read it only after a failure.
    EXPECT_TRUE(statusUntouched(status));
    EXPECT_STREQ(barCode_, "ABC123");
    EXPECT_EQ(length, 6u);
    // The length 6 excludes the NUL at index 6, so the first untouched byte is at index 7. The
    // sequence number "0042" likewise ends at index 4 and is checked from 5.
    EXPECT_TRUE(untouchedFrom(barCode_, 7, sizeof barCode_));
    EXPECT_STREQ(sequence_, "0042");
    EXPECT_TRUE(untouchedFrom(sequence_, 5, sizeof sequence_));

    auto calls = rsmsim::calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, Op::GetNtmsObjectInformation);
    EXPECT_TRUE(rsmsim::sameId(calls[0].object, volume.physical));
    EXPECT_EQ(calls[0].type, static_cast<DWORD>(NTMS_PHYSICAL_MEDIA));
    EXPECT_EQ(calls[0].size, 896u);

    std::vector<std::string> expected = {
        "Entering rsmGetPData for session " + handleText(session_) + ".",
        "Call GetNtmsObjectInformation for PMID.",
        guidLine("PMID", volume.physical),
        "Fn=GetNtmsObjectInformation, rc=0",
    };
    // The whole trace since addVolume's mark is compared, so any additional line fails the test.
    EXPECT_EQ(traceSinceMark(), expected);
}

TEST_F(MediaQueryTest, PDataLeavesAnUnreadableBarCodeOut)
{
    rsmsim::Cartridge volume = addVolume(NTMS_LIBRARYTYPE_ONLINE, "ABC123", NTMS_BARCODESTATE_UNREADABLE);
    DWORD length = kUnsetWord;
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(getPData(volume.physical, length, status), RSM_SUCCESS);
    EXPECT_TRUE(statusUntouched(status));
    EXPECT_EQ(length, 0u);
    // An unreadable bar code is not even replaced by an empty string: no NUL is written. A caller
    // must go by the length 0 and not read the buffer as text.
    EXPECT_TRUE(untouchedFrom(barCode_, 0, sizeof barCode_));
    EXPECT_STREQ(sequence_, "0042");
}

TEST_F(MediaQueryTest, PDataCopiesAreBoundedByTheHostsBuffers)
{
    // The longest texts RSM's fields hold: they fill the host's 64 and 32
    // bytes exactly.
    std::string barCode(63, 'B'), sequence(31, 'S');
    rsmsim::Cartridge volume = addVolume(NTMS_LIBRARYTYPE_ONLINE, barCode, NTMS_BARCODESTATE_OK, sequence);
    DWORD length = kUnsetWord;
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(getPData(volume.physical, length, status), RSM_SUCCESS);
    // The string constructor stops at the first NUL. If the one at index 63 were left out, the
    // text would run on into the fill and the comparison would fail.
    EXPECT_EQ(std::string(barCode_), barCode);
    EXPECT_EQ(length, 63u);
    EXPECT_TRUE(untouchedFrom(barCode_, 64, sizeof barCode_));
    EXPECT_EQ(std::string(sequence_), sequence);
    EXPECT_TRUE(untouchedFrom(sequence_, 32, sizeof sequence_));
}

TEST_F(MediaQueryTest, PDataReadFailureWritesItsStatusAndNoText)
{
    rsmsim::Cartridge volume = addVolume(NTMS_LIBRARYTYPE_ONLINE);
    // No object is needed here, because the entry point makes a single read and the first one is
    // the one to fail.
    rsmsim::injectFault(Op::GetNtmsObjectInformation, ERROR_DATABASE_FAILURE, 1);
    DWORD length = kUnsetWord;
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(getPData(volume.physical, length, status), RSM_ACCESS_FAILED);
    EXPECT_TRUE(statusIs(status, "GetNtmsObjectInformation", ERROR_DATABASE_FAILURE, 20));
    // The length is set to 0 although the call fails, while both text buffers keep their fill.
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(untouchedFrom(barCode_, 0, sizeof barCode_));
    EXPECT_TRUE(untouchedFrom(sequence_, 0, sizeof sequence_));
}

} // namespace
