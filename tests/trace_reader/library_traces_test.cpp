// Traces that the library itself writes, read back: every call the host
// made is found on its thread, in its order, with the code it returned.
#include "trace_files.h"
#include "trace_summary.h"

#include "support/fixture.h"

#include <rsmsim/control.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using rsmhost::trace::Call;

// One call as the host saw it, to be held against the Call that the reader makes of the trace.
struct Made {
    std::string entry;
    int code;
};

// The host's side: each call it made and the code it got, per thread.
class Host {
  public:
    // The library call is an argument, so it has already returned when its code is noted. The code
    // is passed through for callers that want to use it.
    int operator()(const char* entry, int code)
    {
        made_.push_back({entry, code});
        return code;
    }
    const std::vector<Made>& made() const { return made_; }

  private:
    std::vector<Made> made_;
};

// The callback that some cases hand to initialize. The text is cut to 260 bytes with its
// terminator.
int RSM_CDECL operatorMessage(char* buffer, int, const char* volser, DWORD slot, const char* library)
{
    std::snprintf(buffer, 260, "Please remove volume %s from slot %u of library %s", volser, (unsigned)slot, library);
    return 0;
}

// The library pool LIB1 of LTO, built the way a host does at first.
void buildPool(Host& host)
{
    // Adds three calls to the host's list, a number that an index further down relies on. The
    // codes are recorded without being asserted, since what matters is that the trace shows the
    // same ones.
    HANDLE session = INVALID_HANDLE_VALUE;
    NTMS_GUID pool{};
    RsmStatus status{};
    host("rsmLibInitialize", rsmLibInitialize(&session, &pool, "LIB1", &status));
    host("rsmBuildMediaPool", rsmBuildMediaPool(session, "LIB1", "LTO", &status));
    host("rsmTerminate", rsmTerminate(session));
}

// One volume's way from allocation to release, in a session of its own.
void volumeWay(Host& host, const std::string& volser)
{
    // Adds ten calls to the host's list, rsmEjectMedia being the eighth. The order matters: the
    // allocation comes first because the later calls take LMID, partId and PMID from ext.
    HANDLE session = INVALID_HANDLE_VALUE;
    NTMS_GUID pool{};
    RsmStatus status{};
    host("rsmLibInitialize", rsmLibInitialize(&session, &pool, "LIB1", &status));
    RsmExt ext{};
    ext.session = session;
    ext.mediaPool = pool;
    host("rsmAllocateFromScratch", rsmAllocateFromScratch(&ext, 60000, &status));
    std::vector<char> label(80, ' ');
    // Ties the volser to the allocated volume; the query, the eject and the delete below name the
    // volume by it alone. The 80 is the size of the blank label.
    host("rsmUpdateRsmDB", rsmUpdateRsmDB(session, &ext.LMID, &ext.partId, volser.c_str(), 80, label.data(), &status));
    host("rsmMountMedia", rsmMountMedia(&ext, NTMS_MOUNT_READ | NTMS_MOUNT_WRITE, 60000, &status));
    host("rsmDismount", rsmDismount(session, &ext.LMID, &status));
    DWORD online = 0;
    host("rsmQueryMedia", rsmQueryMedia(volser.c_str(), session, &pool, &online, &status));
    char barCode[64] = {}, sequence[32] = {};
    DWORD barCodeLength = 0;
    host("rsmGetPData", rsmGetPData(session, &ext.PMID, barCode, &barCodeLength, sequence, &status));
    host("rsmEjectMedia", rsmEjectMedia(volser.c_str(), session, &pool, &status));
    host("rsmDelete", rsmDelete(volser.c_str(), session, &pool, &status));
    host("rsmTerminate", rsmTerminate(session));
}

// The reader's calls against the host's: same entry points in the same
// order, and the code wherever the reader names one.
void expectSameCalls(const std::vector<Call>& calls, const std::vector<Made>& made)
{
    // With unequal counts the loop would index past the shorter list, so the helper stops here and
    // prints the entries read. The assertion leaves this helper only, not the test that called it.
    ASSERT_EQ(calls.size(), made.size()) << ::testing::PrintToString(entries(calls));
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i) + " " + made[i].entry);
        EXPECT_EQ(calls[i].entry, made[i].entry);
        // Each call compared must show a code, so callers first strip those that the host did not
        // record, such as rsmTraceSet and rsmSysInitialize.
        ASSERT_TRUE(calls[i].result.has_value());
        EXPECT_EQ(*calls[i].result, made[i].code);
        EXPECT_EQ(calls[i].failed, made[i].code != 0);
    }
}

