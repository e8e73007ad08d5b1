// Internal to the stand-in: the world that RSMSIM_WORLD names.  A name that
// ends in ".json" is a world file, read into the process at its first RSM
// operation; any other name is a world database, which the world's service
// keeps and the client reaches.
#pragma once

#include <string>

namespace rsmsim::client {

bool namesJsonFile(const char* path);

// The database that RSMSIM_WORLD names; empty when it is unset or names a
// JSON file.
std::string namedServiceWorld();

} // namespace rsmsim::client
