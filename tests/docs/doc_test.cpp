// The guides' plain-marked console blocks, run: the commands of one guide
// run in order in one fresh directory, with the built rsmhost first on
// PATH, so that a guide fails the build once it differs from what the
// tools print.
#include <gtest/gtest.h>

#include <rsmsim/client.h>

#include "guide_blocks.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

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

    std::vector<std::string> run(const std::string& command)
    {
        std::string setup = "PATH='" + std::string(RSMHOST_DIR) + "':\"$PATH\" TMPDIR='" + dir_.string() +
                            "' PAGER=cat; unset RSMSIM_WORLD; export PATH TMPDIR PAGER";
        return guide::run(dir_, setup, command).lines;
    }

    fs::path dir_;
};

TEST_P(DocTest, PrintsWhatTheGuideShows)
{
    const fs::path path = fs::path(DOCS_DIR) / GetParam();
    std::vector<guide::Command> commands = guide::markedCommands(path);
    ASSERT_FALSE(commands.empty()) << path << " marks no block";
    for (const auto& command : commands) {
        std::vector<std::string> got = run(command.text);
        EXPECT_TRUE(guide::matches(command.expected, got)) << guide::difference(GetParam(), command, got);
    }
}

INSTANTIATE_TEST_SUITE_P(Guides, DocTest, ::testing::Values(DOC_TESTED_GUIDES), [](const auto& test) {
    std::string name = fs::path(test.param).stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

} // namespace
