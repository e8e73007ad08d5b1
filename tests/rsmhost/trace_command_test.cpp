// `rsmhost trace` through the real binary, over the trace that the demo
// leaves: the document, the records, the filters, the summary, the picture
// and the refusals.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

struct Ran {
    int status = -1;
    std::string out;
};

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class TraceCommand : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "rsmhost-trace-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ASSERT_EQ(run({"demo"}).status, 0);
        for (const auto& entry : fs::directory_iterator(dir_))
            if (entry.path().filename().string().rfind("rsmhost-demo-", 0) == 0)
                trace_ = entry.path() / "rsmDllTrace.txt";
        ASSERT_TRUE(fs::exists(trace_));
    }
    void TearDown() override { fs::remove_all(dir_); }

    Ran run(const std::vector<std::string>& args)
    {
        fs::path out = dir_ / ".out";
        pid_t child = ::fork();
        if (child == 0) {
            if (::chdir(dir_.c_str()) != 0 || !std::freopen(out.c_str(), "w", stdout) ||
                !std::freopen("/dev/null", "w", stderr))
                std::_Exit(125);
            ::setenv("TMPDIR", dir_.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(RSMHOST_BINARY)};
            for (const auto& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(RSMHOST_BINARY, argv.data());
            std::_Exit(126);
        }
        int wait = 0;
        ::waitpid(child, &wait, 0);
        return {WIFEXITED(wait) ? WEXITSTATUS(wait) : 128, slurp(out)};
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

    fs::path dir_;
    fs::path trace_;
};

TEST_F(TraceCommand, DocumentHoldsEveryCallOfTheDemo)
{
    Json doc = document({});
    const std::string text = slurp(trace_);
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
    std::string svg = slurp(dir_ / "timeline.svg");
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
}

} // namespace
