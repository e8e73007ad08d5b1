// The starting world: a process that sets no world through the control API
// takes, at its first RSM operation, the world of the file RSMSIM_WORLD
// names; a file it cannot use leaves it with an empty world and a report on
// stderr.  Every case runs in a process of its own, so each one sees its
// own first operation.
#include <gtest/gtest.h>

#include <rsmsim/control.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using Json = nlohmann::ordered_json;

std::string fixtureText()
{
    std::ifstream in(RSMSIM_WORLD_FIXTURE, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A world file of the process's own, removed when the case ends.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::string& text)
        : path_(::testing::TempDir() + "startup-world-" + std::to_string(::getpid()) + ".json")
    {
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~TemporaryFile() { std::remove(path_.c_str()); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The first RSM operation of the process; the stderr it left.
std::string firstOperation()
{
    ::testing::internal::CaptureStderr();
    HANDLE session = OpenNtmsSessionA(nullptr, "startup", 0);
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(session, INVALID_HANDLE_VALUE);
    return report;
}

bool holdsDefaultWorld() { return rsmsim::findPool("Free\\LTO").has_value(); }
bool isEmpty() { return !rsmsim::findPool("Free").has_value(); }

struct Case {
    const char* name;
    std::string (*text)(); // the file's text; null: no such file
    const char* report;    // what stderr says after the path; null: nothing
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::string worldFile() { return fixtureText(); }
std::string bareWorld() { return Json::parse(fixtureText())["world"].dump(2); }
std::string notJson() { return "{\"format\": "; }
std::string otherDocument() { return "{\"format\": \"something else\", \"world\": {}}"; }
std::string brokenWorld()
{
    Json doc = Json::parse(fixtureText());
    doc["world"]["nextId"] = "many";
    return doc.dump();
}

class StartupWorld : public ::testing::TestWithParam<Case> {};

TEST_P(StartupWorld, TakesTheFileOrStartsEmptyWithAReport)
{
    const Case& c = GetParam();
    std::optional<TemporaryFile> file;
    if (c.text) file.emplace(c.text());
    std::string path = file ? file->path() : ::testing::TempDir() + "no-such-world.json";
    ::setenv("RSMSIM_WORLD", path.c_str(), 1);
    std::string report = firstOperation();
    if (!c.report) {
        EXPECT_EQ(report, "");
        EXPECT_TRUE(holdsDefaultWorld());
    } else {
        EXPECT_EQ(report.rfind("rsmsim: RSMSIM_WORLD=" + path + ": " + c.report, 0), 0u) << report;
        EXPECT_NE(report.find("; starting with an empty world\n"), std::string::npos) << report;
        EXPECT_TRUE(isEmpty());
    }
    // Read once: a later operation keeps the world the first one made.
    ::setenv("RSMSIM_WORLD", "/nonexistent.json", 1);
    ::testing::internal::CaptureStderr();
    OpenNtmsSessionA(nullptr, "startup", 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Files, StartupWorld,
                         ::testing::Values(Case{"WorldFile", worldFile, nullptr}, Case{"BareWorld", bareWorld, nullptr},
                                           Case{"Missing", nullptr, "No such file or directory"},
                                           Case{"NotJson", notJson, "not JSON"},
                                           Case{"OtherDocument", otherDocument, "neither a world file"},
                                           Case{"BrokenWorld", brokenWorld, "world.nextId"}),
                         [](const auto& param) { return std::string(param.param.name); });

// Without the variable the world is empty, and the process is told so.
TEST(StartupWorld, StartsEmptyWithoutTheVariableAndSaysSo)
{
    ::unsetenv("RSMSIM_WORLD");
    std::string report = firstOperation();
    EXPECT_EQ(report.rfind("rsmsim: RSMSIM_WORLD is not set: this process works on an empty world", 0), 0u) << report;
    EXPECT_TRUE(isEmpty());
}

TEST(StartupWorld, IsNotReadOnceTheControlApiSetTheWorld)
{
    TemporaryFile file(fixtureText());
    ::setenv("RSMSIM_WORLD", file.path().c_str(), 1);
    rsmsim::reset();
    EXPECT_EQ(firstOperation(), "");
    EXPECT_FALSE(holdsDefaultWorld());
    EXPECT_TRUE(rsmsim::findPool("Free").has_value());
}

} // namespace
