// `rsmhost trace` through the real binary, over the trace that the demo
// leaves: the document, the records, the filters, the summary, the picture
// and the refusals.
#include "rsmhost_fixture.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace rsmhost_test;

class TraceCommand : public Rsmhost {
  protected:
    void SetUp() override
    {
        Rsmhost::SetUp();
        ASSERT_EQ(run({"demo"}).status, 0);
        for (const auto& entry : fs::directory_iterator(dir_))
            if (entry.path().filename().string().rfind("rsmhost-demo-", 0) == 0)
                trace_ = entry.path() / "rsmDllTrace.txt";
        ASSERT_TRUE(fs::exists(trace_));
    }

    Json document(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"trace", trace_.string()});
        args.push_back("--json");
        Ran ran = run(args);
        EXPECT_EQ(ran.status, 0) << ran.out;
        Json doc = Json::parse(ran.out, nullptr, false);
        EXPECT_FALSE(doc.is_discarded()) << ran.out;
        return doc;
    }

    fs::path trace_;
};

TEST_F(TraceCommand, DocumentHoldsEveryCallOfTheDemo)
{
    Json doc = document({});
    const std::string text = readFile(trace_);
    EXPECT_EQ(doc["lines"], std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(doc["unreadableLines"], 0);
    ASSERT_EQ(doc["calls"].size(), 21u);
    EXPECT_EQ(doc["calls"][0]["entry"], "rsmTraceSet");
    EXPECT_EQ(doc["calls"][20]["entry"], "rsmTerminate");
    for (const auto& call : doc["calls"])
        EXPECT_EQ(call["failed"], call["entry"] == "rsmLibInitialize" && call["result"] == 147);
}

TEST_F(TraceCommand, FiltersAndRecords)
{
    Json one = document({"--entry", "RSMDELETE"});
    ASSERT_EQ(one["calls"].size(), 2u);
    const std::string thread = std::to_string(one["calls"][0]["thread"].get<unsigned>());
    EXPECT_EQ(document({"--thread", thread})["calls"].size(), 21u);
    EXPECT_EQ(document({"--thread", "1"})["calls"].size(), 0u);
    EXPECT_EQ(document({"--since", "2999-01-01"})["calls"].size(), 0u);
    EXPECT_EQ(document({"--until", "2000-01-01 00:00"})["calls"].size(), 0u);

    Ran records = run({"trace", trace_.string(), "--json-lines", "--failed"});
    ASSERT_EQ(records.status, 0);
    std::istringstream lines(records.out);
    std::vector<Json> parsed;
    for (std::string line; std::getline(lines, line);)
        parsed.push_back(Json::parse(line));
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0]["type"], "call");
    EXPECT_EQ(parsed[0]["result"], 147);
    EXPECT_EQ(parsed[1]["type"], "end");
    EXPECT_EQ(parsed[1]["failedShown"], 1);
}

TEST_F(TraceCommand, SummaryAndPicture)
{
    Json doc = document({"--summary", "--svg", "timeline.svg"});
    EXPECT_FALSE(doc.contains("calls"));
    EXPECT_EQ(doc["summary"]["entryPoints"]["rsmLibInitialize"]["calls"], 2);
    EXPECT_EQ(doc["summary"]["entryPoints"]["rsmLibInitialize"]["failed"], 1);
    EXPECT_EQ(doc["summary"]["rsmResults"]["CreateNtmsMediaPool"]["4312"], 1);
    std::string svg = readFile(dir_ / "timeline.svg");
    EXPECT_NE(svg.find("<g class=\"lane\""), std::string::npos);
    EXPECT_EQ(svg.find("<g class=\"lane\"", svg.find("<g class=\"lane\"") + 1), std::string::npos); // one thread
    EXPECT_NE(svg.find("<rect class=\"bar"), std::string::npos);
}

TEST_F(TraceCommand, Refusals)
{
    EXPECT_EQ(run({"trace"}).status, 2);
    EXPECT_EQ(run({"trace", trace_.string(), "--since", "yesterday"}).status, 2);
    EXPECT_EQ(run({"trace", trace_.string(), "--thread", "x"}).status, 2);
    EXPECT_EQ(run({"trace", (dir_ / "missing.txt").string()}).status, 5);
    EXPECT_EQ(run({"trace", trace_.string(), "--svg", (dir_ / "no" / "such" / "dir.svg").string()}).status, 4);
    for (const char* threads : {"0", "65", "x"})
        EXPECT_EQ(run({"trace", trace_.string(), "--threads", threads}).status, 2) << threads;
}

