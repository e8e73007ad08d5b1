// The trace file as the library leaves it on Windows: the lines of the way
// in order, each with the local timestamp, the source line and the real
// thread id, ended as a text-mode stream ends them (CR LF).
#include "cases.h"
#include "harness.h"

#include <rsmsim/control.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <vector>

namespace host {

namespace {

// One trace line taken apart by the prefix pattern. The time of day is matched for its form but
// not kept, because only the date is compared later.
struct TraceLine {
    std::string date; // "YYYY-MM-DD"
    unsigned sourceLine = 0;
    DWORD thread = 0;
    std::string message;
};

// Gives the date in the same form as the pattern's first group, so that the two compare as plain
// strings.
std::string dateOf(const SYSTEMTIME& time)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", time.wYear, time.wMonth, time.wDay);
    return text;
}

// The handle as an unsigned decimal number, the form in which the expected messages below carry
// it.
std::string sessionText(HANDLE session) { return std::to_string(reinterpret_cast<std::uintptr_t>(session)); }

} // namespace

// Has to run after checkVolumeWay has switched the trace off and before
// checkNotReadyWithTheTraceOn switches it on again for the same directory; otherwise the closing
// lines would not be the last ones in the file.
void checkTraceFile(const std::string& traceDir, const WayRecord& way)
{
    std::string path = traceDir + "rsmDllTrace.txt";
    // Opened as binary because a text-mode read on Windows turns CR LF into LF, which would hide
    // the line endings under test.
    std::ifstream file(path, std::ios::binary);
    check(file.good(), "the trace file " + path + " exists");
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    // Split at CR LF; a lone CR or LF is a fault of the line ending.
    std::vector<std::string> raw;
    bool endingsSound = bytes.empty() || bytes.ends_with("\r\n");
    for (size_t start = 0; start < bytes.size();) {
        size_t end = bytes.find("\r\n", start);
        // A tail without CR LF is still kept as a line, so its text is checked too; endingsSound
        // is already false for it. start then lands past the end of bytes, which ends the loop.
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        // Catches what the split leaves behind: "a\nb\r\n" gives the single line "a\nb", and
        // "a\r\r\n" gives "a\r".
        if (line.find_first_of("\r\n") != std::string::npos) endingsSound = false;
        raw.push_back(line);
        start = end + 2;
    }
    check(endingsSound, "every trace line ends with one CR LF");

    // The groups are date, source line, thread id and message. The dot matches neither CR nor LF,
    // so a line that holds a stray one also counts as malformed.
    static const std::regex prefix(R"(^(\d{4}-\d{2}-\d{2}) \d{2}:\d{2}:\d{2}\.\d{3} \((\d+)\) \[(\d+)\] (.*)$)");
    std::vector<TraceLine> lines;
    size_t malformed = 0;
    for (const auto& text : raw) {
        std::smatch match;
        if (!std::regex_match(text, match, prefix)) {
            ++malformed;
            continue;
        }
        lines.push_back({match[1], static_cast<unsigned>(std::stoul(match[2])),
                         static_cast<DWORD>(std::stoul(match[3])), match[4]});
    }
    checkEqual(malformed, size_t{0}, "trace lines without the \"timestamp (line) [thread] \" prefix");
    if (lines.empty()) return;

    SYSTEMTIME now;
    GetLocalTime(&now);
    DWORD self = GetCurrentThreadId();
    size_t foreign = 0;
    // Two dates are accepted because the run may cross midnight: a line can carry the day on which
    // the way began or the day of this check. The thread must be this one, since the host makes
    // its library calls on the thread that runs main.
    for (const auto& line : lines)
        if (line.thread != self || line.sourceLine == 0 || (line.date != dateOf(way.began) && line.date != dateOf(now)))
            ++foreign;
    checkEqual(foreign, size_t{0}, "trace lines without today's local date, a source line and this thread's id");

    const std::vector<std::string> opening = {
        "Trace Begin",
        "Set trace output to file " + path,
        "===================== Trace Start =====================",
        "rsmSysInitialize: Initializing the DLL internals.",
    };
    const std::vector<std::string> closing = {
        "Trace Disabled",
        "Trace End",
        "===================== Trace Terminate =================",
    };
    // The length is tested first, so that a short trace fails the check instead of being indexed
    // past its end.
    bool opens = lines.size() >= opening.size();
    for (size_t i = 0; opens && i < opening.size(); ++i)
        opens = lines[i].message == opening[i];
    check(opens, "the trace opens with Trace Begin, the file's name, the start banner and the initialization");
    bool closes = lines.size() >= closing.size();
    for (size_t i = 0; closes && i < closing.size(); ++i)
        closes = lines[lines.size() - closing.size() + i].message == closing[i];
    check(closes, "the trace closes with Trace Disabled, Trace End and the terminate banner");

    // A way that returned early never reached its later calls, so their lines cannot be expected
    // here.
    if (!way.complete) return;
    std::string session = sessionText(way.session);
    const std::vector<std::string> steps = {
        "Entering rsmLibInitialize, InstanceApplName:Server_Main",
        "Entering rsmAllocateFromScratch for session " + session + ", tlim=" + std::to_string(way.tlim),
        "&(extP -> LMID) GUID: " + rsmsim::idText(way.LMID),
        "Entering rsmUpdateRsmDB for session " + session + ", volume VOL001",
        "Entering rsmMountMedia for session " + session + ".",
        "rsmResolveDevice: got driveName " + way.driveName + ".",
        "Dismounting the mounted volume for session " + session,
        "Entering rsmQueryMedia for session " + session + ", volume vol001",
        "Entering rsmGetPData for session " + session + ".",
        "Call rsmSubmitOperatorRequestA.",
        "Entering rsmDelete for session " + session + ", volume VOL001",
        "Deleting the media pool Pools\\Main\\LIB1 from RSM for session " + session,
        "Closing session " + session + " with RSM.",
    };
    size_t from = 0;
    // The steps need only appear in this order; other lines may stand between them. The search
    // resumes behind each hit. A missing step leaves from where it was, so it costs one failure
    // and the steps after it are still looked for.
    for (const auto& step : steps) {
        size_t at = from;
        while (at < lines.size() && lines[at].message != step)
            ++at;
        check(at < lines.size(), "the trace shows, in order: " + step);
        if (at < lines.size()) from = at + 1;
    }

    // One wide submission accepted, then one refused and repeated in ANSI:
    // the request ids are traced before each submission.
    size_t requestIdLines = 0;
    for (const auto& line : lines)
        requestIdLines += line.message.starts_with("lpArg1Id GUID: {");
    checkEqual(requestIdLines, size_t{3}, "GUID lines of lpArg1Id: one per submission");
}

} // namespace host
