// The common fixture: a clean library, a clean stand-in and a scratch
// directory for the trace file of each test; and the checks of status
// records and trace lines that the library's tests share.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ravidevi.h"
#include "support/ids.h"
#include <rsmsim/control.h>

// A status record whose every byte is kSentinel, so that a test sees which
// bytes a call wrote.
inline constexpr unsigned char kSentinel = 0xA5;
RsmStatus sentinelStatus();

// The status record's funcName (up to its NUL, which must lie within the
// field), rc and location.  The bytes behind the NUL are not looked at: an
// earlier, longer text of the same call may show there.
::testing::AssertionResult statusIs(const RsmStatus& status, const std::string& funcName, DWORD rc, DWORD location);
// The same, and every byte behind funcName's NUL still holds the sentinel:
// for a record that one text was written into.
::testing::AssertionResult statusIsExactly(const RsmStatus& status, const std::string& funcName, DWORD rc,
                                           DWORD location);
// The whole status record after the steps named in writes wrote it in that
// order, the last one with rc and location: each write leaves the bytes
// behind its NUL as the earlier ones left them, so a sentinel record with
// the writes replayed onto it must equal the status byte for byte.
::testing::AssertionResult statusAfter(const RsmStatus& status, const std::vector<std::string>& writes, DWORD rc,
                                       DWORD location);
// The status record still holds nothing but the sentinel.
::testing::AssertionResult statusUntouched(const RsmStatus& status);

// An RsmSysInfo record with the given texts.
RsmSysInfo sysInfoFor(const std::string& top, const std::string& appl, const std::string& instance,
                      RsmFormatMsgFn formatMsg = nullptr);

// The trace's GUID line for an id, without the line prefix.
std::string guidLine(const std::string& label, const NTMS_GUID& id);
// A session handle as the trace writes it: its number.
std::string handleText(HANDLE session);

// The operations of the RSM calls logged so far, in order.
std::vector<rsmsim::Op> loggedOps();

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

    // Marks the end of the trace as it is now; traceSinceMark() gives the
    // messages written after it (all of them while nothing was marked).
    void markTrace() { traceMark_ = traceMessages().size(); }
    std::vector<std::string> traceSinceMark() const;

    // Opens a session on the stand-in directly (no library call).
    HANDLE openSession();

    std::filesystem::path dir_;

  private:
    size_t traceMark_ = 0;
};

// The start that most library cases share: the library initialised with the
// default names (and the host's message function, if one is given), its
// trace on, and session_ open on the stand-in.
class SessionTest : public LibraryTest {
  protected:
    explicit SessionTest(RsmFormatMsgFn formatMsg = nullptr) : formatMsg_(formatMsg) {}
    void SetUp() override;

    HANDLE session_{};

  private:
    RsmFormatMsgFn formatMsg_;
};
