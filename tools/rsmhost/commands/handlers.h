// The handlers of the command table's rows that are not library calls
// (library_calls.h has those): help, demo, init-world, the world's and the
// operator's commands, config.
#pragma once

#include "commands/run.h"

namespace rsmhost {

// What is wrong with a command's arguments before the world is reached, or
// nothing.
std::optional<std::string> usageProblem(const Invocation& invocation);

int runHelp(Run& run);      // help.cpp
int runInitWorld(Run& run); // init_world.cpp
int runService(Run& run);   // service.cpp
int runShow(Run& run);
int runDescribe(Run& run); // describe.cpp
int runExport(Run& run);
int runRequests(Run& run); // console.cpp: the operator's console
int runSatisfy(Run& run);
int runRefuse(Run& run);
int runRemove(Run& run);
int runInject(Run& run);
int runFail(Run& run);
int runConfig(Run& run);
int runAttach(Run& run); // changer.cpp: a library behind a real changer
int runChanger(Run& run);
int runInventory(Run& run);
int runWeb(Run& run); // web.cpp: the console in a browser

} // namespace rsmhost
