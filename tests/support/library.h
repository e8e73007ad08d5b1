// The tests' seam into the library: a clean library for every case.
#pragma once

// Closes the trace file and zeroes every global of the library, as if it had
// just been loaded.  The trace mutex is kept (it is created once and never
// freed, as in a real process).
void resetLibrary();
