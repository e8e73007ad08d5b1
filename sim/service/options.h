// rsmsimd's command line, checked whole before anything starts.
#pragma once

#include <string>

namespace rsmsim::service {

struct Options {
    std::string world;
    int idleSeconds = 30; // 0: never ends for idleness
    int readyFd = -1;
    bool tcp = false;
    bool web = false; // the operator's console in a browser
    bool foreground = false;
};

enum class Parsed { Run, Help, Version, Wrong };

// Reads the environment's defaults (RSMSIM_IDLE_SECONDS, RSMSIM_TCP,
// RSMSIM_WEB), then
// the arguments.  Wrong: error says what is wrong.
Parsed parseOptions(int argc, char** argv, Options& options, std::string& error);

extern const char* const kUsage;

} // namespace rsmsim::service
