// Reading a trace in a test: every call and every unreadable line.
#pragma once

#include "trace_reader.h"

#include <filesystem>
#include <string>
#include <vector>

struct ReadBack {
    std::vector<rsmhost::trace::Call> calls;
    std::vector<rsmhost::trace::Unreadable> unreadable;
    rsmhost::trace::ReadTotals totals;
};

ReadBack readBack(const std::filesystem::path& file);

// Writes text into a file as it stands (no newline added).
void writeText(const std::filesystem::path& file, const std::string& text);

// A trace line with the prefix the library writes: at ms milliseconds past
// 2026-03-04 05:06:00.000, on thread.
std::string traceLine(int ms, unsigned thread, const std::string& message);

// The calls' entry points, in order.
std::vector<std::string> entries(const std::vector<rsmhost::trace::Call>& calls);
