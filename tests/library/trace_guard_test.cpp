// What guards the trace file: the trace mutex around every write, no
// writing at all without a mutex, a closed file once the trace is off, and
// the thread's last error kept across every trace call.
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdio.h>
#include <thread>
#include <unistd.h>

#include "frame/trace.h"
#include "support/fixture.h"

namespace {

using rsmsim::Op;

// A stream that records every write the library hands it, with whether
// the writing thread owned the trace mutex at that moment.
class WatchedStream {
  public:
    struct Write {
        std::string bytes;
        bool mutexOwned;
    };

    FILE* open()
    {
        cookie_io_functions_t io{};
        io.write = [](void* self, const char* bytes, size_t size) -> ssize_t {
            static_cast<WatchedStream*>(self)->record(std::string(bytes, size));
            return static_cast<ssize_t>(size);
        };
        FILE* stream = fopencookie(this, "w", io);
        setvbuf(stream, nullptr, _IONBF, 0);
        return stream;
    }

    std::vector<Write> writes()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return writes_;
    }

  private:
    void record(std::string bytes)
    {
        bool owned = rsmsim::ownsMutex(rsmLibrary.trace.mutex);
        std::lock_guard<std::mutex> hold(lock_);
        writes_.push_back({std::move(bytes), owned});
    }

    std::mutex lock_;
    std::vector<Write> writes_;
};

// The descriptors of this process that are open on path.
int descriptorsOpenOn(const std::filesystem::path& path)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target == path) ++count;
    }
    return count;
}

class TraceGuardTest : public LibraryTest {};

TEST_F(TraceGuardTest, EveryLineIsOneWriteMadeWithTheMutexOwned)
{
    initialize();
    traceOn();
    // Swap the file for the watched stream; nothing writes meanwhile.
    WatchedStream watched;
    fclose(rsmLibrary.trace.file);
    rsmLibrary.trace.file = watched.open();

    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                RSM_TRACE("writer %d line %d\n", t, i);
        });
    for (auto& w : writers)
        w.join();
    rsmTraceSet(nullptr, -1, -1); // its lines, and the close, go through the stream too

    std::vector<WatchedStream::Write> writes = watched.writes();
    EXPECT_EQ(writes.size(), 400u + 3u);
    for (const auto& write : writes) {
        EXPECT_TRUE(write.mutexOwned) << "written without the trace mutex: " << write.bytes;
        EXPECT_EQ(write.bytes.find('\n'), write.bytes.size() - 1) << "not one whole line: " << write.bytes;
    }
    EXPECT_EQ(rsmLibrary.trace.file, nullptr);
}

TEST_F(TraceGuardTest, WithoutAMutexNothingIsOpenedOrWritten)
{
    rsmsim::setMutexCreationFails(true);
    initialize();
    EXPECT_EQ(rsmTraceSet(traceDir().c_str(), 1, 1), 0);
    RSM_TRACE("never written\n");
    rsmTrace(__LINE__, "never written either\n");
    EXPECT_EQ(rsmTraceSet(nullptr, -1, -1), 0);
    EXPECT_FALSE(std::filesystem::exists(tracePath()));

    // Once a mutex can be made, the next switch-on opens the file.
    rsmsim::setMutexCreationFails(false);
    EXPECT_EQ(rsmTraceSet(nullptr, 1, 1), 0);
    RSM_TRACE("now written\n");
    std::vector<std::string> expected = {"Trace Begin", "Set trace output to file " + tracePath().string(),
                                         "===================== Trace Start =====================", "now written"};
    EXPECT_EQ(traceMessages(), expected);
}

TEST_F(TraceGuardTest, SwitchingOffClosesTheFile)
{
    initialize();
    struct Switch {
        const char* name;
        int enable, begin;
    };
    for (const Switch& off : {Switch{"disable", -1, 0}, Switch{"end", 0, -1}, Switch{"both", -1, -1}}) {
        SCOPED_TRACE(off.name);
        traceOn();
        EXPECT_EQ(descriptorsOpenOn(tracePath()), 1);
        rsmTraceSet(nullptr, off.enable, off.begin);
        EXPECT_EQ(descriptorsOpenOn(tracePath()), 0);
        rsmTraceSet(nullptr, -1, -1);
    }
}

