// The console blocks of the guides, as the tests run them.  A block that a
// guide marks with <!-- doctest --> (run by doc_tests, in a fresh
// directory) or <!-- doctest: NAME --> (run by the test that names it,
// through doc_check, where that test has made what the block needs) holds
// commands, "$ " lines, each followed by what it prints: its standard
// output and standard error as one.  A line "..." stands for any number of
// lines, and "$PWD" in what a command prints for the directory that it ran
// in, the one thing of its output that differs from run to run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace guide {

struct Command {
    int line = 0; // in the guide
    std::string text;
    std::vector<std::string> expected;
};

// The commands of the guide's blocks marked with `name` (empty: the plain
// <!-- doctest --> mark), in order.
std::vector<Command> markedCommands(const std::filesystem::path& guide, const std::string& name = "");

struct Output {
    std::vector<std::string> lines; // the directory written as $PWD
    int status = -1;                // the exit status; -1 when it did not exit
};

// The command run by the shell in `dir` after `setup` (shell lines that set
// its environment, or empty).
Output run(const std::filesystem::path& dir, const std::string& setup, const std::string& command);

// Whether the output is what the guide shows, "..." matching any run of
// lines.
bool matches(const std::vector<std::string>& expected, const std::vector<std::string>& got);

// What a test says when they differ.
std::string difference(const std::string& guide, const Command& command, const std::vector<std::string>& got);

} // namespace guide
