// Reading on several threads gives what reading one line after another
// gives: every call and unreadable line, in the same order, with the same
// numbers, over files of several pieces, an overlong line and a cut end.
#include "trace_batches.h"
#include "trace_files.h"
#include "trace_json.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace rsmhost::trace;

// Each call and each unreadable line as one text, in the order handed on.
std::vector<std::string> eventTexts(const std::vector<Batch>& batches)
{
    std::vector<std::string> texts;
    for (const Batch& batch : batches)
        for (const auto& event : batch.events) {
            std::string text;
            if (const Call* call = std::get_if<Call>(&event))
                appendCallJson(text, *call, std::to_string(call->file));
            else
                text = "unreadable " + std::to_string(std::get<Unreadable>(event).file) + ":" +
                       std::to_string(std::get<Unreadable>(event).line) + " " + std::get<Unreadable>(event).text;
            texts.push_back(text);
        }
    return texts;
}

std::vector<std::string> sequentialTexts(const std::vector<fs::path>& files, ReadTotals& totals)
{
    std::vector<Batch> batches(1);
    Grouper grouper([&](Call&& call) { batches[0].events.emplace_back(std::move(call)); });
    for (size_t i = 0; i < files.size(); ++i) {
        std::string error;
        EXPECT_TRUE(readTrace(
            files[i].string(), i, grouper, [&](const Unreadable& line) { batches[0].events.emplace_back(line); },
            totals, error))
            << error;
    }
    return eventTexts(batches);
}

class TraceReadOnThreads : public ::testing::Test {
  protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("batched-read-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Six threads' calls interleaved line by line, over several pieces:
    // sessions opened (one after a refusal and a retry), volumes mounted,
    // releases retried, routines nested; lines of other programs among them.
    fs::path bigTrace(const std::string& name, bool overlong, bool cutEnd)
    {
        std::ofstream out(dir_ / name, std::ios::binary);
        int ms = 0;
        for (int round = 0; out.tellp() < (5 << 20) + 4321; ++round) {
            for (unsigned thread = 1; thread <= 6; ++thread) {
                const std::string session = std::to_string(round * 8 + thread);
                const std::string lines[] = {
                    "Entering rsmMountMedia for session " + session + ", volume V" + session,
                    "Entering rsmGetIDsFromVolser for session " + session,
                    "Fn=EnumerateNtmsObject, listsize=" + std::to_string(round % 5) + ", rc=0",
                    "Fn=rsmGetIDsFromVolser, rc=" + std::to_string(round % 3 == 0 ? 187 : 0),
                    "Fn=MountNtmsMedia, rc=" + std::to_string(thread == 3 ? 5 : 0),
                    "OpenNtmsSession: rc 1722",
                    "Call OpenNtmsSession, retry: 1",
                    "OpenNtmsSession: session " + session,
                    "Call DeallocateNtmsMedia retry 1 times, rc = 170 0",
                    "mediaId GUID: {00000039-5253-000C-8052-534D53494D01}",
                    "Closing session " + session + " with RSM.",
                };
                for (const std::string& message : lines)
                    out << traceLine(ms++ % 3'000'000, thread * 1000 + round % 2, message);
            }
            if (round % 13 == 5) out << "a line of another program\n\n";
            if (overlong && round == 200) out << std::string((1u << 20) + 7, 'x') << "\n";
            // A piece's worth of long lines of another program, quickly
            // split, after about a piece's worth of calls: later pieces
            // come to be grouped first, and must wait their turn.
            if (round % 160 == 80)
                for (int junk = 0; junk < 2500; ++junk)
                    out << "junk " << std::string(1000, '-') << "\n";
        }
        if (cutEnd) out << traceLine(ms, 2, "Fn=CloseNtmsSession, rc=0").substr(0, 40);
        return dir_ / name;
    }

    fs::path dir_;
};

TEST_F(TraceReadOnThreads, AnyNumberOfThreadsGivesWhatOneLineAfterAnotherGives)
{
    const std::vector<fs::path> files = {bigTrace("first.txt", true, true), bigTrace("second.txt", false, false)};
    ReadTotals expectedTotals;
    const std::vector<std::string> expected = sequentialTexts(files, expectedTotals);
    ASSERT_GT(expected.size(), 10'000u);
    ASSERT_GT(expectedTotals.unreadable, 100u);

    std::vector<std::string> names;
    for (const fs::path& file : files)
        names.push_back(file.string());
    for (unsigned threads : {1u, 2u, 4u, 7u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::vector<Batch> taken;
        std::uint64_t lastBytes = 0;
        std::atomic<unsigned> shaped{0};
        BatchStages stages{[&](Batch& batch) {
                               // Some batches take longer to shape, so that
                               // later ones come to be taken first.
                               if (shaped++ % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
                               batch.text = std::to_string(batch.events.size());
                           },
                           [&](Batch& batch) {
                               // Shaped before it is taken, taken in the order read.
                               EXPECT_EQ(batch.text, std::to_string(batch.events.size()));
                               EXPECT_GE(batch.bytesRead, lastBytes);
                               lastBytes = batch.bytesRead;
                               taken.push_back(std::move(batch));
                           }};
        ReadTotals totals;
        EXPECT_TRUE(readInBatches(names, stages, totals, threads, [](const std::string& why) { FAIL() << why; }));
        EXPECT_EQ(eventTexts(taken), expected);
        EXPECT_EQ(totals.lines, expectedTotals.lines);
        EXPECT_EQ(totals.unreadable, expectedTotals.unreadable);
        EXPECT_EQ(totals.bytes, fs::file_size(files[0]) + fs::file_size(files[1]));
        EXPECT_FALSE(totals.cutLastLine); // of the last file
    }
}

TEST_F(TraceReadOnThreads, AFileThatCannotBeReadIsReportedAndTheOthersAreRead)
{
    const fs::path trace = dir_ / "small.txt";
    writeText(trace, traceLine(0, 1, "Closing session 5 with RSM.") + traceLine(1, 1, "Fn=CloseNtmsSession, rc=0"));
    const std::vector<std::string> files = {trace.string(), dir_.string(), (dir_ / "missing.txt").string(),
                                            trace.string()};
    for (unsigned threads : {1u, 3u}) {
        std::vector<std::string> failures;
        std::vector<Batch> taken;
        ReadTotals totals;
        EXPECT_FALSE(readInBatches(files, {[](Batch&) {}, [&](Batch& batch) { taken.push_back(std::move(batch)); }},
                                   totals, threads, [&](const std::string& why) { failures.push_back(why); }));
        EXPECT_EQ(failures,
                  (std::vector<std::string>{dir_.string() + ": Is a directory",
                                            (dir_ / "missing.txt").string() + ": No such file or directory"}));
        std::vector<size_t> callFiles;
        for (const Batch& batch : taken)
            for (const auto& event : batch.events)
                callFiles.push_back(std::get<Call>(event).file);
        EXPECT_EQ(callFiles, (std::vector<size_t>{0, 3}));
        EXPECT_EQ(totals.lines, 4u);
    }
}

} // namespace
