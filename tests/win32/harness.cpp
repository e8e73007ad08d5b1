// The Windows test host's checks: one line per check, the counts at the end.
#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace host {

namespace {
// Both counters change only in check(), and checkEqual, checkStatus and checkStatusUntouched all
// end there, so summary() counts their results too.
int passedChecks = 0;
int failedChecks = 0;
} // namespace

void check(bool ok, const std::string& what, const std::string& detail)
{
    if (ok) {
        ++passedChecks;
        std::printf("ok   %s\n", what.c_str());
    } else {
        ++failedChecks;
        std::printf("FAIL %s%s%s\n", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    }
    // Flushed after every line, so that the results so far are already out if a later call into
    // the library brings the process down.
    std::fflush(stdout);
}

int summary()
{
    std::printf("%d passed, %d failed\n", passedChecks, failedChecks);
    std::fflush(stdout);
    return failedChecks == 0 ? 0 : 1;
}

RsmStatus sentinelStatus()
{
    RsmStatus status;
    std::memset(&status, kSentinel, sizeof status);
    return status;
}

bool sentinelBytes(const void* record, size_t from, size_t to)
{
    const auto* bytes = static_cast<const unsigned char*>(record);
    for (size_t i = from; i < to; ++i)
        if (bytes[i] != kSentinel) return false;
    return true;
}

std::string statusMismatch(const RsmStatus& status, const std::string& funcName, DWORD rc, DWORD location,
                           const std::vector<std::string>& earlier)
{
    // strnlen stops at the field's width, so a name without a NUL is reported instead of being
    // read past the record.
    size_t length = strnlen(status.funcName, sizeof status.funcName);
    if (length == sizeof status.funcName) return "funcName has no NUL";
    std::string actual(status.funcName, length);
    if (actual != funcName || status.rc != rc || status.location != location) {
        std::ostringstream text;
        text << "status (\"" << actual << "\", " << status.rc << ", " << status.location << "), expected (\""
             << funcName << "\", " << rc << ", " << location << ")";
        return text.str();
    }
    // Rebuilds the field as the call's steps should have left it. With earlier =
    // {"EnumerateNtmsObject"} and funcName "LocalAlloc", bytes 0 to 9 are the final name and byte
    // 10 its NUL. Bytes 11 to 18 must still read "msObject", byte 19 is the longer name's NUL, and
    // the rest stays at the sentinel.
    char expected[sizeof status.funcName];
    std::memset(expected, kSentinel, sizeof expected);
    for (const auto& name : earlier)
        std::memcpy(expected, name.c_str(), std::min(name.size() + 1, sizeof expected));
    // Needs no clamp: funcName equals actual here, and actual was found to end before the field
    // does, so the name and its NUL fit.
    std::memcpy(expected, funcName.c_str(), funcName.size() + 1);
    for (size_t i = length + 1; i < sizeof expected; ++i)
        if (status.funcName[i] != expected[i]) {
            std::ostringstream text;
            // The mask undoes sign extension where char is signed: the sentinel prints as 165, not
            // as 4294967205.
            text << "funcName byte " << i << " behind the NUL is " << (static_cast<unsigned>(status.funcName[i]) & 0xFF)
                 << ", expected " << (static_cast<unsigned>(expected[i]) & 0xFF);
            return text.str();
        }
    return "";
}

std::string statusWritten(const RsmStatus& status)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&status);
    for (size_t i = 0; i < sizeof status; ++i)
        if (bytes[i] != kSentinel) {
            std::ostringstream text;
            text << "status byte " << i << " was written";
            return text.str();
        }
    return "";
}

void checkStatus(const RsmStatus& status, const std::string& funcName, DWORD rc, DWORD location,
                 const std::string& what, const std::vector<std::string>& earlier)
{
    std::string mismatch = statusMismatch(status, funcName, rc, location, earlier);
    check(mismatch.empty(), what, mismatch);
}

void checkStatusUntouched(const RsmStatus& status, const std::string& what)
{
    std::string written = statusWritten(status);
    check(written.empty(), what, written);
}

} // namespace host
