// A trace read whole for a test: the calls and the unreadable lines, in
// the order the reader hands them on.
#include "trace_files.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>

// The grouper hands finished calls to the first callback, and the reader hands bad lines to the
// second. A failed read marks the test failed but does not stop it, so the caller still gets
// whatever was collected.
ReadBack readBack(const std::filesystem::path& file)
{
    ReadBack back;
    rsmhost::trace::Grouper grouper([&](rsmhost::trace::Call&& call) { back.calls.push_back(std::move(call)); });
    std::string error;
    EXPECT_TRUE(rsmhost::trace::readTrace(
        file.string(), 0, grouper, [&](const rsmhost::trace::Unreadable& line) { back.unreadable.push_back(line); },
        back.totals, error))
        << error;
    return back;
}

void writeText(const std::filesystem::path& file, const std::string& text)
{
    // Binary mode keeps every newline a single byte, which the tests that cut at byte offsets rely
    // on.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string traceLine(int ms, unsigned thread, const std::string& message)
{
    char prefix[64];
    // Whole minutes carry over: 61250 ms gives 05:07:01.250.
    std::snprintf(prefix, sizeof prefix, "2026-03-04 05:%02d:%02d.%03d (10) [%u] ", 6 + ms / 60000, ms / 1000 % 60,
                  ms % 1000, thread);
    return prefix + message + "\n";
}

std::vector<std::string> entries(const std::vector<rsmhost::trace::Call>& calls)
{
    std::vector<std::string> names;
    for (const auto& call : calls)
        names.push_back(call.entry);
    return names;
}
