// Opening a session for the host application: the retries while RSM is not
// ready, the mapping of a failed open, the library pool opened by name, and
// closing the session again.
#include "support/fixture.h"

namespace {

using rsmsim::Op;

const char* const kInvalidHandle = "4294967295"; // INVALID_HANDLE_VALUE as the trace shows it

class LibInitializeTest : public LibraryTest {
  protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        initialize();
        traceOn();
        // The mark comes last, so traceSinceMark() returns nothing that the set-up itself traced.
        markTrace();
    }

    // Creates the parents before the leaf and returns the leaf's id. The path for "LIB1" is
    // Pools\Main\LIB1, the same one the library must compose from its configured names.
    NTMS_GUID addLibraryPool(const std::string& name)
    {
        rsmsim::addPool("Pools");
        rsmsim::addPool("Pools\\Main");
        return rsmsim::addPool("Pools\\Main\\" + name);
    }
};

TEST_F(LibInitializeTest, FirstAttemptOpensTheSessionAndThePool)
{
    NTMS_GUID pool = addLibraryPool("LIB1");
    HANDLE session = nullptr;
    // The filler differs from the pool's id, so the comparison below proves that the call wrote
    // the argument.
    NTMS_GUID mediaPool = filledId(0x11);
    RsmStatus status = sentinelStatus();

    EXPECT_EQ(rsmLibInitialize(&session, &mediaPool, "LIB1", &status), RSM_SUCCESS);
    // The status keeps the last step reached. A full success therefore reports the pool call at
    // 22, not the session open, which uses 21.
    EXPECT_TRUE(statusIs(status, "CreateNtmsMediaPool", 0, 22));
    EXPECT_TRUE(rsmsim::sameId(mediaPool, pool));
    ASSERT_EQ(rsmsim::openSessions(), std::vector<HANDLE>{session});
    EXPECT_EQ(rsmsim::sessionApplication(session), "Server_Main");
    EXPECT_TRUE(rsmsim::sleeps().empty());

    auto calls = rsmsim::calls();
    // This must abort the test on a mismatch, because the checks below index the log.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, Op::OpenNtmsSession);
    EXPECT_EQ(calls[0].text, "Server_Main");
    EXPECT_EQ(calls[0].options, 0u);
    EXPECT_EQ(calls[1].op, Op::CreateNtmsMediaPool);
    EXPECT_EQ(calls[1].session, session);
    EXPECT_EQ(calls[1].text, "Pools\\Main\\LIB1");
    // In spite of its name the call may only open an existing pool. That is why an absent pool is
    // an error and is not created.
    EXPECT_EQ(calls[1].options, static_cast<DWORD>(NTMS_OPEN_EXISTING));
    EXPECT_FALSE(calls[1].hasMediaType);

    std::vector<std::string> expected = {
        "Entering rsmLibInitialize, InstanceApplName:Server_Main",
        "OpenNtmsSession: session 1",
        "Creating the media pool Pools\\Main\\LIB1 from RSM for session 1",
        "Fn=CreateNtmsMediaPool, rc=0",
        guidLine("mediaPool", pool),
    };
    EXPECT_EQ(traceSinceMark(), expected);
}

struct OpenCase {
    const char* name;
    DWORD lastError;   // answered by every failing open
    unsigned failures; // 0: every open fails
    // The expected number of opens also fixes the number of pauses and the length of the trace.
    size_t opens;
    int code;
};