// Splits the calls by thread and sorts each list by line number, so that a thread's calls stand in
// the order of the trace whatever order the reader handed them on in.
std::map<std::uint32_t, std::vector<Call>> byThread(std::vector<Call> calls)
{
    std::map<std::uint32_t, std::vector<Call>> threads;
    for (auto& call : calls)
        threads[call.thread].push_back(std::move(call));
    for (auto& [thread, list] : threads)
        std::stable_sort(list.begin(), list.end(), [](const Call& a, const Call& b) { return a.line < b.line; });
    return threads;
}

class LibraryTraces : public LibraryTest {
  protected:
    void SetUp() override
    {
        // The base fixture's setup runs first, then the default world is built, which every case
        // here starts from.
        LibraryTest::SetUp();
        rsmsim::buildDefaultWorld();
    }
};

TEST_F(LibraryTraces, OneVolumesWholeWayIsReadCallByCall)
{
    // Switched on before initialize, so the initialization is in the trace as the second call.
    // Cases that switch it on later do not see rsmSysInitialize at all.
    traceOn();
    initialize("Pools", "Server", "Main", operatorMessage);
    Host host;
    buildPool(host);
    volumeWay(host, "VOL001");
    {
        // A lookup that misses, and the sweep with its own session.
        HANDLE session = INVALID_HANDLE_VALUE;
        NTMS_GUID pool{};
        RsmStatus status{};
        host("rsmLibInitialize", rsmLibInitialize(&session, &pool, "LIB1", &status));
        host("rsmDelete", rsmDelete("NOSUCH", session, &pool, &status));
        host("rsmEjectMedia", rsmEjectMedia("NOSUCH", session, &pool, &status));
        host("rsmDismountAllDrives", rsmDismountAllDrives(&status));
        host("rsmDestroyMediaPool", rsmDestroyMediaPool(session, "LIB1", &status));
        host("rsmTerminate", rsmTerminate(session));
    }

    ReadBack back = readBack(tracePath());
    EXPECT_EQ(back.totals.unreadable, 0u);
    EXPECT_FALSE(back.totals.cutLastLine);
    // Needed before the two leading calls are read and skipped with begin() + 2.
    ASSERT_GE(back.calls.size(), 2u);
    // The trace switched on, then the initialization, whose code no line shows.
    EXPECT_EQ(back.calls[0].entry, "rsmTraceSet");
    EXPECT_EQ(back.calls[1].entry, "rsmSysInitialize");
    EXPECT_FALSE(back.calls[1].result.has_value());
    expectSameCalls(std::vector<Call>(back.calls.begin() + 2, back.calls.end()), host.made());

    // The session and the volume, where the lines name them.
    const Call& eject = back.calls[2 + 3 + 7];
    // The index is 2 leading calls, 3 of buildPool and the 7 that volumeWay makes before the
    // eject, 12 in all. A call added to either helper ahead of this point shifts it.
    ASSERT_EQ(eject.entry, "rsmEjectMedia");
    EXPECT_EQ(eject.volume, "VOL001");
    EXPECT_TRUE(eject.session.has_value());
    EXPECT_EQ(back.calls[2].session, back.calls[4].session); // rsmLibInitialize's session, closed by rsmTerminate
}

TEST_F(LibraryTraces, EightThreadsOnSeparateSessionsAreKeptApart)
{
    traceOn();
    initialize("Pools", "Server", "Main", operatorMessage);
    Host setup;
    buildPool(setup);

    constexpr int kThreads = 8;
    // Both vectors get their full size before any thread starts, and each thread writes only its
    // own element, so no lock is needed.
    std::vector<Host> hosts(kThreads);
    std::vector<std::uint32_t> ids(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // The id must be taken on the thread itself, as it is the key by which the reader's
            // calls are found again.
            ids[i] = GetCurrentThreadId();
            // Thread and round make each volser unique, T0R0 to T7R2, so no thread names another's
            // volume.
            for (int round = 0; round < 3; ++round)
                volumeWay(hosts[i], "T" + std::to_string(i) + "R" + std::to_string(round));
        });
    // All threads must have ended before the trace is read and their lists are compared.
    for (auto& thread : threads)
        thread.join();

    ReadBack back = readBack(tracePath());
    EXPECT_EQ(back.totals.unreadable, 0u);
    auto grouped = byThread(std::move(back.calls));
    // The main thread's group holds the switching on of the trace, the initialization and the pool
    // build.
    EXPECT_EQ(grouped.size(), static_cast<size_t>(kThreads) + 1); // and the main thread
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE("thread " + std::to_string(i));
        // A thread missing from the trace gives an empty list here, which then fails on the number
        // of calls.
        expectSameCalls(grouped[ids[i]], hosts[i].made());
    }
}

