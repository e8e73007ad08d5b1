// The shell completion of rsmhost's commands and options.
#pragma once

#include "commands/run.h"

#include <string>

namespace rsmhost {

std::string bashCompletion();
std::string zshCompletion();
std::string fishCompletion();
int runCompletion(Run& run);

} // namespace rsmhost
