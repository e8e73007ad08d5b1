// One line of the library's trace file, as it writes it:
//   "YYYY-MM-DD HH:MM:SS.mmm (LINE) [TID] message"
// The reader keeps times as milliseconds on a day count, which orders and
// subtracts like the local time the library wrote.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rsmhost::trace {

using Millis = std::int64_t;

struct Line {
    Millis time = 0;
    unsigned sourceLine = 0;
    std::uint32_t thread = 0;
    std::string_view message; // without the newline
};

// Splits a line (without its newline); nothing when the prefix does not
// follow the format.
std::optional<Line> parseLine(std::string_view text);

// "2026-03-04 05:06:07.089", or a shorter head of it: "2026-03-04",
// "2026-03-04 05:06", "2026-03-04 05:06:07" (a 'T' may stand for the space).
std::optional<Millis> parseTime(std::string_view text);

// The timestamp text of a time, as the library writes it.
std::string timeText(Millis time);
// "05:06:07.089": the time of day alone.
std::string clockText(Millis time);

} // namespace rsmhost::trace
