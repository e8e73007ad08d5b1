// What one command works with, and the command table's entries.
#pragma once

#include "cli/cli.h"
#include "commands/library_frame.h"
#include "cli/output.h"
#include "world/world_file.h"

#include <optional>

namespace rsmhost {

struct Run {
    const Invocation& invocation;
    HostState& state;
    Config config; // the stored configuration with this run's options
    Output& out;
    std::optional<TraceTail> trace;
    bool stateChanged = false; // state is to be written back to the world
};

int runDemo(Run& run); // demo.cpp

} // namespace rsmhost