// Two errors are retried, ERROR_NOT_READY and ERROR_ALREADY_EXISTS, up to ten opens in all. The
// returned code depends on the last error and not on whether it was retried: no network stops at
// once yet gives RSM_NO_SESSION, as not ready does after ten.
TEST_F(LibInitializeTest, FailedOpensAreRetriedOnlyWhileRsmIsNotReady)
{
    const OpenCase cases[] = {
        {"not ready throughout", ERROR_NOT_READY, 0, 10, RSM_NO_SESSION},
        {"already exists throughout", ERROR_ALREADY_EXISTS, 0, 10, RSM_FAILED},
        {"access denied", ERROR_ACCESS_DENIED, 0, 1, RSM_FAILED},
        {"no network", ERROR_NO_NETWORK, 0, 1, RSM_NO_SESSION},
        {"not connected", ERROR_NOT_CONNECTED, 0, 1, RSM_NO_SESSION},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        rsmsim::reset();
        rsmsim::injectFault(Op::OpenNtmsSession, c.lastError);
        markTrace();
        // Recognisable non-null values show that a failed open leaves both output arguments
        // untouched.
        HANDLE session = reinterpret_cast<HANDLE>(0x2222);
        NTMS_GUID mediaPool = filledId(0x33);
        RsmStatus status = sentinelStatus();

        EXPECT_EQ(rsmLibInitialize(&session, &mediaPool, "LIB1", &status), c.code);
        EXPECT_TRUE(statusIs(status, "OpenNtmsSession", c.lastError, 21));
        EXPECT_EQ(session, reinterpret_cast<HANDLE>(0x2222));
        EXPECT_TRUE(rsmsim::sameId(mediaPool, filledId(0x33)));
        EXPECT_EQ(rsmsim::calls(Op::OpenNtmsSession).size(), c.opens);
        EXPECT_EQ(rsmsim::calls().size(), c.opens); // no pool is asked for
        // There is one pause of 1000 between two opens and none after the last: ten opens give
        // nine pauses, a single open gives an empty list.
        EXPECT_EQ(rsmsim::sleeps(), std::vector<DWORD>(c.opens - 1, 1000));

        std::vector<std::string> expected = {"Entering rsmLibInitialize, InstanceApplName:Server_Main"};
        for (size_t attempt = 1; attempt <= c.opens; ++attempt) {
            // Retries are numbered from 1 and announced before the open they belong to, so the
            // third open is preceded by "retry: 2".
            if (attempt > 1) expected.push_back("Call OpenNtmsSession, retry: " + std::to_string(attempt - 1));
            expected.push_back(std::string("OpenNtmsSession: session ") + kInvalidHandle);
            expected.push_back("OpenNtmsSession: rc " + std::to_string(c.lastError));
        }
        EXPECT_EQ(traceSinceMark(), expected);
    }
}

TEST_F(LibInitializeTest, SessionOpenedAfterSomeNotReadyAttempts)
{
    NTMS_GUID pool = addLibraryPool("LIB1");
    // Each injected fault answers one open. Three of them make the fourth open succeed, after
    // three pauses.
    for (int i = 0; i < 3; ++i)
        rsmsim::injectFault(Op::OpenNtmsSession, ERROR_NOT_READY, 1);
    HANDLE session = nullptr;
    NTMS_GUID mediaPool{};
    RsmStatus status = sentinelStatus();

    EXPECT_EQ(rsmLibInitialize(&session, &mediaPool, "LIB1", &status), RSM_SUCCESS);
    EXPECT_TRUE(statusIs(status, "CreateNtmsMediaPool", 0, 22));
    EXPECT_TRUE(rsmsim::sameId(mediaPool, pool));
    EXPECT_EQ(rsmsim::openSessions(), std::vector<HANDLE>{session});
    EXPECT_EQ(rsmsim::calls(Op::OpenNtmsSession).size(), 4u);
    EXPECT_EQ(rsmsim::sleeps(), std::vector<DWORD>(3, 1000));
}

// The session is opened before the pool is asked for. When the pool fails, the handle has already
// been handed out and is not closed, so the caller has to end it although the call returned an
// error.
TEST_F(LibInitializeTest, PoolThatCannotBeOpenedLeavesTheSessionWithTheCaller)
{
    struct PoolCase {
        const char* name;
        DWORD fault; // 0: the pool simply does not exist
        DWORD result;
        int code;
    };
    const PoolCase cases[] = {
        {"absent", 0, ERROR_OBJECT_NOT_FOUND, RSM_OBJECT_MISSING},
        {"database failure", ERROR_DATABASE_FAILURE, ERROR_DATABASE_FAILURE, RSM_FAILED},
    };
    for (const PoolCase& c : cases) {
        SCOPED_TRACE(c.name);
        rsmsim::reset();
        if (c.fault) rsmsim::injectFault(Op::CreateNtmsMediaPool, c.fault);
        HANDLE session = nullptr;
        NTMS_GUID mediaPool{};
        RsmStatus status = sentinelStatus();

        EXPECT_EQ(rsmLibInitialize(&session, &mediaPool, "LIB1", &status), c.code);
        EXPECT_TRUE(statusIs(status, "CreateNtmsMediaPool", c.result, 22));
        ASSERT_EQ(rsmsim::openSessions(), std::vector<HANDLE>{session});
        EXPECT_EQ(rsmsim::calls(Op::CreateNtmsMediaPool).size(), 1u);
        EXPECT_TRUE(rsmsim::calls(Op::CloseNtmsSession).empty());
    }
}

