// Small written traces where the exact bytes or times matter: cut and
// unreadable lines, the summary's figures, the timeline picture.
#include "trace_files.h"
#include "trace_summary.h"
#include "trace_svg.h"
#include "xml_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using rsmhost::trace::Call;

// Starts with a space so that it can follow a label such as mediaPool or LMID directly.
const std::string kPoolGuid = " GUID: {00000039-5253-000C-8052-534D53494D01}";

// Gives each test a directory of its own, named after the test and the process, so that test runs
// side by side do not touch each other's files. It is removed with all its contents afterwards.
class WrittenTraces : public ::testing::Test {
  protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("trace-reader-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path file(const std::string& name) const { return dir_ / name; }
    fs::path dir_;
};

// A session opened and closed, on one thread.
std::string sessionTrace()
{
    // These seven lines group into two calls, rsmLibInitialize and rsmTerminate. Other tests rely
    // on both counts and on the closing line being the sixth, so a change here must be carried
    // over to them.
    return traceLine(0, 42, "Entering rsmLibInitialize, InstanceApplName:Server_Main") +
           traceLine(1, 42, "OpenNtmsSession: session 7") +
           traceLine(1, 42, "Creating the media pool Pools\\Main\\LIB1 from RSM for session 7") +
           traceLine(2, 42, "Fn=CreateNtmsMediaPool, rc=0") + traceLine(2, 42, "mediaPool" + kPoolGuid) +
           traceLine(5, 42, "Closing session 7 with RSM.") + traceLine(6, 42, "Fn=CloseNtmsSession, rc=0");
}

TEST_F(WrittenTraces, FileCutAnywhereIsReadUpToTheCut)
{
    const std::string whole = sessionTrace();
    // Both ends are included: cut 0 writes an empty file, and the last cut writes the whole trace.
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE("cut at byte " + std::to_string(cut));
        writeText(file("cut.txt"), whole.substr(0, cut));
        ReadBack back = readBack(file("cut.txt"));
        // True when the file ends inside a line; a cut directly after a newline leaves only whole
        // lines.
        const bool mid = cut > 0 && whole[cut - 1] != '\n';
        const size_t complete =
            static_cast<size_t>(std::count(whole.begin(), whole.begin() + static_cast<long>(cut), '\n'));
        EXPECT_EQ(back.totals.lines, complete + (mid ? 1 : 0));
        EXPECT_EQ(back.totals.cutLastLine, mid);
        // Only the cut line itself may be unreadable: cut inside its prefix.
        ASSERT_LE(back.unreadable.size(), 1u);
        if (!back.unreadable.empty()) {
            EXPECT_EQ(back.unreadable[0].line, complete + 1);
            // Searches backwards from the last byte kept. Without an earlier newline the cut line
            // is the first one and starts at byte 0.
            size_t newline = whole.rfind('\n', cut - 1);
            size_t lineStart = newline == std::string::npos ? 0 : newline + 1;
            EXPECT_EQ(back.unreadable[0].text, whole.substr(lineStart, cut - lineStart));
        }
        // The calls begun before the cut are all there, in order.
        std::vector<std::string> names = entries(back.calls);
        const std::string closing = "Closing session 7 with RSM.";
        // From the end of the closing message on, the reader has seen enough to report the second
        // call, even before its result line arrives.
        if (cut >= whole.find(closing) + closing.size()) {
            // Both names are expected whether or not the close has its result yet.
            EXPECT_EQ(names, (std::vector<std::string>{"rsmLibInitialize", "rsmTerminate"}));
            // The close's result only counts when its line is whole.
            EXPECT_EQ(back.calls[1].result.has_value(), cut >= whole.size() - 1);
            // A call is marked cut when the file ends inside a line that could still be read; an
            // unreadable rest is reported as a line instead.
            EXPECT_EQ(back.calls[1].cut, mid && back.unreadable.empty());
        } else if (cut > 0 && !back.unreadable.empty() && back.totals.lines == 1) {
            EXPECT_TRUE(names.empty());
        }
    }
}

