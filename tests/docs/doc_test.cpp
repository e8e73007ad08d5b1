// The guides' console blocks, run: every block that a guide marks with
// <!-- doctest --> holds commands ("$ " lines) and what each prints, and
// the commands of one guide run in order in one fresh directory, with the
// built rsmhost first on PATH, so that a guide fails the build once it
// differs from what the tools print.  A line "..." stands for any number
// of lines.
#include <gtest/gtest.h>

#include <rsmsim/client.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Command {
    int line = 0; // in the guide
    std::string text;
    std::vector<std::string> expected;
};

struct Guide {
    std::string name;
    std::vector<Command> commands;
};

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The commands of the marked blocks, in order.
std::vector<Command> markedCommands(const fs::path& guide)
{
    std::ifstream in(guide);
    std::vector<Command> commands;
    bool marked = false, inside = false;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!inside && line == "<!-- doctest -->") {
            marked = true;
            continue;
        }
        if (!inside && marked && line.rfind("```", 0) == 0) {
            inside = true;
            continue;
        }
        if (inside && line == "```") {
            inside = marked = false;
            continue;
        }
        if (!inside) {
            if (!line.empty()) marked = false;
            continue;
        }
        if (line.rfind("$ ", 0) == 0)
            commands.push_back(Command{number, line.substr(2), {}});
        else if (!commands.empty())
            commands.back().expected.push_back(line);
    }
    return commands;
}

// Whether the output matches the expected lines, "..." matching any run.
bool matches(const std::vector<std::string>& expected, size_t e, const std::vector<std::string>& got, size_t g)
{
    if (e == expected.size()) return g == got.size();
    if (expected[e] == "...") {
        for (size_t skip = g; skip <= got.size(); ++skip)
            if (matches(expected, e + 1, got, skip)) return true;
        return false;
    }
    return g < got.size() && expected[e] == got[g] && matches(expected, e + 1, got, g + 1);
}

std::string joinedLines(const std::vector<std::string>& text)
{
    std::string out;
    for (const auto& line : text)
        out += line + "\n";
    return out;
}

class DocTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "doctest-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // Every world that the guide made has its service ended.
        for (const auto& entry : fs::recursive_directory_iterator(dir_))
            if (entry.path().extension() == ".db") {
                std::string error;
                rsmsim::stopWorldService(entry.path().string(), error);
            }
        fs::remove_all(dir_);
    }

    // The command's standard output and standard error, as one.
    std::string run(const std::string& command)
    {
        std::string script = "cd '" + dir_.string() + "' && PATH='" + std::string(RSMHOST_DIR) + "':\"$PATH\" " +
                             "TMPDIR='" + dir_.string() + "' RSMSIM_WORLD= PAGER=cat; unset RSMSIM_WORLD; " +
                             "export PATH TMPDIR; (" + command + ") 2>&1";
        std::FILE* pipe = ::popen(script.c_str(), "r");
        std::string out;
        std::array<char, 4096> buffer;
        for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
            out.append(buffer.data(), n);
        ::pclose(pipe);
        return out;
    }

    fs::path dir_;
};

TEST_P(DocTest, PrintsWhatTheGuideShows)
{
    const fs::path guide = fs::path(DOCS_DIR) / GetParam();
    std::vector<Command> commands = markedCommands(guide);
    ASSERT_FALSE(commands.empty()) << guide << " marks no block";
    for (const auto& command : commands) {
        std::vector<std::string> got = lines(run(command.text));
        EXPECT_TRUE(matches(command.expected, 0, got, 0))
            << GetParam() << ":" << command.line << ": $ " << command.text << "\nthe guide shows:\n"
            << joinedLines(command.expected) << "it prints:\n"
            << joinedLines(got);
    }
}

INSTANTIATE_TEST_SUITE_P(Guides, DocTest, ::testing::Values(DOC_TESTED_GUIDES), [](const auto& test) {
    std::string name = fs::path(test.param).stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

} // namespace
