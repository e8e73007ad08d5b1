// Reading a trace file as a stream: a large buffer, one pass, the lines
// handed to a Grouper.  Memory stays bounded whatever the file's size: a
// line longer than the buffer is read in pieces and counted as unreadable.
#pragma once

#include "trace_calls.h"

#include <cstdint>
#include <functional>
#include <string>

namespace rsmhost::trace {

struct Unreadable {
    size_t file = 0;
    std::uint64_t line = 0;
    std::string text; // at most kShownBytes of it
    static constexpr size_t kShownBytes = 200;
};

struct ReadTotals {
    std::uint64_t lines = 0;
    std::uint64_t unreadable = 0;
    std::uint64_t bytes = 0;
    bool cutLastLine = false; // of the last file read
};

using UnreadableSink = std::function<void(const Unreadable&)>;

// Reads the file at path (the file'th of those read) into grouper, ending
// its open calls at the end.  False with error set when the file cannot be
// opened or read.
// With follow, the end of the file is not the end: follow is called there
// (it waits a little) and reading goes on while it answers true; the calls
// still open are ended once the file has been quiet for a second.
bool readTrace(const std::string& path, size_t file, Grouper& grouper, const UnreadableSink& unreadable,
               ReadTotals& totals, std::string& error, const std::function<bool()>& follow = nullptr);

} // namespace rsmhost::trace
