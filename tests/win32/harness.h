// A small check harness for the Windows test host (GoogleTest is not built
// for mingw): every check prints one line, and the program ends with
// "N passed, N failed".
#pragma once

#include "ravidevi.h"

#include <sstream>
#include <string>
#include <vector>

namespace host {

// Records one check and prints "ok   what" or "FAIL what: detail".
void check(bool ok, const std::string& what, const std::string& detail = "");

// A check that two values are equal, printing both when they are not.
template <class A, class B> void checkEqual(const A& actual, const B& expected, const std::string& what)
{
    bool ok = actual == expected;
    std::string detail;
    if (!ok) {
        std::ostringstream text;
        text << "got " << actual << ", expected " << expected;
        detail = text.str();
    }
    check(ok, what, detail);
}

// Prints the summary line; the process's exit code (0 only if none failed).
int summary();

// Byte that fills caller records before a call, so that a check sees which
// bytes the call wrote.
inline constexpr unsigned char kSentinel = 0xA5;

RsmStatus sentinelStatus();

// Empty when the status record holds rc, location and, byte for byte, the
// funcName field that a call leaves: the names that its steps wrote, in
// order (each with its NUL, over the sentinel), the last one being funcName.
// A longer name written by an earlier step of the same call shows behind a
// shorter final one.  Otherwise what differs.
std::string statusMismatch(const RsmStatus& status, const std::string& funcName, DWORD rc, DWORD location,
                           const std::vector<std::string>& earlier = {});

// Empty when every byte of the record is still the sentinel.
std::string statusWritten(const RsmStatus& status);

void checkStatus(const RsmStatus& status, const std::string& funcName, DWORD rc, DWORD location,
                 const std::string& what, const std::vector<std::string>& earlier = {});
void checkStatusUntouched(const RsmStatus& status, const std::string& what);

// Whether bytes [from, to) of a record are all the sentinel.
bool sentinelBytes(const void* record, size_t from, size_t to);

} // namespace host
