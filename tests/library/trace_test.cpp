// The trace log: switching it on and off, the line format, and lines that
// never tear or interleave.
#include <atomic>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "frame/trace.h"
#include "support/fixture.h"

namespace {

// Drives rsmTraceSet and the trace calls, then reads the trace file back as messages, full lines
// or raw bytes. In rsmTraceSet a flag of 1 switches on, -1 switches off and 0 leaves the flag
// alone; a null directory keeps the current one. Text reaches the file while both flags are on and
// the file is open, and a switch of either flag can add its own lines. The last two tests put
// threads and then forked processes on one file and match each line against a pattern.
const char* const kStartBanner = "===================== Trace Start =====================";
const char* const kTerminateBanner = "===================== Trace Terminate =================";

class TraceTest : public LibraryTest {
  protected:
    // Returns the raw bytes, so a test can see where newlines fall; a file that cannot be opened
    // reads as an empty string.
    std::string fileContents() const
    {
        std::ifstream in(tracePath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(TraceTest, EmptyDirectoryOpensTheDefaultFileInTheCurrentDirectory)
{
    std::filesystem::path previous = std::filesystem::current_path();
    // The current directory belongs to the whole process, so it is put back before the result is
    // checked.
    std::filesystem::current_path(dir_);
    initialize();
    rsmTraceSet("", 1, 1);
    rsmTraceSet("", -1, -1);
    std::filesystem::current_path(previous);

    // Switching both flags on in one call reports Trace Begin alone, while switching both off
    // reports Trace Disabled and Trace End. The empty directory leaves the bare file name in the
    // second line.
    std::vector<std::string> expected = {"Trace Begin", "Set trace output to file rsmDllTrace.txt",
                                         kStartBanner,  "Trace Disabled",
                                         "Trace End",   kTerminateBanner};
    EXPECT_EQ(traceMessages(), expected);
}

struct Transition {
    const char* name;
    int enable, begin;
    std::vector<std::string> lines; // written by the call, after the trace was switched fully on
    // Whether a message traced after the call still reaches the file.
    bool staysOpen;
};

TEST_F(TraceTest, TransitionsFromTheActiveTrace)
{
    const Transition transitions[] = {
        {"disable", -1, 0, {"Trace Disabled", kTerminateBanner}, false},
        {"end", 0, -1, {"Trace End", kTerminateBanner}, false},
        {"disable and end", -1, -1, {"Trace Disabled", "Trace End", kTerminateBanner}, false},
        {"enable again", 1, 0, {"Trace Enabled"}, true},
        {"begin again", 0, 1, {"Trace Begin"}, true},
        {"nothing", 0, 0, {}, true},
    };
    initialize();
    for (const Transition& t : transitions) {
        // The trace is off at this point, so each row starts with a new file that holds just its
        // own start lines.
        std::filesystem::remove(tracePath());
        rsmTraceSet(traceDir().c_str(), 1, 1);
        std::vector<std::string> before = traceMessages();
        rsmTraceSet(nullptr, t.enable, t.begin);
        RSM_TRACE("after\n");
        std::vector<std::string> after = traceMessages();
        // Keeps what the call under test added. Switching on writes three lines (begin, file name,
        // banner), so the slice starts at index 3.
        std::vector<std::string> written(after.begin() + static_cast<long>(before.size()), after.end());
        std::vector<std::string> expected = t.lines;
        if (t.staysOpen) expected.push_back("after");
        EXPECT_EQ(written, expected) << t.name;
        // Leaves both flags off whatever the row did, so that the next row's switch to 1, 1 is
        // again a full start.
        rsmTraceSet(nullptr, -1, -1);
    }
}

TEST_F(TraceTest, HalfOnWritesNothingUntilTheOtherFlagFollows)
{
    initialize();
    rsmTraceSet(traceDir().c_str(), 1, 0);
    // With one flag on this message is lost, not held back: it is missing from the list expected
    // below.
    RSM_TRACE("dropped\n");
    EXPECT_FALSE(std::filesystem::exists(tracePath()));

    rsmTraceSet(nullptr, 0, 1);
    // The flag that completes the pair names the first line, so the earlier enable leaves no Trace
    // Enabled.
    std::vector<std::string> expected = {"Trace Begin", "Set trace output to file " + tracePath().string(),
                                         kStartBanner};
    EXPECT_EQ(traceMessages(), expected);
}

TEST_F(TraceTest, DirectorySetBeforeInitializationIsKept)
{
    // Both flags are 0, so this call sets just the file name, which initialize must not reset.
    rsmTraceSet(traceDir().c_str(), 0, 0);
    initialize();
    rsmTraceSet(nullptr, 1, 1);
    EXPECT_STREQ(rsmLibrary.trace.fileName, tracePath().c_str());
    EXPECT_EQ(traceMessages().size(), 3u);
}

TEST_F(TraceTest, EmptyDirectoryBeforeInitializationFindsNoFile)
{
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    rsmTraceSet("", 1, 1);
    EXPECT_EQ(rsmLibrary.trace.file, nullptr);
    initialize();
    // Initializing does not open the file by itself, although both flags were set earlier; it
    // takes another rsmTraceSet call.
    RSM_TRACE("still dropped\n");
    EXPECT_FALSE(std::filesystem::exists(tracePath()));

    // Both flags already count as on, so this call opens the file and reports the enable without a
    // file name line or start banner.
    rsmTraceSet(nullptr, 1, 0);
    std::filesystem::current_path(previous);
    EXPECT_EQ(traceMessages(), std::vector<std::string>{"Trace Enabled"});
}

// The file's name, directory and "rsmDllTrace.txt", has room for 2047
// characters: the longest directory has 2032.
TEST_F(TraceTest, DirectoryTooLongForTheNameIsRefused)
{
    const size_t longest = 2047 - std::strlen("rsmDllTrace.txt");
    initialize();
    // Sets a known name first, so that a refused directory shows as an unchanged name.
    rsmTraceSet(traceDir().c_str(), 0, 0);
    std::string tooLong(longest + 1, 'd');
    rsmTraceSet(tooLong.c_str(), 0, 0);
    EXPECT_STREQ(rsmLibrary.trace.fileName, tracePath().c_str());

    std::string fits(longest, 'd');
    rsmTraceSet(fits.c_str(), 0, 0);
    // Directory and base name are joined with no separator between them, so a caller has to end
    // the directory with one.
    EXPECT_EQ(std::string(rsmLibrary.trace.fileName), fits + "rsmDllTrace.txt");
}

TEST_F(TraceTest, NewDirectoryTakesEffectAtTheNextOpening)
{
    initialize();
    traceOn();
    std::filesystem::path other = dir_ / "other";
    std::filesystem::create_directories(other);
    // With both flags 0 the open file stays in use; the new name waits until the trace is switched
    // off and on.
    rsmTraceSet((other.string() + "/").c_str(), 0, 0);
    RSM_TRACE("still the first file\n");
    EXPECT_EQ(traceMessages().back(), "still the first file");
    EXPECT_FALSE(std::filesystem::exists(other / RSM_TRACE_BASE_NAME));

    rsmTraceSet(nullptr, -1, 0);
    rsmTraceSet(nullptr, 1, 0);
    std::ifstream in(other / RSM_TRACE_BASE_NAME);
    std::vector<std::string> messages;
    // traceMessages reads the first directory's file, so the prefix is cut here: "... (412) [2216]
    // Trace Enabled" becomes "Trace Enabled".
    for (std::string line; std::getline(in, line);)
        messages.push_back(line.substr(line.find("] ") + 2));
    std::vector<std::string> expected = {
        "Trace Enabled", "Set trace output to file " + (other / RSM_TRACE_BASE_NAME).string(), kStartBanner};
    EXPECT_EQ(messages, expected);
}

TEST_F(TraceTest, PrefixCarriesTimestampSourceLineAndThread)
{
    // The third field is the day of the week and does not appear in the line: 2026, 3, 0, 4 gives
    // 2026-03-04.
    SYSTEMTIME clock{2026, 3, 0, 4, 5, 6, 7, 89};
    rsmsim::setClock(clock);
    rsmsim::setThreadId(2216);
    initialize();
    traceOn();
    rsmTrace(412, "OpenNtmsSession: session %u\n", 1234u);
    EXPECT_EQ(traceLines().back(), "2026-03-04 05:06:07.089 (412) [2216] OpenNtmsSession: session 1234");

    RSM_TRACE("from here\n");
    // Must stay directly below the RSM_TRACE call, whose own line number it works out.
    int line = __LINE__ - 1;
    EXPECT_EQ(traceLines().back(), "2026-03-04 05:06:07.089 (" + std::to_string(line) + ") [2216] from here");

    // The largest 32-bit value; printed as a signed number it would come out as -1.
    rsmsim::setThreadId(4294967295u);
    for (int number : {0, 7, 2147483647}) {
        rsmTrace(number, "edge\n");
        EXPECT_EQ(traceLines().back(), "2026-03-04 05:06:07.089 (" + std::to_string(number) + ") [4294967295] edge");
    }
}

TEST_F(TraceTest, NewlineIsAddedOnlyWhenTheFormatHasNone)
{
    rsmsim::setThreadId(7);
    SYSTEMTIME clock{2026, 1, 0, 2, 3, 4, 5, 6};
    rsmsim::setClock(clock);
    initialize();
    traceOn();
    std::filesystem::remove(tracePath());
    rsmTraceSet(nullptr, -1, -1);
    rsmTraceSet(nullptr, 1, 1);
    // Length of the start lines in the new file, so that substr(banner) is what the four calls
    // below add.
    size_t banner = fileContents().size();

    rsmTrace(1, "Fn=%s, rc=%d\n", "CreateNtmsMediaPool", 0);
    rsmTrace(2, "no newline");
    // A newline inside the format is enough to stop one being added, so the fourth prefix follows
    // directly on the same line.
    rsmTrace(3, "inner\nnone at the end");
    rsmTrace(4, "next");
    const std::string p = "2026-01-02 03:04:05.006 ";
    EXPECT_EQ(fileContents().substr(banner), p + "(1) [7] Fn=CreateNtmsMediaPool, rc=0\n" + p + "(2) [7] no newline\n" +
                                                 p + "(3) [7] inner\nnone at the end" + p + "(4) [7] next\n");
}

TEST_F(TraceTest, GuidLineShowsTheIdPartByPart)
{
    initialize();
    traceOn();
    // The first two bytes of the array form the group 0123, the other six the last group.
    NTMS_GUID id{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    RSM_TRACE_GUID(&id, "&extP -> LMID");
    EXPECT_EQ(traceMessages().back(), "&extP -> LMID GUID: {01234567-89AB-CDEF-0123-456789ABCDEF}");
}

TEST_F(TraceTest, MessageAtTheLimitOfTheLineIsCutAndStillEndsTheLine)
{
    SYSTEMTIME clock{2026, 3, 0, 4, 5, 6, 7, 89};
    rsmsim::setClock(clock);
    rsmsim::setThreadId(7);
    initialize();
    traceOn();
    // The fixed clock, thread id 7 and line number 1 make this 32 bytes long, which leaves room
    // for 4094 - 32 = 4062.
    const std::string prefix = "2026-03-04 05:06:07.089 (1) [7] ";
    // A line holds at most 4095 bytes, its newline included.
    const size_t room = 4094 - prefix.size(); // what fits before the newline
    // Lengths 4061 and 4062 arrive whole; 4063 and 12288 are cut to 4062.
    for (size_t length : {room - 1, room, room + 1, size_t{3 * 4096}}) {
        SCOPED_TRACE(length);
        markTrace();
        std::string message(length, 'x');
        rsmTrace(1, "%s\n", message.c_str());
        // If the cut had swallowed the newline, this message would join the line before it and the
        // count would be 1.
        RSM_TRACE("after\n");
        std::vector<std::string> lines = traceSinceMark();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], message.substr(0, room));
        EXPECT_EQ(lines[1], "after");
    }
}

// Every line of the file is a whole line from one writer.
void expectOnlyWholeLines(const std::vector<std::string>& lines, const std::regex& shape)
{
    // A failed ASSERT leaves this helper at the first bad line, but the calling test goes on.
    for (const std::string& line : lines)
        ASSERT_TRUE(std::regex_match(line, shape)) << "torn or interleaved line: " << line.substr(0, 200);
}

// Six writers trace while another thread toggles the enable flag. Messages that meet a closed
// trace are dropped, so the test checks the shape and order of lines, not their number.
TEST_F(TraceTest, ThreadsWritingWhileTheTraceIsSwitchedNeverTearALine)
{
    initialize();
    rsmTraceSet(traceDir().c_str(), 1, 1);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    const std::string payload(300, 'p');
    for (int t = 0; t < 6; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 400; ++i)
                RSM_TRACE("writer %d line %d %s\n", t, i, payload.c_str());
        });
    std::thread switcher([&] {
        // Stops early once the writers are done, but a round that has begun finishes its pair, so
        // the trace ends switched on.
        for (int i = 0; i < 200 && !stop; ++i) {
            rsmTraceSet(nullptr, -1, 0);
            rsmTraceSet(nullptr, 1, 0);
        }
    });
    for (auto& w : writers)
        w.join();
    stop = true;
    switcher.join();