TEST_F(LibraryTraces, TwoProcessesAppendingToOneFileAreKeptApart)
{
    // Done before the fork and with the trace still off: both children inherit the initialized
    // library and the pool, and the parent adds no group of its own to the two expected.
    initialize("Pools", "Server", "Main", operatorMessage);
    Host setup;
    buildPool(setup);

    std::vector<pid_t> children;
    for (int process = 0; process < 2; ++process) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Each process opens the file for appending, as a host does.
            traceOn();
            Host host;
            for (int round = 0; round < 10; ++round)
                volumeWay(host, "P" + std::to_string(process) + "R" + std::to_string(round));
            // The child's memory is lost to the parent, so its calls go through a file: the thread
            // id on the first line, then an entry and a code per line.
            std::ofstream made(dir_ / ("made-" + std::to_string(process)));
            made << GetCurrentThreadId() << "\n";
            for (const Made& call : host.made())
                made << call.entry << " " << call.code << "\n";
            // Closing first lets a failed last write show in the stream's state, which becomes the
            // exit code. Leaving by _exit keeps the child from running the rest of the test and
            // the fixture's teardown.
            made.close();
            ::_exit(made ? 0 : 1);
        }
        children.push_back(child);
    }
    // Both children must have finished before the trace and their lists are read; an exit code of
    // 1 means that a list could not be written.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    ReadBack back = readBack(tracePath());
    EXPECT_EQ(back.totals.unreadable, 0u);
    auto grouped = byThread(std::move(back.calls));
    ASSERT_EQ(grouped.size(), 2u);
    for (int process = 0; process < 2; ++process) {
        std::ifstream in(dir_ / ("made-" + std::to_string(process)));
        std::uint32_t thread = 0;
        in >> thread;
        std::vector<Made> made;
        // Stops when nothing more can be read. Entry names hold no spaces, so each pair reads back
        // as it was written.
        for (Made call; in >> call.entry >> call.code;)
            made.push_back(call);
        std::vector<Call>& calls = grouped[thread];
        // Each process's own switching on of the trace comes first.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front().entry, "rsmTraceSet");
        SCOPED_TRACE("process " + std::to_string(process));
        expectSameCalls(std::vector<Call>(calls.begin() + 1, calls.end()), made);
    }
}

// A session open that RSM refuses as not ready is tried again after a
// pause; with real pauses the reader measures them.
TEST_F(LibraryTraces, SessionOpenRetriedShowsItsAttemptsAndWait)
{
    initialize();
    traceOn();
    rsmsim::setRealSleep(true);
    // The count of 1 makes only the first open fail, so the second attempt succeeds after one real
    // pause.
    rsmsim::injectFault(rsmsim::Op::OpenNtmsSession, ERROR_NOT_READY, 1);
    HANDLE session = INVALID_HANDLE_VALUE;
    NTMS_GUID pool{};
    RsmStatus status{};
    int code = rsmLibInitialize(&session, &pool, "LIB1", &status);
    // Real pauses end here, so that the ten refused attempts below do not hold up the test.
    rsmsim::setRealSleep(false);
    rsmsim::injectFault(rsmsim::Op::OpenNtmsSession, ERROR_NOT_READY); // every attempt: no session at all
    HANDLE none = INVALID_HANDLE_VALUE;
    int refused = rsmLibInitialize(&none, &pool, "LIB1", &status);
    ASSERT_EQ(refused, 130);

    ReadBack back = readBack(tracePath());
    ASSERT_EQ(entries(back.calls), (std::vector<std::string>{"rsmTraceSet", "rsmLibInitialize", "rsmLibInitialize"}));
    const Call& retried = back.calls[1];
    EXPECT_EQ(retried.result, code);
    // The refused attempt and the one that succeeded, with a single pause between them.
    EXPECT_EQ(retried.sessionOpenAttempts, 2);
    ASSERT_EQ(retried.waits.size(), 1u);
    // The pause is measured from the trace's times, so a range is accepted and not one exact
    // value.
    EXPECT_GE(retried.waits[0].ms, 990);
    EXPECT_LT(retried.waits[0].ms, 3000);
    // The trace shows the session as a number, so the handle is narrowed to the same form. A
    // missing session becomes 0 and fails the comparison.
    EXPECT_EQ(retried.session.value_or(0), static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(session)));

    const Call& failed = back.calls[2];
    EXPECT_EQ(failed.result, 130);
    EXPECT_TRUE(failed.failed);
    EXPECT_EQ(failed.sessionOpenAttempts, 10);
    EXPECT_FALSE(failed.session.has_value());

    rsmhost::trace::Summary summary;
    for (const Call& call : back.calls)
        summary.add(call);
    // Only the two rsmLibInitialize calls open a session; rsmTraceSet adds nothing. Retries are
    // attempts less one: 1 of 2 and 9 of 10, which also makes ten waits.
    EXPECT_EQ(summary.sessionOpens().calls, 2u);
    EXPECT_EQ(summary.sessionOpens().retriedCalls, 2u);
    EXPECT_EQ(summary.sessionOpens().retries, 1u + 9u);
    EXPECT_EQ(summary.sessionOpens().waits.count(), 10u);
    EXPECT_GE(summary.sessionOpens().waits.max(), 990);
    // One refusal in the first call and ten in the second.
    EXPECT_EQ(summary.results().at("OpenNtmsSession").at(ERROR_NOT_READY), 11u);
}

