// The common fixture's set-up and tear-down, and the shared checks of
// status records and trace lines.
#include "support/fixture.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <unistd.h>

#include "support/library.h"

RsmStatus sentinelStatus()
{
    RsmStatus status;
    std::memset(&status, kSentinel, sizeof status);
    return status;
}

::testing::AssertionResult statusIs(const RsmStatus& status, const std::string& funcName, DWORD rc, DWORD location)
{
    // A result equal to the field's size means that no NUL was found, which is reported as a
    // failure of its own.
    size_t length = strnlen(status.funcName, sizeof status.funcName);
    if (length == sizeof status.funcName) return ::testing::AssertionFailure() << "funcName has no NUL";
    std::string actual(status.funcName, length);
    if (actual != funcName || status.rc != rc || status.location != location)
        return ::testing::AssertionFailure()
               << "status is (\"" << actual << "\", " << status.rc << ", " << status.location << "), expected (\""
               << funcName << "\", " << rc << ", " << location << ")";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult statusIsExactly(const RsmStatus& status, const std::string& funcName, DWORD rc,
                                           DWORD location)
{
    ::testing::AssertionResult fields = statusIs(status, funcName, rc, location);
    if (!fields) return fields;
    // statusIs has already made sure that there is a NUL. For "Open" it sits at index 4, so the
    // sentinel must hold from index 5 on.
    size_t length = strnlen(status.funcName, sizeof status.funcName);
    for (size_t i = length + 1; i < sizeof status.funcName; ++i)
        if (static_cast<unsigned char>(status.funcName[i]) != kSentinel)
            return ::testing::AssertionFailure() << "funcName byte " << i << " behind the NUL was overwritten";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult statusAfter(const RsmStatus& status, const std::vector<std::string>& writes, DWORD rc,
                                       DWORD location)
{
    RsmStatus expected = sentinelStatus();
    // Each name is copied with its NUL over the earlier ones. "LocalAlloc" followed by "Open"
    // leaves "Open", a NUL, and then "Alloc" from the first write. Each name must fit the field
    // with its NUL.
    for (const std::string& name : writes)
        std::memcpy(expected.funcName, name.c_str(), name.size() + 1);
    expected.rc = rc;
    expected.location = location;
    // The whole record is compared, leftovers included. On a mismatch the last name is used for
    // the message, so writes must not be empty.
    if (std::memcmp(&status, &expected, sizeof status) == 0) return ::testing::AssertionSuccess();
    ::testing::AssertionResult fields = statusIs(status, writes.back(), rc, location);
    // When the three fields agree, the difference lies in other bytes, such as those behind the
    // NUL, and no field message is added.
    return ::testing::AssertionFailure() << "status differs from the writes expected"
                                         << (fields ? "" : std::string(": ") + fields.message());
}

::testing::AssertionResult statusUntouched(const RsmStatus& status)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&status);
    for (size_t i = 0; i < sizeof status; ++i)
        if (bytes[i] != kSentinel) return ::testing::AssertionFailure() << "status byte " << i << " was written";
    return ::testing::AssertionSuccess();
}

RsmSysInfo sysInfoFor(const std::string& top, const std::string& appl, const std::string& instance,
                      RsmFormatMsgFn formatMsg)
{
    RsmSysInfo info{};
    info.version = RSM_SYSINFO_VERSION;
    // Copying one byte less than the field into a zeroed record keeps the final NUL; a longer text
    // is cut.
    std::strncpy(info.TopPoolName, top.c_str(), sizeof info.TopPoolName - 1);
    std::strncpy(info.ApplName, appl.c_str(), sizeof info.ApplName - 1);
    std::strncpy(info.InstanceName, instance.c_str(), sizeof info.InstanceName - 1);
    info.FormatMsgFn = formatMsg;
    return info;
}

std::string guidLine(const std::string& label, const NTMS_GUID& id) { return label + " GUID: " + rsmsim::idText(id); }

std::string handleText(HANDLE session)
{
    // The pointer goes through an integer of its own width and is then narrowed to unsigned, so
    // only the low bits are printed, in decimal.
    return std::to_string(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(session)));
}

std::vector<rsmsim::Op> loggedOps()
{
    std::vector<rsmsim::Op> ops;
    for (const rsmsim::Call& call : rsmsim::calls())
        ops.push_back(call.op);
    return ops;
}

void LibraryTest::SetUp()
{
    resetLibrary();
    rsmsim::reset();
    std::string name = std::string("ravidevi-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Parameterized tests have a slash in their name, which would make a nested path: "Name/3"
    // becomes "Name_3".
    for (char& c : name)
        if (c == '/') c = '_';
    // The process id keeps test processes that run side by side out of each other's directories.
    dir_ = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
}

void LibraryTest::TearDown()
{
    // The reset closes the trace file, so it comes before the directory that holds the file is
    // removed.
    resetLibrary();
    // With an error code the removal does not throw, so a failed clean-up does not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void LibraryTest::initialize(const std::string& top, const std::string& appl, const std::string& instance,
                             RsmFormatMsgFn formatMsg)
{
    RsmSysInfo info = sysInfoFor(top, appl, instance, formatMsg);
    RsmStatus status = sentinelStatus();
    ASSERT_EQ(rsmSysInitialize(&info, &status), 0);
}

void LibraryTest::traceOn() { rsmTraceSet(traceDir().c_str(), 1, 1); }

std::vector<std::string> LibraryTest::traceLines() const
{
    std::vector<std::string> lines;
    // If there is no trace file, the stream fails at once and the result is empty.
    std::ifstream in(tracePath());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> LibraryTest::traceMessages() const
{
    std::vector<std::string> messages;
    for (const std::string& line : traceLines()) {
        // "YYYY-MM-DD hh:mm:ss.mmm (line) [thread] message"
        size_t close = line.find("] ", 24);
        // The search starts at 24, behind the 23 characters of the timestamp and a space, and
        // stops at the bracket that closes the thread, so later brackets stay in the message. A
        // line without such a prefix is kept whole.
        messages.push_back(close == std::string::npos ? line : line.substr(close + 2));
    }
    return messages;
}

std::vector<std::string> LibraryTest::traceSinceMark() const
{
    std::vector<std::string> all = traceMessages();
    // With a mark of 5 and 8 messages now, entries 5 to 7 are returned. The trace must not have
    // become shorter since the mark.
    return std::vector<std::string>(all.begin() + static_cast<long>(traceMark_), all.end());
}

HANDLE LibraryTest::openSession() { return OpenNtmsSessionA(nullptr, "test", 0); }

void SessionTest::SetUp()
{
    // The base set-up comes first, since it resets the library that initialize fills and creates
    // the directory that the trace is written to.
    LibraryTest::SetUp();
    initialize("Pools", "Server", "Main", formatMsg_);
    traceOn();
    session_ = openSession();
}
