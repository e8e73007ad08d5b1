// Null arguments: a pointer that an entry point needs is refused with 132
// and the null-argument status before anything is read through it or asked
// of RSM; a null status record is refused with nothing written; and before
// initialization the guard answers first, as for any other call.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "support/library.h"
#include "support/world.h"

namespace {

// Valid places for every argument that a case does not leave null.  No
// RSM call is expected, so the ids need name nothing in the stand-in.
struct Arguments {
    // An arbitrary nonzero handle. It never reaches RSM in these tests, so no session has to be
    // open behind it.
    HANDLE session = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(7));
    // The outputs start with recognizable values instead of zero, so a call that clears them is
    // noticed as well.
    HANDLE sessionOut = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x5A5A));
    NTMS_GUID pool = filledId(0x11);
    NTMS_GUID id = filledId(0x22);
    NTMS_GUID part = filledId(0x33);
    RsmExt ext{};
    RsmSysInfo info = sysInfoFor("Pools", "Server", "Main");
    DWORD isOnline = 0x5A5A;
    DWORD barCodeLength = 0x5A5A;
    char barCode[RSM_BAR_CODE_SIZE] = "untouched";
    char sequenceNumber[RSM_SEQUENCE_NUMBER_SIZE] = "untouched";
    unsigned char label[4] = {'V', 'O', 'L', '1'};

    // rsmGetSpecificVolser is passed no volume name as an argument, so the record has to carry one
    // for that call to count as valid.
    Arguments() { std::strcpy(ext.volser, "VOL001"); }
};

// One entry point bound to a set of arguments. The test supplies the status pointer, so the same
// type serves both suites: nullCases leaves one argument null and gets a real status, statusCases
// has valid arguments and gets a null status.
struct NullCase {
    std::string name; // entry point and the argument left null
    std::function<int(Arguments&, RsmStatus*)> call;
};

