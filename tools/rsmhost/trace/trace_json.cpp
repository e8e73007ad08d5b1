/*
 * Writes a call as one JSON object, appended piece by piece to a string the caller owns. Numbers,
 * texts and times each have a helper that appends straight to that string, and the object writer
 * strings them together with the member names and commas. The only state kept between calls is the
 * date text last used, held separately for each thread, so several threads can write at once as
 * long as each has its own output string.
 */
#include "trace_json.h"

#include <charconv>

namespace rsmhost::trace {

namespace {

constexpr Millis kDay = 86'400'000;

// The 24 characters hold any 64-bit integer, which needs at most 20 with its sign. No terminator
// is written, so the end pointer gives the length.
template <typename Number> void appendNumber(std::string& out, Number value)
{
    char text[24];
    auto [end, ignored] = std::to_chars(text, text + sizeof text, value);
    out.append(text, end);
}

void appendBool(std::string& out, bool value) { out += value ? "true" : "false"; }

// One member's name with its comma: `,"name":`.
void key(std::string& out, std::string_view name, bool first = false)
{
    // The name goes in unescaped, so it must need no escaping. The first member of an object
    // passes first to leave out the comma.
    if (!first) out += ',';
    out += '"';
    out += name;
    out += "\":";
}

} // namespace

// Appends the bytes as a quoted JSON string. Each byte from 0x80 up is taken as the character with
// that number and written as two bytes of UTF-8, so the output is valid UTF-8 whatever bytes come
// in.
void appendJsonString(std::string& out, std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (size_t at = 0; at < bytes.size();) {
        // Runs of plain characters go in whole.
        size_t plain = at;
        while (plain < bytes.size()) {
            unsigned char b = static_cast<unsigned char>(bytes[plain]);
            if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
            ++plain;
        }
        out.append(bytes.data() + at, plain - at);
        if (plain == bytes.size()) break;
        // Steps past the special byte now, as the switch below writes its replacement.
        at = plain + 1;
        const char c = bytes[plain];
        unsigned char byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += kHex[byte >> 4];
                out += kHex[byte & 15];
            } else if (byte < 0x80) {
                out += c;
            } else {
                // The top two bits go into the first byte and the low six into the second: 0xE9
                // becomes 0xC3 0xA9.
                out += static_cast<char>(0xC0 | (byte >> 6));
                out += static_cast<char>(0x80 | (byte & 0x3F));
            }
        }
    }
    out += '"';
}

void appendTimeText(std::string& out, Millis time)
{
    // Steps of one call, and calls that follow each other, share their day.
    thread_local Millis cachedDay = 0;
    thread_local std::string cachedDate;
    // Rounds down for times before zero as well, since plain division would round towards zero.
    // For -1 the day is -1 and the rest 86,399,999, which gives 23:59:59.999.
    Millis day = time >= 0 ? time / kDay : (time - kDay + 1) / kDay;
    // The empty text marks the first use, because day 0 is a real day and could not.
    if (cachedDate.empty() || day != cachedDay) {
        cachedDate = timeText(day * kDay).substr(0, 11);
        cachedDay = day;
    }
    out += cachedDate;
    const int rest = static_cast<int>(time - day * kDay);
    // A rest of 45,296,789 gives 12:34:56.789.
    const int h = rest / 3'600'000, m = rest / 60'000 % 60, s = rest / 1000 % 60, ms = rest % 1000;
    const char clock[12] = {
        static_cast<char>('0' + h / 10),   static_cast<char>('0' + h % 10),       ':',
        static_cast<char>('0' + m / 10),   static_cast<char>('0' + m % 10),       ':',
        static_cast<char>('0' + s / 10),   static_cast<char>('0' + s % 10),       '.',
        static_cast<char>('0' + ms / 100), static_cast<char>('0' + ms / 10 % 10), static_cast<char>('0' + ms % 10)};
    out.append(clock, sizeof clock);
}

// Members that describe every call are always written, with null for an unknown session, volume or
// result. Those after the steps appear only when they have something to tell, so a reader must
// take their absence as none or false.
void appendCallJson(std::string& out, const Call& call, std::string_view file, std::string_view type)
{
    out += '{';
    key(out, "entry", true);
    appendJsonString(out, call.entry);
    key(out, "thread");
    appendNumber(out, call.thread);
    key(out, "start");
    out += '"';
    appendTimeText(out, call.start);
    out += '"';
    key(out, "end");
    out += '"';
    appendTimeText(out, call.end);
    out += '"';
    key(out, "durationMs");
    appendNumber(out, call.duration());
    key(out, "session");
    if (call.session)
        appendNumber(out, *call.session);
    else
        out += "null";
    key(out, "volume");
    if (call.volume)
        appendJsonString(out, *call.volume);
    else
        out += "null";
    key(out, "result");
    if (call.result)
        appendNumber(out, *call.result);
    else
        out += "null";
    key(out, "failed");
    appendBool(out, call.failed);
    key(out, "file");
    // Goes in as it stands, without quotes or escaping, so the caller must pass text that is
    // already valid JSON.
    out += file;
    key(out, "line");
    appendNumber(out, call.line);
    key(out, "lines");
    appendNumber(out, call.lines);
    key(out, "steps");
    out += '[';
    bool firstStep = true;
    for (const Step& step : call.steps) {
        if (!firstStep) out += ',';
        firstStep = false;
        out += "{\"op\":";
        appendJsonString(out, step.op);
        key(out, "rc");
        appendNumber(out, step.rc);
        key(out, "time");
        out += '"';
        appendTimeText(out, step.time);
        out += '"';
        if (step.kind == Step::Kind::Routine) {
            key(out, "routine");
            out += "true";
        }
        // A step without this member ran directly in the entry point.
        if (step.depth) {
            key(out, "depth");
            appendNumber(out, static_cast<unsigned>(step.depth));
        }
        // Attempts are kept from zero, with -1 for steps that have none, and shown from one: 0 is
        // written as 1.
        if (step.attempt >= 0) {
            key(out, "attempt");
            appendNumber(out, step.attempt + 1);
        }
        // Tests whether a count is there, not its value, so an enumeration that reported 0 still
        // shows it.
        if (step.count) {
            key(out, "count");
            appendNumber(out, *step.count);
        }
        if (step.session) {
            key(out, "session");
            appendNumber(out, *step.session);
        }
        key(out, "failed");
        appendBool(out, step.failed());
        out += '}';
    }
    out += ']';
    // Tells the reader that the steps above are not all the call made.
    if (call.stepsLeftOut) {
        key(out, "stepsLeftOut");
        appendNumber(out, call.stepsLeftOut);
    }
    if (!call.waits.empty()) {
        key(out, "waits");
        out += '[';
        for (size_t i = 0; i < call.waits.size(); ++i) {
            if (i) out += ',';
            out += "{\"kind\":";
            out += call.waits[i].kind == Wait::Kind::SessionOpen ? "\"sessionOpen\"" : "\"release\"";
            key(out, "ms");
            appendNumber(out, call.waits[i].ms);
            out += '}';
        }
        out += ']';
    }
    if (call.cut) {
        key(out, "cut");
        out += "true";
    }
    if (!type.empty()) {
        key(out, "type");
        appendJsonString(out, type);
    }
    out += '}';
}

} // namespace rsmhost::trace
