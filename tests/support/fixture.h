// The common fixture: a clean library, a clean stand-in and a scratch
// directory for the trace file of each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ravidevi.h"
#include <rsmsim/control.h>

// A status record whose every byte is kSentinel, so that a test sees which
// bytes a call wrote.
inline constexpr unsigned char kSentinel = 0xA5;
RsmStatus sentinelStatus();

// The status record's funcName (up to its NUL, which must lie within the
// field), rc and location.  The bytes behind the NUL are not looked at: an
// earlier, longer text of the same call may show there.
::testing::AssertionResult statusIs(const RsmStatus& status, const std::string& funcName, DWORD rc,
                                    DWORD location);
// The same, and every byte behind funcName's NUL still holds the sentinel:
// for a record that one text was written into.
::testing::AssertionResult statusIsExactly(const RsmStatus& status, const std::string& funcName, DWORD rc,
                                           DWORD location);
// The status record still holds nothing but the sentinel.
::testing::AssertionResult statusUntouched(const RsmStatus& status);

// An RsmSysInfo record with the given texts.
RsmSysInfo sysInfoFor(const std::string& top, const std::string& appl, const std::string& instance,
                      RsmFormatMsgFn formatMsg = nullptr);

// An id filled with one byte value, to see whether a call wrote it.
NTMS_GUID filledId(unsigned char value);

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // rsmSysInitialize with TopPoolName "Pools", ApplName "Server" and
    // InstanceName "Main" unless told otherwise; asserts success.
    void initialize(const std::string& top = "Pools", const std::string& appl = "Server",
                    const std::string& instance = "Main", RsmFormatMsgFn formatMsg = nullptr);

    // Switches the trace on into this test's directory.
    void traceOn();
    std::filesystem::path tracePath() const { return dir_ / "rsmDllTrace.txt"; }
    // The trace file's lines without their "timestamp (line) [thread] " prefix.
    std::vector<std::string> traceMessages() const;
    // The trace file's lines as written.
    std::vector<std::string> traceLines() const;
    // The directory with a trailing separator, as rsmTraceSet wants it.
    std::string traceDir() const { return dir_.string() + "/"; }

    // Opens a session on the stand-in directly (no library call).
    HANDLE openSession();

    std::filesystem::path dir_;
};