// Each case leaves a single pointer null and fills the others from Arguments, so the refusal can
// be traced to that one pointer. The names become test names, for which GoogleTest wants unique
// text made of letters, digits and underscores. A new pointer argument needs its own entry here.
std::vector<NullCase> nullCases()
{
    using A = Arguments;
    // The part of the name before the underscore is more than a label: the guard test below
    // recognizes rsmSysInitialize by it.
    return {
        {"rsmSysInitialize_info", [](A&, RsmStatus* s) { return rsmSysInitialize(nullptr, s); }},
        {"rsmLibInitialize_session", [](A& a, RsmStatus* s) { return rsmLibInitialize(nullptr, &a.pool, "LIB", s); }},
        {"rsmLibInitialize_mediaPool",
         [](A& a, RsmStatus* s) { return rsmLibInitialize(&a.sessionOut, nullptr, "LIB", s); }},
        {"rsmLibInitialize_poolName",
         [](A& a, RsmStatus* s) { return rsmLibInitialize(&a.sessionOut, &a.pool, nullptr, s); }},
        {"rsmBuildMediaPool_libraryName",
         [](A& a, RsmStatus* s) { return rsmBuildMediaPool(a.session, nullptr, "LTO", s); }},
        {"rsmBuildMediaPool_medTypeName",
         [](A& a, RsmStatus* s) { return rsmBuildMediaPool(a.session, "LIB", nullptr, s); }},
        {"rsmDestroyMediaPool_poolName", [](A& a, RsmStatus* s) { return rsmDestroyMediaPool(a.session, nullptr, s); }},
        {"rsmAllocateFromScratch_extP", [](A&, RsmStatus* s) { return rsmAllocateFromScratch(nullptr, 10, s); }},
        {"rsmGetSpecificVolser_extP", [](A&, RsmStatus* s) { return rsmGetSpecificVolser(nullptr, 10, s); }},
        {"rsmDelete_volser", [](A& a, RsmStatus* s) { return rsmDelete(nullptr, a.session, &a.pool, s); }},
        {"rsmDelete_mediaPool", [](A& a, RsmStatus* s) { return rsmDelete("VOL001", a.session, nullptr, s); }},
        {"rsmDeleteById_mediaId", [](A& a, RsmStatus* s) { return rsmDeleteById(nullptr, a.session, s); }},
        {"rsmMountMedia_extP", [](A&, RsmStatus* s) { return rsmMountMedia(nullptr, 0, 10, s); }},
        {"rsmDismount_LMID", [](A& a, RsmStatus* s) { return rsmDismount(a.session, nullptr, s); }},
        {"rsmEjectMedia_volser", [](A& a, RsmStatus* s) { return rsmEjectMedia(nullptr, a.session, &a.pool, s); }},
        {"rsmEjectMedia_mediaPool", [](A& a, RsmStatus* s) { return rsmEjectMedia("VOL001", a.session, nullptr, s); }},
        {"rsmQueryMedia_volser",
         [](A& a, RsmStatus* s) { return rsmQueryMedia(nullptr, a.session, &a.pool, &a.isOnline, s); }},
        {"rsmQueryMedia_mediaPool",
         [](A& a, RsmStatus* s) { return rsmQueryMedia("VOL001", a.session, nullptr, &a.isOnline, s); }},
        {"rsmQueryMedia_isOnline",
         [](A& a, RsmStatus* s) { return rsmQueryMedia("VOL001", a.session, &a.pool, nullptr, s); }},
        {"rsmGetPData_PMID",
         [](A& a, RsmStatus* s) {
             return rsmGetPData(a.session, nullptr, a.barCode, &a.barCodeLength, a.sequenceNumber, s);
         }},
        {"rsmGetPData_barCode",
         [](A& a, RsmStatus* s) {
             return rsmGetPData(a.session, &a.id, nullptr, &a.barCodeLength, a.sequenceNumber, s);
         }},
        {"rsmGetPData_barCodeLength",
         [](A& a, RsmStatus* s) { return rsmGetPData(a.session, &a.id, a.barCode, nullptr, a.sequenceNumber, s); }},
        {"rsmGetPData_sequenceNumber",
         [](A& a, RsmStatus* s) { return rsmGetPData(a.session, &a.id, a.barCode, &a.barCodeLength, nullptr, s); }},
        {"rsmUpdateRsmDB_LMID",
         [](A& a, RsmStatus* s) {
             return rsmUpdateRsmDB(a.session, nullptr, &a.part, "VOL001", sizeof a.label, a.label, s);
         }},
        {"rsmUpdateRsmDB_PartId",
         [](A& a, RsmStatus* s) {
             return rsmUpdateRsmDB(a.session, &a.id, nullptr, "VOL001", sizeof a.label, a.label, s);
         }},
        {"rsmUpdateRsmDB_volser",
         [](A& a, RsmStatus* s) {
             return rsmUpdateRsmDB(a.session, &a.id, &a.part, nullptr, sizeof a.label, a.label, s);
         }},
        {"rsmUpdateRsmDB_labelData",
         [](A& a, RsmStatus* s) {
             // The length stays at 4 here, which is what makes the null pointer an error. With
             // length 0 the same null is accepted, as EmptyLabelTest shows.
             return rsmUpdateRsmDB(a.session, &a.id, &a.part, "VOL001", sizeof a.label, nullptr, s);
         }},
    };
}