// A release that RSM answers busy is tried again after a pause, up to five
// times; the reader shows each attempt and measures the pauses.
TEST_F(LibraryTraces, BusyReleaseRetriedShowsItsAttemptsAndWait)
{
    initialize();
    Host host;
    buildPool(host);
    HANDLE session = INVALID_HANDLE_VALUE;
    NTMS_GUID pool{};
    RsmStatus status{};
    ASSERT_EQ(rsmLibInitialize(&session, &pool, "LIB1", &status), 0);
    // Two volumes, because the first is gone once its release succeeds, and the second is needed
    // for the release that stays busy.
    RsmExt first{}, second{};
    first.session = second.session = session;
    first.mediaPool = second.mediaPool = pool;
    ASSERT_EQ(rsmAllocateFromScratch(&first, 60000, &status), 0);
    ASSERT_EQ(rsmAllocateFromScratch(&second, 60000, &status), 0);

    // Switched on only now, so that the trace holds the two releases and none of the preparation.
    traceOn();
    rsmsim::setRealSleep(true);
    rsmsim::injectFault(rsmsim::Op::DeallocateNtmsMedia, ERROR_BUSY, 1);
    ASSERT_EQ(rsmDeleteById(&first.LMID, session, &status), 0);
    rsmsim::setRealSleep(false);
    rsmsim::injectFault(rsmsim::Op::DeallocateNtmsMedia, ERROR_BUSY);
    // Without a count the fault meets every attempt, and the call gives up with 156.
    ASSERT_EQ(rsmDeleteById(&second.LMID, session, &status), 156);

    ReadBack back = readBack(tracePath());
    ASSERT_EQ(entries(back.calls), (std::vector<std::string>{"rsmTraceSet", "rsmDeleteById", "rsmDeleteById"}));
    const Call& retried = back.calls[1];
    EXPECT_EQ(retried.result, 0);
    EXPECT_EQ(retried.releaseAttempts, 2);
    ASSERT_EQ(retried.steps.size(), 2u);
    EXPECT_EQ(retried.steps[0].rc, ERROR_BUSY);
    // Attempts count from zero, so the second step carries 1 while releaseAttempts is 2.
    EXPECT_EQ(retried.steps[1].attempt, 1);
    ASSERT_EQ(retried.waits.size(), 1u);
    EXPECT_GE(retried.waits[0].ms, 1490);
    EXPECT_LT(retried.waits[0].ms, 4000);

    const Call& busy = back.calls[2];
    EXPECT_EQ(busy.result, 156);
    EXPECT_EQ(busy.releaseAttempts, 5);
    EXPECT_EQ(busy.waits.size(), 4u); // the pause after the last attempt shows in no line

    rsmhost::trace::Summary summary;
    for (const Call& call : back.calls)
        summary.add(call);
    EXPECT_EQ(summary.releases().retriedCalls, 2u);
    // Two attempts make one retry and five make four. Busy answers number six: one in the first
    // release and five in the second.
    EXPECT_EQ(summary.releases().retries, 1u + 4u);
    EXPECT_EQ(summary.results().at("DeallocateNtmsMedia").at(ERROR_BUSY), 6u);
}

} // namespace
