// A clean library for every case: its state reset through the seam the
// static build offers.
#include "support/library.h"

#include "frame/state.h"

void resetLibrary() { rsmLibraryReset(); }
