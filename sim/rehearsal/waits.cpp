// The pauses of operations that wait for RSM's time-out.  An operation notes
// its pause in the model (noteWait) while it holds the world; the frame
// takes it once the world is free again, through the stand-in's Sleep, so that tests stay instant and the
// pause is recorded.  A service notes the pause only: it hands it back with
// the answer, and the client's process takes it.
#include "rehearsal/rehearsal.h"

namespace rsmsim::detail {

namespace {

bool deferred = false;

} // namespace

void deferWaits(bool on) { deferred = on; }

void pauseForNotedWait()
{
    if (deferred) return;
    DWORD wait = takeWait();
#ifndef _WIN32
    if (wait) Sleep(wait);
#else
    // The system's Sleep would really wait: the Windows stand-in answers at once.
    (void)wait;
#endif
}

} // namespace rsmsim::detail
