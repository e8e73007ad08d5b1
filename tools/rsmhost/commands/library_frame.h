// The library as one rsmhost run uses it: the trace, the configuration and
// a session of the run's own, each call reported through Output.
#pragma once

#include "cli/output.h"
#include "world/world_file.h"

#include "ravidevi.h"

#include <optional>
#include <string>
#include <vector>

namespace rsmhost {

// The operator message that rsmEjectMedia asks for (message number
// RSM_EJECT_MESSAGE): "Please remove volume %s from slot %u of library %s".
int RSM_CDECL formatOperatorMessage(char* buffer, int messageNumber, const char* volser, DWORD slotNumber,
                                    const char* libraryName);

// The RsmSysInfo for a configuration, with formatOperatorMessage.  The
// texts must fit (configProblem).
RsmSysInfo sysInfoFor(const Config& config);

// An ANSI tape label (VOL1, 80 bytes) with serial (at most 6 characters)
// as its volume serial, as a host application writes it on its volumes.
std::vector<char> ansiVolumeLabel(const std::string& serial);

// The trace file in a directory and the lines that a run adds to it.
class TraceTail {
  public:
    // Creates the directory when it is missing and notes how long the
    // trace file is now.
    explicit TraceTail(const std::string& directory);
    const std::string& directory() const { return directory_; } // with its trailing "/"
    const std::string& file() const { return file_; }
    std::vector<std::string> newLines() const;
    std::vector<std::string> allLines() const;

  private:
    std::string directory_;
    std::string file_;
    std::uintmax_t start_ = 0;
};

struct Session {
    HANDLE handle = INVALID_HANDLE_VALUE; // until rsmLibInitialize writes it
    NTMS_GUID pool{};
    bool open() const { return handle != INVALID_HANDLE_VALUE; }
};

// rsmTraceSet (with a trace directory) and rsmSysInitialize; the code of
// rsmSysInitialize.
int initializeLibrary(Output& out, const Config& config, const TraceTail* trace,
                      std::optional<int> expected = std::nullopt);

// rsmLibInitialize on the pool; the session is open when the library handed
// a handle back, which it also does with 147 (no such pool).
int openSession(Output& out, const std::string& pool, Session& session, std::optional<int> expected = std::nullopt);

// rsmTerminate, when the session is open; its result (RSM's), or nothing.
std::optional<int> closeSession(Output& out, Session& session, std::optional<int> expected = std::nullopt);

} // namespace rsmhost
