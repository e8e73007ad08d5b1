// Internal to the stand-in: the kernel services' own state.
#pragma once

#include <rsmsim/platform.h>

namespace rsmsim::detail {

// Clears sleeps, the clock and thread id settings, the LocalAlloc fault
// and the live block count, the module count, and restores the wide entry
// and the code page.
void resetKernel();

// Whether GetProcAddress should find the wide operator request.
bool wideEntryPresent();

} // namespace rsmsim::detail