// A trace of several read pieces, the demo's again and again with a line
// of another program after each: every output is the same whatever the
// number of threads, and shows each unreadable line where it stands.
TEST_F(TraceCommand, EveryOutputIsTheSameWithAnyNumberOfThreads)
{
    const std::string demo = readFile(trace_);
    const fs::path big = dir_ / "big.txt";
    size_t rounds = 0;
    {
        std::ofstream out(big, std::ios::binary);
        for (; static_cast<size_t>(out.tellp()) < (5u << 19); ++rounds)
            out << demo << "junk " << rounds << "\n";
    }
    for (const std::vector<std::string>& format :
         {std::vector<std::string>{}, {"--json"}, {"--json-lines"}, {"--summary"}}) {
        std::vector<std::string> args = {"trace", big.string(), "--threads", "1"};
        args.insert(args.end(), format.begin(), format.end());
        const Ran one = run(args);
        ASSERT_EQ(one.status, 0) << one.err;
        args[3] = "4";
        EXPECT_EQ(run(args).out, one.out) << (format.empty() ? "listing" : format[0]);
    }

    const std::string listing = run({"trace", big.string()}).out;
    size_t at = 0;
    for (size_t i = 0; i < rounds; ++i) {
        at = listing.find(": unreadable: junk " + std::to_string(i) + "\n", at);
        ASSERT_NE(at, std::string::npos) << "junk " << i;
    }
    Json doc = Json::parse(run({"trace", big.string(), "--json"}).out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded());
    EXPECT_EQ(doc["calls"].size(), 21 * rounds);
    EXPECT_EQ(doc["unreadableLines"], rounds);
    ASSERT_EQ(doc["unreadable"].size(), 100u);
    EXPECT_EQ(doc["unreadable"][99]["text"], "junk 99");
    std::istringstream records(run({"trace", big.string(), "--json-lines"}).out);
    size_t calls = 0, junk = 0;
    for (std::string line; std::getline(records, line);) {
        Json record = Json::parse(line);
        if (record["type"] == "unreadable") {
            EXPECT_EQ(record["text"], "junk " + std::to_string(junk++));
        }
        calls += record["type"] == "call";
    }
    EXPECT_EQ(calls, 21 * rounds);
    EXPECT_EQ(junk, rounds);
}

} // namespace

// The text listing reads top down: a routine's line above the calls it
// made (the trace writes it when the routine returns), each call under the
// routine that made it, and every result with its name.
TEST_F(TraceCommand, ListingNamesResultsAndNestsTopDown)
{
    Ran ran = run({"trace", trace_.string(), "--entry", "rsmGetSpecificVolser"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string& text = ran.out;
    size_t routine = text.find("rsmAllocateFromVRXImport   -> 0 success");
    size_t inside = text.find("AllocateNtmsMedia          rc 0 (success)");
    ASSERT_NE(routine, std::string::npos) << text;
    ASSERT_NE(inside, std::string::npos) << text;
    EXPECT_LT(routine, inside);
    // The lookup's one step stays under the lookup, not under the routine
    // of the same depth that came after it.
    EXPECT_NE(text.find("  ! rsmGetIDsFromVolser        -> 187 volume not found\n"
                        "      EnumerateNtmsObject        rc 0 (success), count 0\n"
                        "    rsmAllocateFromVRXImport   -> 0 success\n"
                        "      GetNtmsObjectInformation   rc 0 (success)\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(document({})["command"], "trace");
}

// --follow shows the calls of lines written after it started, as tail -f
// does; it ends only when it is stopped.
TEST_F(TraceCommand, FollowShowsCallsAsTheFileGrows)
{
    Json all = document({});
    ASSERT_EQ(all["calls"].size(), 21u);
    std::vector<std::string> lines;
    {
        std::istringstream in(readFile(trace_));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line + "\n");
    }
    // The file begins with the first ten calls; the rest comes later.
    const size_t cut = all["calls"][10]["line"].get<size_t>() - 1;
    std::string first, rest;
    for (size_t i = 0; i < lines.size(); ++i)
        (i < cut ? first : rest) += lines[i];
    const fs::path growing = dir_ / "growing.txt";
    writeFile(growing, first);
    std::string command = "cd '" + dir_.string() + "' && timeout 5 '" + RSMHOST_BINARY +
                          "' trace --follow growing.txt > followed.txt 2>&1 &";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::ofstream(growing, std::ios::app | std::ios::binary) << rest;
    // Quiet for a second, the last calls are shown too; then timeout stops it.
    auto callsShown = [&] {
        const std::string text = readFile(dir_ / "followed.txt");
        size_t shown = 0;
        for (size_t at = 0; (at = text.find("] rsm", at)) != std::string::npos; ++at)
            ++shown;
        return shown;
    };
    for (int i = 0; i < 40 && callsShown() < 21; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string followed = readFile(dir_ / "followed.txt");
    size_t shown = callsShown();
    EXPECT_EQ(shown, 21u) << followed;
    EXPECT_EQ(run({"trace", "--follow", trace_.string(), trace_.string()}).status, 2);
    EXPECT_EQ(run({"trace", "--follow", "--summary", trace_.string()}).status, 2);
    std::this_thread::sleep_for(std::chrono::seconds(4)); // the follower's timeout, before the directory goes
}