TEST_F(WrittenTraces, UnreadableLinesAreCountedAndShownNotFatal)
{
    std::string text = sessionTrace();
    // Finds the closing line, the sixth, so the inserted lines become 6, 7 and 8 and stand between
    // the two calls.
    size_t close = text.find("2026-03-04 05:06:00.005");
    // One line has no prefix, one is empty, and one has a prefix whose parenthesis is never
    // closed.
    text.insert(close, "a line of another program\n\n2026-03-04 05:06:05.000 (12 [42] bad prefix\n");
    writeText(file("mixed.txt"), text);
    ReadBack back = readBack(file("mixed.txt"));
    EXPECT_EQ(back.totals.unreadable, 3u);
    ASSERT_EQ(back.unreadable.size(), 3u);
    EXPECT_EQ(back.unreadable[0].line, 6u);
    EXPECT_EQ(back.unreadable[0].text, "a line of another program");
    EXPECT_EQ(back.unreadable[1].text, "");
    EXPECT_EQ(back.unreadable[2].line, 8u);
    EXPECT_EQ(entries(back.calls), (std::vector<std::string>{"rsmLibInitialize", "rsmTerminate"}));
    // The close still finds its result after the bad lines.
    EXPECT_EQ(back.calls[1].result, 0);
}

TEST_F(WrittenTraces, LongFilesAndOverlongLinesCrossTheReadBuffer)
{
    // Well over the reader's buffer, with one line longer than the buffer
    // in the middle: that line counts once, everything around it reads.
    std::string chunk = sessionTrace();
    // Whole copies of the trace that fit into 3 MiB, rounded down.
    const size_t rounds = (3u << 20) / chunk.size();
    {
        // The inner block closes the stream, which writes out its last bytes before the file is
        // read.
        std::ofstream out(file("long.txt"), std::ios::binary);
        for (size_t i = 0; i < rounds; ++i) {
            out << chunk;
            // The long line goes between two copies, so it damages no call.
            if (i == rounds / 2) out << std::string((1u << 20) + 100, 'x') << "\n";
        }
    }
    ReadBack back = readBack(file("long.txt"));
    // Seven lines for each copy, plus the overlong one.
    EXPECT_EQ(back.totals.lines, rounds * 7 + 1);
    EXPECT_EQ(back.totals.unreadable, 1u);
    ASSERT_EQ(back.calls.size(), rounds * 2);
    for (const Call& call : back.calls)
        ASSERT_EQ(call.result, 0) << call.entry << " at line " << call.line;
}

// Four dismounts of 1, 2, 3 and 100 ms, the third refused for want of
// memory; a close that RSM refuses, on another thread.
TEST_F(WrittenTraces, SummaryFigures)
{
    std::string text;
    // With the lengths below, the calls run from 0 to 1, 10 to 12, 20 to 23 and 30 to 130 ms.
    const int starts[] = {0, 10, 20, 30};
    const int lengths[] = {1, 2, 3, 100};
    for (int i = 0; i < 4; ++i) {
        text += traceLine(starts[i], 1, "Dismounting the mounted volume for session 5");
        text += traceLine(starts[i], 1, "LMID" + kPoolGuid);
        text += traceLine(starts[i] + lengths[i], 1, std::string("Fn=DismountNtmsMedia, rc=") + (i == 2 ? "8" : "0"));
    }
    // These lines come last in the file although their time lies between the dismounts.
    text += traceLine(12, 2, "Closing session 5 with RSM.") + traceLine(12, 2, "Fn=CloseNtmsSession, rc=6");
    writeText(file("summary.txt"), text);

    ReadBack back = readBack(file("summary.txt"));
    rsmhost::trace::Summary summary;
    for (const Call& call : back.calls)
        summary.add(call);
    EXPECT_EQ(summary.calls(), 5u);
    // The dismount with rc 8 and the close with rc 6.
    EXPECT_EQ(summary.failed(), 2u);
    const auto& dismount = summary.entries().at("rsmDismount");
    EXPECT_EQ(dismount.calls, 4u);
    EXPECT_EQ(dismount.failed, 1u);
    // Of the sorted lengths 1, 2, 3 and 100, the median is the second value itself, not an average
    // of 2 and 3, and the 99th percentile is the last.
    EXPECT_EQ(dismount.durations.percentile(50), 2);
    EXPECT_EQ(dismount.durations.percentile(99), 100);
    EXPECT_EQ(dismount.durations.max(), 100);
    const auto& terminate = summary.entries().at("rsmTerminate");
    EXPECT_EQ(terminate.failed, 1u);
    // The close starts and ends at 12 ms, so its length is zero but it still counts as a call.
    EXPECT_EQ(terminate.durations.max(), 0);
    using Histogram = std::map<int, std::uint64_t>;
    // Results are grouped by the RSM function in the trace, not by the library's entry point, and
    // map each code to how often it came.
    EXPECT_EQ(summary.results().at("DismountNtmsMedia"), (Histogram{{0, 3}, {8, 1}}));
    EXPECT_EQ(summary.results().at("CloseNtmsSession"), (Histogram{{6, 1}}));
    EXPECT_EQ(summary.sessionOpens().calls, 0u);

    auto json = summary.json();
    EXPECT_EQ(json["entryPoints"]["rsmDismount"]["p99Ms"], 100);
    // JSON object keys are strings, so the result code 8 is looked up as text.
    EXPECT_EQ(json["rsmResults"]["DismountNtmsMedia"]["8"], 1);
}