// Every entry point that takes a status record, with all its other
// arguments valid.
std::vector<NullCase> statusCases()
{
    using A = Arguments;
    // rsmDismountAllDrives appears here and not in nullCases, because the status is its sole
    // argument.
    return {
        {"rsmSysInitialize", [](A& a, RsmStatus* s) { return rsmSysInitialize(&a.info, s); }},
        {"rsmLibInitialize", [](A& a, RsmStatus* s) { return rsmLibInitialize(&a.sessionOut, &a.pool, "LIB", s); }},
        {"rsmDismountAllDrives", [](A&, RsmStatus* s) { return rsmDismountAllDrives(s); }},
        {"rsmBuildMediaPool", [](A& a, RsmStatus* s) { return rsmBuildMediaPool(a.session, "LIB", "LTO", s); }},
        {"rsmDestroyMediaPool", [](A& a, RsmStatus* s) { return rsmDestroyMediaPool(a.session, "LIB", s); }},
        {"rsmAllocateFromScratch", [](A& a, RsmStatus* s) { return rsmAllocateFromScratch(&a.ext, 10, s); }},
        {"rsmGetSpecificVolser", [](A& a, RsmStatus* s) { return rsmGetSpecificVolser(&a.ext, 10, s); }},
        {"rsmDelete", [](A& a, RsmStatus* s) { return rsmDelete("VOL001", a.session, &a.pool, s); }},
        {"rsmDeleteById", [](A& a, RsmStatus* s) { return rsmDeleteById(&a.id, a.session, s); }},
        {"rsmMountMedia", [](A& a, RsmStatus* s) { return rsmMountMedia(&a.ext, 0, 10, s); }},
        {"rsmDismount", [](A& a, RsmStatus* s) { return rsmDismount(a.session, &a.id, s); }},
        {"rsmEjectMedia", [](A& a, RsmStatus* s) { return rsmEjectMedia("VOL001", a.session, &a.pool, s); }},
        {"rsmQueryMedia",
         [](A& a, RsmStatus* s) { return rsmQueryMedia("VOL001", a.session, &a.pool, &a.isOnline, s); }},
        {"rsmGetPData",
         [](A& a, RsmStatus* s) {
             return rsmGetPData(a.session, &a.id, a.barCode, &a.barCodeLength, a.sequenceNumber, s);
         }},
        {"rsmUpdateRsmDB",
         [](A& a, RsmStatus* s) {
             return rsmUpdateRsmDB(a.session, &a.id, &a.part, "VOL001", sizeof a.label, a.label, s);
         }},
    };
}

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of NullCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const NullCase& c, std::ostream* os) { *os << c.name; }

std::string caseName(const ::testing::TestParamInfo<NullCase>& info) { return info.param.name; }

// The caller's outputs are left exactly as they were.
void expectOutputsUntouched(const Arguments& a)
{
    // A newly built Arguments holds the same starting values, so it serves as the expected state.
    // This works only while the members start from fixed values. An output added to Arguments
    // needs a comparison here too, or a write to it goes unnoticed.
    const Arguments fresh;
    EXPECT_EQ(a.sessionOut, fresh.sessionOut);
    EXPECT_EQ(std::memcmp(&a.pool, &fresh.pool, sizeof a.pool), 0);
    EXPECT_EQ(std::memcmp(&a.ext, &fresh.ext, sizeof a.ext), 0);
    EXPECT_EQ(a.isOnline, fresh.isOnline);
    EXPECT_EQ(a.barCodeLength, fresh.barCodeLength);
    EXPECT_STREQ(a.barCode, fresh.barCode);
    EXPECT_STREQ(a.sequenceNumber, fresh.sequenceNumber);
}

// Joins the library fixture with GoogleTest's parameter interface. Initialization is left to the
// tests, because one of them needs the library without it.
class NullArgumentTest : public LibraryTest, public ::testing::WithParamInterface<NullCase> {
  protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        traceOn();
    }
};

TEST_P(NullArgumentTest, IsRefusedBeforeAnyRsmCall)
{
    // The calls are cleared after initialize, so the empty list expected below speaks for the
    // refused call alone.
    initialize();
    rsmsim::clearCalls();
    Arguments a;
    RsmStatus status = sentinelStatus();

    EXPECT_EQ(GetParam().call(a, &status), RSM_FAILED);
    EXPECT_TRUE(statusIsExactly(status, "null argument", RSM_FAILED, RSM_NULL_ARGUMENT_LOCATION));
    EXPECT_TRUE(rsmsim::calls().empty());
    // The refusal must also come before local memory is taken, or at least leave none behind.
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
    expectOutputsUntouched(a);
}

