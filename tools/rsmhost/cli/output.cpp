// Call lines, result values and the JSON document.
//
//   codeMeaning, resultName     what a library code and an RSM result mean
//   freshStatus ... framing     the status record, and which calls frame a command
//   Output                      a call's line, values, hints, the trace, the document
//   complain                    errors, to the Output that reports
#include "cli/output.h"

#include "world/text.h"

#include <rsmsim/control.h>

#include <cstdio>
#include <cstring>
#include <numeric>

namespace rsmhost {

using Json = nlohmann::ordered_json;

// The meaning depends on the call as well as the code. rsmTerminate and rsmTraceSet are settled
// before the switch: the code of the first is read as an RSM result, and that of the second is not
// looked at. The rest share the library's codes.
std::string codeMeaning(const std::string& entry, int code)
{
    if (entry == "rsmTerminate")
        return code == 0 ? "session closed" : "RSM answered " + namedResult(static_cast<DWORD>(code));
    if (entry == "rsmTraceSet") return "trace switched on";
    switch (code) {
    case RSM_SUCCESS:
        return "success";
    case RSM_TIMEOUT:
        return "timed out";
    case RSM_MEDIA_UNAVAILABLE:
        return "media not available";
    case RSM_ACCESS_FAILED:
        return "an RSM read or write failed";
    case RSM_OUT_OF_MEMORY:
        return "out of memory";
    case RSM_MOUNT_FAILED:
        // Some codes are used by more than one call, so the mount and allocation wordings are kept
        // for the calls they fit, and others get the text about pools.
        return entry == "rsmMountMedia" ? "mount failed" : "pools cannot be listed or read";
    case RSM_ALLOCATE_FAILED:
        return entry == "rsmAllocateFromScratch" ? "allocation failed" : "request pool cannot be read";
    case RSM_NO_SESSION:
        return "no RSM session";
    case RSM_NO_MEMORY:
        return "no memory for a list";
    case RSM_FAILED:
        return "failed or refused";
    case RSM_OBJECT_MISSING:
        return "object missing";
    case RSM_VOLUME_BUSY:
        return "volume stayed busy";
    case RSM_POOL_EXISTS:
        return "pool answered 183";
    case RSM_VOLUME_NOT_FOUND:
        return "volume not found";
    default:
        return "unknown code";
    }
}

// The rsmsim:: qualifier is needed: without it the function would call itself.
std::string resultName(DWORD result) { return rsmsim::resultName(result); }

// The number comes first and the name follows in brackets if there is one; a result without a name
// stays a bare number, such as "4304".
std::string namedResult(DWORD result)
{
    std::string name = resultName(result);
    return std::to_string(result) + (name.empty() ? "" : " (" + name + ")");
}

// Clears the record with memset, padding included, because untouched() compares its raw bytes.
RsmStatus freshStatus()
{
    RsmStatus status;
    std::memset(&status, 0, sizeof status);
    return status;
}

namespace {

// Works just for a record that came from freshStatus() before the call. A call that wrote nothing
// but zeros cannot be told from one that wrote nothing.
bool untouched(const RsmStatus& status)
{
    RsmStatus zero = freshStatus();
    return std::memcmp(&status, &zero, sizeof status) == 0;
}

std::string funcNameOf(const RsmStatus& status)
{
    // The length is bounded by the array, so a name that fills funcName without a closing zero is
    // not read past its end.
    return std::string(status.funcName, strnlen(status.funcName, sizeof status.funcName));
}

} // namespace

namespace {

Output* reporting = nullptr; // the Output that complain() reports to

// The calls around a command's own: they open and close the library and
// its session.
bool framing(const std::string& command, const std::string& entry)
{
    // For the command "open" this call is the very thing the user asked for, so it must not be
    // hidden under quiet.
    if (command == "open" && entry == "rsmLibInitialize") return false;
    return entry == "rsmSysInitialize" || entry == "rsmTraceSet" || entry == "rsmLibInitialize" ||
           entry == "rsmTerminate";
}

} // namespace

// Before the first call lastCallShown_ stands at !quiet, so values reported without any call are
// shown in the normal mode and dropped in the quiet one.
Output::Output(std::string command, bool json, bool quiet)
    : command_(std::move(command)), json_(json), quiet_(quiet), lastCallShown_(!quiet)
{
    // The document keeps its keys in the order they are added, so these three come first, and
    // calls and result are there even if they stay empty.
    doc_["command"] = command_;
    doc_["calls"] = Json::array();
    doc_["result"] = Json::object();
    // Waits from before this Output are counted as seen, so they are not charged to its first
    // call.
    sleepsSeen_ = rsmsim::sleeps().size();
    reporting = this;
}

Output::~Output()
{
    // The newest Output takes over the reporting. One that has been replaced leaves the pointer
    // alone, while the current one clears it, so complain() does not reach a dead object.
    if (reporting == this) reporting = nullptr;
}

// Returns the waiting time since the last query and moves the mark on. With sleeps 100, 200 and 50
// and a mark of 1 it gives 250 and sets the mark to 3.
DWORD Output::newSleeps()
{
    std::vector<DWORD> all = rsmsim::sleeps();
    if (all.size() < sleepsSeen_) sleepsSeen_ = 0; // the stand-in was reset (the demo)
    // The start value of 64 bits sets the type of the sum. In a DWORD, 0xFFFFFFFF plus 2 would
    // wrap to 1; here it is cut down to the largest DWORD below.
    std::uint64_t total =
        std::accumulate(all.begin() + static_cast<std::ptrdiff_t>(sleepsSeen_), all.end(), std::uint64_t{0});
    sleepsSeen_ = all.size();
    return static_cast<DWORD>(std::min<std::uint64_t>(total, 0xFFFFFFFFu));
}

// Shown under quiet too. In the document a later hint replaces an earlier one.
void Output::hint(const std::string& words)
{
    if (json_)
        doc_["hint"] = bytesToUtf8(words);
    else
        std::printf("    hint: %s\n", bytesToUtf8(words).c_str());
}

std::optional<std::string> Output::firstError() const
{
    if (!doc_.contains("error")) return std::nullopt;
    return doc_["error"].get<std::string>();
}

// Goes to stderr even in JSON mode, so that stdout holds nothing but the document. The document
// keeps the first message, as later ones are often its consequences, and firstError() reads it
// back.
void Output::error(const std::string& message)
{
    std::fprintf(stderr, "rsmhost: %s\n", message.c_str());
    if (!doc_.contains("error")) doc_["error"] = bytesToUtf8(message);
}

void Output::call(const std::string& entry, int code, const RsmStatus* status, std::optional<int> expected)
{
    std::string meaning = codeMeaning(entry, code);
    // Taken before any return, so the wait of a call that is not shown is not added to the next
    // one.
    DWORD waited = newSleeps();
    if (json_) {
        Json call{{"entry", entry}, {"code", code}, {"meaning", meaning}};
        // A call without a status record and one that left it untouched both give null here; the
        // text form says "status not written" for the second alone.
        if (!status || untouched(*status))
            call["status"] = nullptr;
        else
            call["status"] = {{"funcName", bytesToUtf8(funcNameOf(*status))},
                              {"rc", status->rc},
                              {"rcName", resultName(status->rc)},
                              {"location", status->location}};
        call["waitedMs"] = waited;
        if (expected) call["expected"] = *expected;
        doc_["calls"].push_back(call);
        return;
    }
    // Quiet hides just the framing calls that answered 0; a failed one and the command's own calls
    // still get a line. value() and number() follow this flag, so no value is printed under a line
    // that is missing.
    lastCallShown_ = !(quiet_ && code == 0 && framing(command_, entry));
    if (!lastCallShown_) return;
    std::string line;
    char head[64];
    std::snprintf(head, sizeof head, "%-24s %3d  ", entry.c_str(), code);
    line = head + meaning;
    std::string tail;
    if (status && untouched(*status)) {
        tail = "status not written";
    } else if (status) {
        tail = "status \"" + funcNameOf(*status) + "\", rc " + namedResult(status->rc) + ", location " +
               std::to_string(status->location);
    }
    if (waited) tail += std::string(tail.empty() ? "" : ", ") + "waited " + std::to_string(waited) + " ms";
    if (expected)
        tail += std::string(tail.empty() ? "" : "  ") +
                (*expected == code ? "[as expected]" : "[UNEXPECTED: expected " + std::to_string(*expected) + "]");
    // Pads the meaning to 30 columns so that the tails line up: "success" gets 23 blanks and then
    // two more. The comparison comes first because the sizes are unsigned and 30 minus a longer
    // size would wrap to a huge count.
    if (!tail.empty()) line += std::string(meaning.size() < 30 ? 30 - meaning.size() : 0, ' ') + "  " + tail;
    std::printf("%s\n", line.c_str());
}

// The document takes the value whether or not the call was shown; a key used twice keeps the later
// value. The text is converted because dump() throws on a string that is not valid UTF-8.
void Output::value(const std::string& key, const std::string& text)
{
    if (json_)
        doc_["result"][key] = bytesToUtf8(text);
    else if (lastCallShown_)
        std::printf("    %-16s %s\n", key.c_str(), bytesToUtf8(text).c_str());
}

// Stays a number in the document instead of going through value() as text. The cast makes the
// argument fit %llu wherever uint64_t is another type.
void Output::number(const std::string& key, std::uint64_t value)
{
    if (json_)
        doc_["result"][key] = value;
    else if (lastCallShown_)
        std::printf("    %-16s %llu\n", key.c_str(), static_cast<unsigned long long>(value));
}

// Prose for a reader at the terminal; JSON mode drops it, so it must not be the sole carrier of a
// result.
void Output::text(const std::string& line)
{
    if (!json_ && !quiet_) std::printf("%s\n", line.c_str());
}

void Output::trace(const std::string& file, const std::vector<std::string>& lines)
{
    if (json_) {
        Json list = Json::array();
        for (const auto& line : lines)
            list.push_back(bytesToUtf8(line));
        doc_["trace"] = {{"file", bytesToUtf8(file)}, {"lines", list}};
        return;
    }
    std::printf("\ntrace file %s (%zu new lines):\n", file.c_str(), lines.size());
    for (const auto& line : lines)
        std::printf("  %s\n", line.c_str());
}

// In JSON mode nothing reaches stdout before this point, so it has to be called once, after all
// calls and values. In text mode everything is already printed.
void Output::finish(int exitStatus)
{
    if (!json_) return;
    // A failure that no complaint explained is the library's answer.
    if (exitStatus != 0 && !doc_.contains("error")) {
        // The loop does not stop at the first hit, so the last call with a code other than 0 gives
        // the reason. If all calls answered 0, the word "failed" remains.
        std::string why = "failed";
        for (const auto& call : doc_["calls"])
            if (call["code"] != 0)
                why = call["entry"].get<std::string>() + " answered " + std::to_string(call["code"].get<int>()) + " (" +
                      call["meaning"].get<std::string>() + ")";
        doc_["error"] = why;
    }
    doc_["exitStatus"] = exitStatus;
    std::printf("%s\n", doc_.dump(2).c_str());
}

// Lets code that holds no Output report an error into the current document. With no Output alive
// the message still goes to stderr with the same prefix.
void complain(const std::string& message)
{
    if (reporting)
        reporting->error(message);
    else
        std::fprintf(stderr, "rsmhost: %s\n", message.c_str());
}

} // namespace rsmhost
