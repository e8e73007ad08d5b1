// Configuration, trace and sessions of one run.
#include "commands/library_frame.h"

#include <rsmsim/control.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace rsmhost {

// The message number is left unnamed because it plays no part: every number gets this one text.
int RSM_CDECL formatOperatorMessage(char* buffer, int, const char* volser, DWORD slotNumber, const char* libraryName)
{
    // The library hands a buffer of 260 bytes and no size.
    std::snprintf(buffer, 260, "Please remove volume %s from slot %u of library %s", volser,
                  static_cast<unsigned>(slotNumber), libraryName);
    // The answer is 0 even when snprintf had to cut the text at 259 characters and its terminator.
    return 0;
}

RsmSysInfo sysInfoFor(const Config& config)
{
    RsmSysInfo info;
    // Clearing the record first makes every field not set below zero rather than stack garbage.
    std::memset(&info, 0, sizeof info);
    info.version = RSM_SYSINFO_VERSION;
    std::snprintf(info.TopPoolName, sizeof info.TopPoolName, "%s", config.top.c_str());
    std::snprintf(info.ApplName, sizeof info.ApplName, "%s", config.appl.c_str());
    std::snprintf(info.InstanceName, sizeof info.InstanceName, "%s", config.instance.c_str());
    info.FormatMsgFn = formatOperatorMessage;
    return info;
}

std::vector<char> ansiVolumeLabel(const std::string& serial)
{
    // "VOL1", the serial from byte 4, blanks, the label standard's version last.
    std::vector<char> label(80, ' ');
    std::memcpy(label.data(), "VOL1", 4);
    // At most 6 bytes are copied, so a longer serial is cut and a shorter one keeps its blanks:
    // "AB12" fills bytes 4 to 7 and leaves 8 and 9 blank.
    std::memcpy(label.data() + 4, serial.data(), std::min<size_t>(serial.size(), 6));
    label[79] = '4';
    return label;
}

TraceTail::TraceTail(const std::string& directory)
{
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);
    // An empty directory stays empty, which makes the trace file's path relative to the current
    // directory instead of the root.
    directory_ = directory.empty() || directory.back() == '/' ? directory : directory + "/";
    file_ = directory_ + "rsmDllTrace.txt";
    start_ = std::filesystem::file_size(file_, ignored);
    // On failure file_size returns the largest value, not 0, so a trace file that does not exist
    // yet must be set to start at 0. Success clears the error code, so a failure of
    // create_directories does not count here.
    if (ignored) start_ = 0;
}

std::vector<std::string> TraceTail::allLines() const
{
    std::vector<std::string> lines;
    std::ifstream in(file_, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The start position never moves, so a second call returns the earlier new lines again along with
// later ones. A missing file, or one now shorter than the start position, gives no lines.
std::vector<std::string> TraceTail::newLines() const
{
    std::vector<std::string> lines;
    std::ifstream in(file_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(start_));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

int initializeLibrary(Output& out, const Config& config, const TraceTail* trace, std::optional<int> expected)
{
    if (trace) {
        // The caller's expected code is meant for rsmSysInitialize; when there is one, rsmTraceSet
        // is expected to answer 0. Its code is only reported and does not stop the initialization.
        std::optional<int> traceExpected = expected ? std::optional<int>(0) : std::nullopt;
        out.call("rsmTraceSet", rsmTraceSet(trace->directory().c_str(), 1, 1), nullptr, traceExpected);
    }
    RsmSysInfo info = sysInfoFor(config);
    RsmStatus status = freshStatus();
    int code = rsmSysInitialize(&info, &status);
    out.call("rsmSysInitialize", code, &status, expected);
    return code;
}

int openSession(Output& out, const std::string& pool, Session& session, std::optional<int> expected)
{
    RsmStatus status = freshStatus();
    int code = rsmLibInitialize(&session.handle, &session.pool, pool.c_str(), &status);
    out.call("rsmLibInitialize", code, &status, expected);
    // The session depends on the handle and the pool on the code, so with 147 and a handle the
    // session is printed without a mediaPool.
    if (session.open()) out.value("session", std::to_string(reinterpret_cast<std::uintptr_t>(session.handle)));
    if (code == 0) out.value("mediaPool", rsmsim::idText(session.pool));
    return code;
}

std::optional<int> closeSession(Output& out, Session& session, std::optional<int> expected)
{
    if (!session.open()) return std::nullopt;
    int code = rsmTerminate(session.handle);
    out.call("rsmTerminate", code, nullptr, expected);
    // Marking the session closed, whatever rsmTerminate answered, makes a second close return
    // nothing instead of passing the same handle again.
    session.handle = INVALID_HANDLE_VALUE;
    return code;
}

} // namespace rsmhost