TEST_P(NullArgumentTest, GuardAnswersFirstBeforeInitialization)
{
    // There is no initialize here: the fixture leaves the library uninitialized, and that is the
    // state under test.
    Arguments a;
    RsmStatus status = sentinelStatus();

    // Both refusals return RSM_FAILED, so only the status tells which check answered. The rfind
    // with position 0 below is a starts-with test: rsmSysInitialize_info matches, while
    // rsmLibInitialize_session does not and must meet the guard.
    EXPECT_EQ(GetParam().call(a, &status), RSM_FAILED);
    // rsmSysInitialize has no guard: it is the call that initializes.
    if (GetParam().name.rfind("rsmSysInitialize", 0) == 0)
        EXPECT_TRUE(statusIsExactly(status, "null argument", RSM_FAILED, RSM_NULL_ARGUMENT_LOCATION));
    else
        EXPECT_TRUE(statusIsExactly(status, "Interface DLL not initialized", RSM_FAILED, 999));
    EXPECT_TRUE(rsmsim::calls().empty());
}

// ValuesIn copies the list, so the vector returned by nullCases need not live on. caseName turns
// each entry's name into the last part of the test name.
INSTANTIATE_TEST_SUITE_P(EntryPoints, NullArgumentTest, ::testing::ValuesIn(nullCases()), caseName);

// Runs the entries of statusCases with a null status. With no record to report through, the return
// code is the one sign of the refusal.
class NullStatusTest : public LibraryTest, public ::testing::WithParamInterface<NullCase> {};

TEST_P(NullStatusTest, IsRefusedWithNothingWrittenBeforeAndAfterInitialization)
{
    // The uninitialized pass has to come first, since nothing in the loop takes the library back
    // to that state. In the second pass the guard is satisfied, so the null status alone causes
    // the refusal.
    for (bool initialized : {false, true}) {
        SCOPED_TRACE(initialized ? "initialized" : "not initialized");
        if (initialized) initialize();
        rsmsim::clearCalls();
        // Built anew in each pass, so a write made in the first one cannot hide in the second.
        Arguments a;

        EXPECT_EQ(GetParam().call(a, nullptr), RSM_FAILED);
        EXPECT_TRUE(rsmsim::calls().empty());
        expectOutputsUntouched(a);
    }
}

// A refused configuration leaves the library as it was.
TEST_F(NullStatusTest, RefusedInitializationLeavesTheLibraryUninitialized)
{
    // The configuration itself is valid, so the null status is the one reason to refuse it. This
    // is a TEST_F on a parameterized fixture and has no parameter, so GetParam must not be used
    // here.
    RsmSysInfo info = sysInfoFor("Pools", "Server", "Main");
    EXPECT_EQ(rsmSysInitialize(&info, nullptr), RSM_FAILED);

    // rsmDismountAllDrives serves as a probe because it needs nothing but a status. The guard's
    // message at location 999 proves that the refused call did not initialize the library halfway.
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmDismountAllDrives(&status), RSM_FAILED);
    EXPECT_TRUE(statusIsExactly(status, "Interface DLL not initialized", RSM_FAILED, 999));
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, NullStatusTest, ::testing::ValuesIn(statusCases()), caseName);

// An empty label needs no bytes: a null labelData with length 0 still goes
// to RSM as it is.
class EmptyLabelTest : public SessionTest {};

TEST_F(EmptyLabelTest, NullDataWithLengthZeroIsHandedOver)
{
    SmallWorld world = buildSmallWorld({.pool = false});
    rsmsim::CartridgeSpec spec;
    spec.library = world.library;
    spec.mediaType = world.lto;
    spec.allocated = true;
    rsmsim::Cartridge made = rsmsim::addCartridge(spec);
    rsmsim::clearCalls();

    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmUpdateRsmDB(session_, &made.logicalMedia[0], &made.sides[0], "VOL001", 0, nullptr, &status),
              RSM_SUCCESS);
    // rsmUpdateRsmDB leaves the status alone on success, so the caller must go by the return code
    // and not look for a zero in the record.
    EXPECT_TRUE(statusUntouched(status));
    // Exactly one update must arrive, with size 0. The library neither skips the call for an empty
    // label nor puts another length in its place.
    std::vector<rsmsim::Call> handed = rsmsim::calls(rsmsim::Op::UpdateNtmsOmidInfo);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].size, 0u);
}

} // namespace
