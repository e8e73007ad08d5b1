/*
 * Turns an uploaded trace into one JSON answer for the page. The text is checked for size, written
 * to a scratch file, and read back by readTrace, which feeds a Grouper; the Grouper's callback
 * appends each finished call to a growing array. The totals of the reader and the callback's own
 * counters are then wrapped around that array.
 */
#include "web/trace_upload.h"

#include "trace_json.h"
#include "trace_reader.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <unistd.h>

namespace rsmsim::web {

namespace {

TraceAnswer refusal(int status, const std::string& why)
{
    return TraceAnswer{status, nlohmann::json{{"error", why}}.dump()};
}

// A temporary file of this process's own, unlinked when it goes.
struct ScratchFile {
    std::string path;
    int fd = -1;
    ScratchFile()
    {
        const char* dir = std::getenv("TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/rsmsimd-trace-XXXXXX";
        // mkstemp overwrites the X's in path itself, so path afterwards names the file really
        // made, which the reader opens and the destructor unlinks.
        fd = ::mkstemp(path.data());
    }
    ~ScratchFile()
    {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(path.c_str());
        }
    }
    bool write(const std::string& text) const
    {
        size_t done = 0;
        while (done < text.size()) {
            // write may take only part of what is offered, so done moves on by what was taken.
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
};

} // namespace

TraceAnswer readUploadedTrace(const std::string& text)
{
    using namespace rsmhost::trace;
    if (text.size() > kMostTraceBytes)
        return refusal(413, "a trace file sent here holds at most " + std::to_string(kMostTraceBytes >> 20) + " MB");
    if (text.empty()) return refusal(400, "the file is empty: choose a trace file (rsmDllTrace.txt)");
    ScratchFile scratch;
    if (scratch.fd < 0 || !scratch.write(text)) return refusal(500, "the service cannot keep the file to read it");

    std::string calls = "[";
    size_t kept = 0, leftOut = 0, failed = 0;
    Grouper grouper([&](Call&& call) {
        // Counted before the limit is looked at, so failed includes failed calls that are left out
        // of the array.
        if (call.failed) ++failed;
        // With 50000 calls kept, call 50001 only raises leftOut; the answer stays bounded and
        // still tells how much is missing.
        if (kept == kMostTraceCalls) {
            ++leftOut;
            return;
        }
        // The old value of kept is tested, so a comma precedes each call but the first.
        if (kept++) calls += ',';
        calls += "{\"startMs\":" + std::to_string(call.start) + ",\"endMs\":" + std::to_string(call.end) + ",\"call\":";
        appendCallJson(calls, call, "\"upload\"");
        calls += '}';
    });
    ReadTotals totals;
    std::string error;
    if (!readTrace(
            scratch.path, 0, grouper, [](const Unreadable&) {}, totals, error))
        return refusal(500, "the trace reader failed: " + error);
    calls += ']';
    if (kept == 0)
        return refusal(400, "no call of the library in this file (" + std::to_string(totals.lines) +
                                " lines): it is not a trace that rsmTraceSet wrote");
    std::string body = "{\"lines\":" + std::to_string(totals.lines) +
                       ",\"unreadable\":" + std::to_string(totals.unreadable) +
                       ",\"failed\":" + std::to_string(failed) + ",\"leftOut\":" + std::to_string(leftOut) +
                       ",\"calls\":" + calls + "}";
    return TraceAnswer{200, std::move(body)};
}

} // namespace rsmsim::web
