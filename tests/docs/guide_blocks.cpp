/*
 * Reads the marked console blocks out of a guide, runs their commands through the shell and
 * compares the output line by line. markedCommands turns a block into Command records; a caller
 * passes a record's text to run, hands the resulting lines and the record's expected lines to
 * matches, and calls difference for the report when they disagree. run writes $PWD in place of the
 * directory's real path before it splits the output, so that both sides can be compared as plain
 * strings.
 */
#include "guide_blocks.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/wait.h>

namespace guide {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::string joinedLines(const std::vector<std::string>& text)
{
    std::string out;
    for (const auto& line : text)
        out += line + "\n";
    return out;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // An empty from is found at any position, so the loop would go on inserting to without end.
    if (from.empty()) return;
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

// Walks both lists together and backtracks at "...", trying to skip no line first, then one more
// at a time. With a, ..., b expected and a, x, b printed, skipping nothing compares b with x and
// fails; skipping x matches.
bool matchesFrom(const std::vector<std::string>& expected, size_t e, const std::vector<std::string>& got, size_t g)
{
    if (e == expected.size()) return g == got.size();
    if (expected[e] == "...") {
        for (size_t skip = g; skip <= got.size(); ++skip)
            if (matchesFrom(expected, e + 1, got, skip)) return true;
        return false;
    }
    return g < got.size() && expected[e] == got[g] && matchesFrom(expected, e + 1, got, g + 1);
}

} // namespace

std::vector<Command> markedCommands(const fs::path& guide, const std::string& name)
{
    const std::string mark = name.empty() ? "<!-- doctest -->" : "<!-- doctest: " + name + " -->";
    std::ifstream in(guide);
    std::vector<Command> commands;
    bool marked = false, inside = false;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!inside && line == mark) {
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
            // Blank lines may stand between the mark and its fence; other text cancels the mark.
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

Output run(const fs::path& dir, const std::string& setup, const std::string& command)
{
    // The directory as the shell's $PWD names it once it is there.
    const std::string where = fs::canonical(dir).string();
    // The parentheses put the redirection on the whole command, so every part of a pipeline or
    // list has its standard error captured. A failed cd ends the script before the command runs.
    std::string script = "cd '" + where + "' || exit 127\n" + setup + "\n(" + command + ") 2>&1";
    std::FILE* pipe = ::popen(script.c_str(), "r");
    if (!pipe) return Output{{"popen failed"}, -1};
    std::string text;
    std::array<char, 4096> buffer;
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        text.append(buffer.data(), n);
    int status = ::pclose(pipe);
    replaceAll(text, where, "$PWD");
    return Output{lines(text), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

bool matches(const std::vector<std::string>& expected, const std::vector<std::string>& got)
{
    return matchesFrom(expected, 0, got, 0);
}

std::string difference(const std::string& guide, const Command& command, const std::vector<std::string>& got)
{
    return guide + ":" + std::to_string(command.line) + ": $ " + command.text + "\nthe guide shows:\n" +
           joinedLines(command.expected) + "it prints:\n" + joinedLines(got);
}

} // namespace guide