// Three threads: two long calls (the second failed), a burst of fifty calls
// too short to draw, and one short call alone.
TEST_F(WrittenTraces, TimelinePictureIsWellFormedWithALanePerThreadAndMergedBars)
{
    std::string text;
    text += traceLine(0, 7, "Dismounting the mounted volume for session 5") +
            traceLine(400, 7, "Fn=DismountNtmsMedia, rc=0");
    text += traceLine(500, 7, "Dismounting the mounted volume for session 5") +
            traceLine(900, 7, "Fn=DismountNtmsMedia, rc=21");
    // Each call starts and ends in the same millisecond, one call per millisecond from 600 to 649.
    for (int i = 0; i < 50; ++i)
        text +=
            traceLine(600 + i, 8, "Closing session 5 with RSM.") + traceLine(600 + i, 8, "Fn=CloseNtmsSession, rc=0");
    text += traceLine(950, 9, "Closing session 6 with RSM.") + traceLine(950, 9, "Fn=CloseNtmsSession, rc=0");
    writeText(file("picture.txt"), text);

    ReadBack back = readBack(file("picture.txt"));
    // Two long calls, fifty in the burst and one alone.
    ASSERT_EQ(back.calls.size(), 53u);
    rsmhost::trace::TimelinePlan plan;
    for (const Call& call : back.calls)
        plan.add(call);
    rsmhost::trace::SvgTimeline timeline(plan);
    for (const Call& call : back.calls)
        timeline.add(call);
    std::string svg = timeline.finish();

    EXPECT_EQ(xmlProblem(svg), "");
    EXPECT_EQ(occurrences(svg, "<g class=\"lane\""), 3u);
    // Without a closing quote the text matches bars of every class: the two long ones, the merged
    // burst and the single short one.
    EXPECT_EQ(occurrences(svg, "<rect class=\"bar"), 4u);
    EXPECT_EQ(occurrences(svg, "<rect class=\"bar failed\""), 1u);
    EXPECT_EQ(occurrences(svg, "<rect class=\"bar merged ok\""), 1u);
    // The merged bar's title gives the number of calls and the span from the first start to the
    // last end.
    EXPECT_EQ(occurrences(svg, ">50 calls, 05:06:00.600 to 05:06:00.649<"), 1u);
    EXPECT_GE(occurrences(svg, "<line class=\"tick failed\""), 1u);
    EXPECT_GE(occurrences(svg, ">05:06:00.5<"), 1u); // the wall-time axis
}

TEST(TraceXmlCheck, FindsWhatIsNotWellFormed)
{
    EXPECT_EQ(xmlProblem("<a><b x=\"1\"/>t&amp;</a>"), "");
    // Each text breaks a different rule: crossed tags, an unquoted value, an entity XML does not
    // predefine, a second root, and a tag left open.
    for (const char* bad : {"<a><b></a></b>", "<a x=1></a>", "<a>&nbsp;</a>", "<a></a><b/>", "<a>"})
        EXPECT_NE(xmlProblem(bad), "") << bad;
}

} // namespace