TEST_F(LibInitializeTest, PoolPathThatDoesNotFitIsRefusedBeforeAnySession)
{
    // 128 + 1 + 257 characters of InstanceTopPoolName and a backslash leave
    // room for 52 characters of pool name in the 440-byte path.
    std::string top(128, 'T'), instance(257, 'I');
    initialize(top, "Server", instance);
    // The prefix is 387 characters long. With 52 more and the terminating NUL it fills exactly 440
    // bytes; with 53 it would need 441.
    std::string prefix = top + "\\" + instance + "\\";

    HANDLE session = reinterpret_cast<HANDLE>(0x2222);
    NTMS_GUID mediaPool{};
    RsmStatus status = sentinelStatus();
    EXPECT_EQ(rsmLibInitialize(&session, &mediaPool, std::string(53, 'P').c_str(), &status), RSM_FAILED);
    EXPECT_TRUE(statusIs(status, "pool path too long", 132, 900));
    EXPECT_EQ(session, reinterpret_cast<HANDLE>(0x2222));
    EXPECT_TRUE(rsmsim::calls().empty());

    status = sentinelStatus();
    // One character less passes the length check and reaches RSM, where the pool is merely absent.
    // The two calls together pin the limit exactly.
    EXPECT_EQ(rsmLibInitialize(&session, &mediaPool, std::string(52, 'P').c_str(), &status), RSM_OBJECT_MISSING);
    EXPECT_TRUE(statusIs(status, "CreateNtmsMediaPool", ERROR_OBJECT_NOT_FOUND, 22));
    auto creations = rsmsim::calls(Op::CreateNtmsMediaPool);
    ASSERT_EQ(creations.size(), 1u);
    EXPECT_EQ(creations[0].text, prefix + std::string(52, 'P'));
}

class TerminateTest : public LibraryTest {};

TEST_F(TerminateTest, ClosesTheSessionAndReturnsRsmsResultAlsoBeforeInitialization)
{
    traceOn();
    markTrace();
    // The fixture's helper opens this session, not rsmLibInitialize, so the expected trace has no
    // opening lines.
    HANDLE session = openSession();

    EXPECT_EQ(rsmTerminate(session), 0);
    EXPECT_TRUE(rsmsim::openSessions().empty());
    // A second close is still passed on to RSM, and its error 6 comes back unmapped instead of an
    // RSM_ code.
    EXPECT_EQ(rsmTerminate(session), ERROR_INVALID_HANDLE);

    auto closes = rsmsim::calls(Op::CloseNtmsSession);
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(closes[0].session, session);
    std::vector<std::string> expected = {"Closing session 1 with RSM.", "Fn=CloseNtmsSession, rc=0",
                                         "Closing session 1 with RSM.", "Fn=CloseNtmsSession, rc=6"};
    EXPECT_EQ(traceSinceMark(), expected);
}

class SessionGuardTest : public LibraryTest {};

TEST_F(SessionGuardTest, EntryPointsRefuseBeforeInitialization)
{
    HANDLE session = reinterpret_cast<HANDLE>(0x2222);
    RsmStatus status = sentinelStatus();
    // The null pool argument does not matter here, because the refusal comes before any argument
    // is used.
    EXPECT_EQ(rsmLibInitialize(&session, nullptr, "LIB1", &status), RSM_FAILED);
    EXPECT_TRUE(statusIs(status, "Interface DLL not initialized", 132, 999));
    EXPECT_EQ(session, reinterpret_cast<HANDLE>(0x2222));

    status = sentinelStatus();
    EXPECT_EQ(rsmDismountAllDrives(&status), RSM_FAILED);
    EXPECT_TRUE(statusIs(status, "Interface DLL not initialized", 132, 999));
    EXPECT_TRUE(rsmsim::calls().empty());
    // The sweep allocates its drive list early, so this shows that the refusal comes even before
    // that.
    EXPECT_EQ(rsmsim::liveLocalAllocs(), 0);
}

} // namespace
