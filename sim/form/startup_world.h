// Internal to the stand-in: the world a process starts with.  Until a
// control call sets the world (reset, loadWorld), the first RSM operation
// served reads the world file that RSMSIM_WORLD names.  All three are called
// with the world's lock held.
#pragma once

#include <string>

namespace rsmsim::detail {

// At the first RSM operation: loads the starting world unless it is settled.
void serveStartupWorld();

// The world has been set by a control call; no starting world is read after.
void settleStartupWorld();

// loadWorld for a caller that holds the world's lock (world_json.cpp).
bool loadWorldHeld(const std::string& json, std::string& error);

} // namespace rsmsim::detail