TEST_F(TraceGuardTest, ResetTakesTheLibraryBackToItsStateAtLoad)
{
    initialize();
    traceOn();
    EXPECT_EQ(descriptorsOpenOn(tracePath()), 1);
    rsmLibraryReset();
    EXPECT_EQ(descriptorsOpenOn(tracePath()), 0);
    const RsmLibraryState atLoad{};
    EXPECT_EQ(std::memcmp(&rsmLibrary, &atLoad, sizeof atLoad), 0);
}

// Every trace call that writes a line, with the stand-in's mutex and clock
// leaving a last error of their own behind as Windows' services may.
TEST_F(TraceGuardTest, EveryTraceCallKeepsTheLastError)
{
    initialize();
    traceOn();
    rsmsim::setLastErrorNoise(ERROR_INVALID_HANDLE);
    NTMS_GUID id{};
    struct Call {
        const char* name;
        void (*trace)(const NTMS_GUID&);
    };
    const Call calls[] = {
        {"RSM_TRACE", [](const NTMS_GUID&) { RSM_TRACE("Fn=%s, rc=%d\n", "OpenNtmsSession", 21); }},
        {"RSM_TRACE_GUID", [](const NTMS_GUID& guid) { RSM_TRACE_GUID(&guid, "mediaPool"); }},
        {"RSM_TRACE_TEXT", [](const NTMS_GUID&) { RSM_TRACE_TEXT("a fixed text\n"); }},
        {"rsmTraceIf", [](const NTMS_GUID&) { rsmTraceIf(1, __LINE__, "unconditional\n"); }},
        {"rsmTraceSet", [](const NTMS_GUID&) { rsmTraceSet(nullptr, 1, 0); }},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        markTrace();
        SetLastError(ERROR_NOT_READY);
        call.trace(id);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
        EXPECT_EQ(traceSinceMark().size(), 1u);
    }
}

TEST_F(TraceGuardTest, SessionOpenNotReadyThroughoutStaysNotReadyWithTheTraceOn)
{
    initialize();
    traceOn();
    rsmsim::setLastErrorNoise(ERROR_INVALID_HANDLE);
    rsmsim::injectFault(Op::OpenNtmsSession, ERROR_NOT_READY);
    HANDLE session = nullptr;
    NTMS_GUID mediaPool{};
    RsmStatus status = sentinelStatus();

    EXPECT_EQ(rsmLibInitialize(&session, &mediaPool, "LIB1", &status), RSM_NO_SESSION);
    EXPECT_TRUE(statusIs(status, "OpenNtmsSession", ERROR_NOT_READY, 21));
    EXPECT_EQ(rsmsim::calls(Op::OpenNtmsSession).size(), 10u);
    size_t reported = 0;
    for (const std::string& message : traceMessages())
        reported += message == "OpenNtmsSession: rc 21";
    EXPECT_EQ(reported, 10u);
}

} // namespace

namespace {

// Two creations at once: the one that finds the mutex made when it comes to
// store its own closes its own, so that one mutex is left.
TEST_F(TraceGuardTest, TheLoserOfTheMutexRaceClosesItsMutex)
{
    const long before = rsmsim::liveMutexes();
    rsmsim::onNextMutexCreation([] { rsmTraceCreateMutex(); });
    rsmTraceCreateMutex();
    EXPECT_NE(rsmLibrary.trace.mutex, nullptr);
    EXPECT_EQ(rsmsim::liveMutexes(), before + 1);
    rsmLibraryReset();
    EXPECT_EQ(rsmsim::liveMutexes(), before);
}

// rsmTraceSet changes the name and the flags only with the mutex held: while
// another thread holds it, even a call that writes no line waits.
TEST_F(TraceGuardTest, SwitchingWaitsForTheMutex)
{
    initialize();
    HANDLE mutex = rsmLibrary.trace.mutex;
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);

    std::atomic<bool> done{false};
    std::string dir = traceDir();
    std::thread other([&] {
        rsmTraceSet(dir.c_str(), 0, 0);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done.load()) << "rsmTraceSet went ahead while the mutex was held";
    EXPECT_NE(std::string(rsmLibrary.trace.fileName), tracePath().string());
    ReleaseMutex(mutex);
    other.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(std::string(rsmLibrary.trace.fileName), tracePath().string());
}

} // namespace
