// A trace file sent from the page, read by rsmhost's trace reader: its
// calls as JSON for the page's timeline.
#pragma once

#include <cstddef>
#include <string>

namespace rsmsim::web {

inline constexpr size_t kMostTraceBytes = 64u << 20;
inline constexpr size_t kMostTraceCalls = 50000;

struct TraceAnswer {
    int status = 200;
    std::string body; // JSON: the calls, or {"error": why}
};

// Reads the trace in text; the file is written to a private temporary file
// for the reader and gone when this returns.
TraceAnswer readUploadedTrace(const std::string& text);

} // namespace rsmsim::web
