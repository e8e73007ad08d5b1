#include "support/library.h"

#include "frame/state.h"

void resetLibrary() { rsmLibraryReset(); }