    // Trace End is left out because the begin flag is never switched off here. The exact count
    // p{300} makes a shortened payload fail too.
    std::regex shape(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \(\d+\) \[\d+\] )"
        R"((writer \d line \d+ p{300}|Trace Begin|Trace Disabled|Trace Enabled|Set trace output to file .*|=+ Trace (Start|Terminate) =+))");
    expectOnlyWholeLines(traceLines(), shape);

    // rsmTraceSet holds the trace mutex for the whole switch: no writer's
    // line comes between the lines of one switch.
    std::vector<std::string> messages = traceMessages();
    const std::string fileLine = "Set trace output to file " + tracePath().string();
    for (size_t i = 0; i < messages.size(); ++i) {
        if (messages[i] == "Trace Enabled") {
            // Guards the two lookups below, which would otherwise read past the end of the vector.
            ASSERT_LT(i + 2, messages.size());
            EXPECT_EQ(messages[i + 1], fileLine) << "at line " << i + 1;
            EXPECT_EQ(messages[i + 2], kStartBanner) << "at line " << i + 2;
        }
        if (messages[i] == "Trace Disabled") {
            ASSERT_LT(i + 1, messages.size());
            EXPECT_EQ(messages[i + 1], kTerminateBanner) << "at line " << i + 1;
        }
    }
}

TEST_F(TraceTest, ProcessesAppendingToOneFileNeverInterleave)
{
    initialize();
    traceOn();
    const std::string payload(2000, 'q');
    pid_t children[3];
    for (int c = 0; c < 3; ++c) {
        // Each child inherits the trace already open, so it writes no start lines of its own.
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            for (int i = 0; i < 300; ++i)
                RSM_TRACE("process %d line %d %s\n", c, i, payload.c_str());
            // Leaves without returning into the test runner and without flushing stdio buffers, so
            // a line still buffered would be missing from the count below.
            _exit(0);
        }
    }
    for (pid_t child : children)
        waitpid(child, nullptr, 0);

    std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \(\d+\) \[\d+\] )"
                     R"((process \d line \d+ q{2000}|Trace Begin|Set trace output to file .*|=+ Trace Start =+))");
    std::vector<std::string> lines = traceLines();
    // Three start lines from the parent and 300 from each child: 903.
    EXPECT_EQ(lines.size(), 3u + 3u * 300u);
    expectOnlyWholeLines(lines, shape);
}

} // namespace
