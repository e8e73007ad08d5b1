// The library commands' handlers: the entry point call of each (invoke, in
// the frame that runLibraryCommand builds from the command's row), mount's
// drive found before the library starts, and open, whose frame is all.
#pragma once

#include "commands/run.h"

namespace rsmhost {

int callSweep(LibraryCall& call);
int callBuildPool(LibraryCall& call);
int callDestroyPool(LibraryCall& call);
int callAllocate(LibraryCall& call);
int callGet(LibraryCall& call);
int callDelete(LibraryCall& call);
int callDeleteById(LibraryCall& call);
int callLabel(LibraryCall& call);
int prepareMount(LibraryCall& call); // --drive
int callMount(LibraryCall& call);
int callDismount(LibraryCall& call);
int callQuery(LibraryCall& call);
int callPData(LibraryCall& call);
int callEject(LibraryCall& call);

int runOpen(Run& run);

} // namespace rsmhost
