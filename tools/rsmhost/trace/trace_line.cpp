// Parsing one trace line: its time, source line, thread id and message.
#include "trace_line.h"

#include <cstdio>

namespace rsmhost::trace {

namespace {

// Milliseconds in a day. Each day has the same length here, with no leap seconds or clock changes.
constexpr Millis kDay = 86'400'000;

// Reads exactly count digits starting at at. It writes value only on success, and the callers ask
// for at most four digits, so the int cannot overflow.
bool digits(std::string_view text, size_t at, size_t count, int& value)
{
    if (at + count > text.size()) return false;
    int v = 0;
    for (size_t i = at; i < at + count; ++i) {
        // A character below '0' wraps to a huge unsigned number, so the one comparison with 9
        // rejects both sides of the digit range.
        unsigned d = static_cast<unsigned char>(text[i]) - '0';
        if (d > 9) return false;
        v = v * 10 + static_cast<int>(d);
    }
    value = v;
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
Millis daysFromCivil(int y, int m, int d)
{
    // The year is counted from March, which puts the leap day at its end; January and February
    // belong to the year before. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe
    // 135080; 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is shifted first to round down. January
    // of year 0 has y = -1, which gives era -1 and yoe 399.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<Millis>(era) * 146097 + doe - 719468;
}

// The inverse of daysFromCivil. For day 0, z becomes 719468, era 4, doe 135080, yoe 369, doy 306
// and mp 10, which gives back 1 January; the month being at most 2 then raises the year from 1969
// to 1970.
void civilFromDays(Millis z, int& y, int& m, int& d)
{
    z += 719468;
    const Millis era = (z >= 0 ? z : z - 146096) / 146097;
    const int doe = static_cast<int>(z - era * 146097);
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yoe + era * 400) + (m <= 2);
}

// The fixed-width timestamp at the start of text, in its full length (23).
bool timestamp(std::string_view text, Millis& time)
{
    int y, mo, d, h, mi, s, ms;
    // The length test must come first, because the fixed positions after it are read without a
    // check of their own.
    if (text.size() < 23 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':' ||
        text[19] != '.')
        return false;
    if (!digits(text, 0, 4, y) || !digits(text, 5, 2, mo) || !digits(text, 8, 2, d) || !digits(text, 11, 2, h) ||
        !digits(text, 14, 2, mi) || !digits(text, 17, 2, s) || !digits(text, 20, 3, ms))
        return false;
    // Second 60 is let through for a leap second; the sum below carries it into the next minute.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return false;
    // The lines of a file share their date, mostly: its day count is kept.
    thread_local int lastDate = -1;
    // Each thread has its own pair, so parsing on several threads needs no lock. The start value
    // -1 matches no date, as the smallest key that gets here is 101.
    thread_local Millis lastDays = 0;
    // The date as one number to compare: 2026-03-04 becomes 20260304.
    const int date = (y * 100 + mo) * 100 + d;
    if (date != lastDate) {
        lastDays = daysFromCivil(y, mo, d);
        lastDate = date;
    }
    // 05:06:07.089 is 18367 seconds into its day and so adds 18367089 to the day's milliseconds.
    time = lastDays * kDay + ((h * 60 + mi) * 60 + s) * Millis{1000} + ms;
    return true;
}

// A decimal number of at most 10 digits from at up to the byte end.
bool number(std::string_view text, size_t& at, char end, std::uint64_t& value)
{
    size_t start = at;
    std::uint64_t v = 0;
    // The loop may take an eleventh digit, so that a number that is too long is seen as such and
    // refused below. Ten digits can still exceed 32 bits, which is why parseLine tests the range
    // itself.
    while (at < text.size() && at - start < 11) {
        unsigned d = static_cast<unsigned char>(text[at]) - '0';
        if (d > 9) break;
        v = v * 10 + d;
        ++at;
    }
    if (at == start || at - start > 10 || at >= text.size() || text[at] != end) return false;
    // Steps over the end character, so the caller goes on right behind it.
    ++at;
    value = v;
    return true;
}

} // namespace

std::optional<Line> parseLine(std::string_view text)
{
    Line line;
    if (!timestamp(text, line.time)) return std::nullopt;
    if (text.size() < 26 || text[23] != ' ' || text[24] != '(') return std::nullopt;
    size_t at = 25;
    std::uint64_t source = 0, thread = 0;
    if (!number(text, at, ')', source) || source > 0xFFFFFFFFu) return std::nullopt;
    if (at + 2 > text.size() || text[at] != ' ' || text[at + 1] != '[') return std::nullopt;
    at += 2;
    if (!number(text, at, ']', thread) || thread > 0xFFFFFFFFu) return std::nullopt;
    // The message follows one space; a cut line may end right after "]".
    if (at < text.size()) {
        if (text[at] != ' ') return std::nullopt;
        ++at;
    }
    line.sourceLine = static_cast<unsigned>(source);
    line.thread = static_cast<std::uint32_t>(thread);
    // The message is a view into text, so the caller's buffer has to outlive the Line.
    line.message = text.substr(at);
    if (!line.message.empty() && line.message.back() == '\r') line.message.remove_suffix(1);
    return line;
}

std::optional<Millis> parseTime(std::string_view text)
{
    static constexpr std::string_view kFill = "0000-01-01 00:00:00.000";
    if (text.size() < 10 || text.size() > kFill.size()) return std::nullopt;
    std::string full(text);
    if (full.size() > 10 && full[10] == 'T') full[10] = ' ';
    // Only whole fields may be left out.
    static constexpr size_t kCuts[] = {10, 16, 19, 23};
    bool whole = false;
    for (size_t cut : kCuts)
        whole = whole || full.size() == cut;
    if (!whole) return std::nullopt;
    // The missing tail comes from the same position of the pattern: "2026-03-04 05:06" has 16
    // characters and gets ":00.000".
    full += kFill.substr(full.size());
    Millis time = 0;
    if (!timestamp(full, time)) return std::nullopt;
    return time;
}

std::string timeText(Millis time)
{
    // Rounds down for times before 1970, so that rest stays between 0 and kDay - 1. For -1, days
    // is -1 and rest 86399999, which prints as 1969-12-31 23:59:59.999.
    Millis days = time >= 0 ? time / kDay : (time - kDay + 1) / kDay;
    Millis rest = time - days * kDay;
    int y, m, d;
    civilFromDays(days, y, m, d);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, m, d, static_cast<int>(rest / 3'600'000),
                  static_cast<int>(rest / 60'000 % 60), static_cast<int>(rest / 1000 % 60),
                  static_cast<int>(rest % 1000));
    return text;
}

std::string clockText(Millis time) { return timeText(time).substr(11); }

} // namespace rsmhost::trace
