// The handlers of the command table (handlers.cpp, demo.cpp).
#pragma once

#include "commands/run.h"

namespace rsmhost {

// What is wrong with a command's arguments before the world is reached, or
// nothing.
std::optional<std::string> usageProblem(const Invocation& invocation);

int runShow(Run& run);
int runExport(Run& run);
int runRequests(Run& run); // console.cpp: the operator's console
int runSatisfy(Run& run);
int runRefuse(Run& run);
int runRemove(Run& run);
int runInject(Run& run);
int runFail(Run& run);
int runConfig(Run& run);
int runOpen(Run& run);
int runSweep(Run& run);
int runBuildPool(Run& run);
int runDestroyPool(Run& run);
int runAllocate(Run& run);
int runGet(Run& run);
int runDelete(Run& run);
int runDeleteById(Run& run);
int runLabel(Run& run);
int runMount(Run& run);
int runDismount(Run& run);
int runQuery(Run& run);
int runPData(Run& run);
int runEject(Run& run);

} // namespace rsmhost
