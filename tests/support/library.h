// The tests' seam into the library: a clean library for every case.
#pragma once

// Takes the library back to its state at load, through its own reset: the
// trace file and the trace mutex closed, every part of its state cleared.
void resetLibrary();
