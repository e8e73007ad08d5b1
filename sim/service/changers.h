// The libraries of a world that sit behind a real changer: their bindings,
// stored beside the world in its database, and the hardware the model
// moves cartridges through (model/hardware.h).
#pragma once

#include <string>

namespace rsmsim::service {

// Reads the bindings stored in the world's database, connects each bound
// library to its changer and takes its inventory, then lets the model
// move through them.  A changer that cannot be reached is reported on
// standard error and left bound: its library answers as offline until it
// can be.  The caller writes what the inventories changed.
void startChangers(const std::string& world);

} // namespace rsmsim::service
