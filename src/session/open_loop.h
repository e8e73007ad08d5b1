/* Opening an RSM session under the instance's application name, with the
 * retries that cover a service that is still starting.  rsmLibInitialize and
 * rsmDismountAllDrives share it; each writes its own status. */
#ifndef RAVIDEVI_SESSION_OPEN_LOOP_H
#define RAVIDEVI_SESSION_OPEN_LOOP_H

#include "rsm/rsm.h"

/* At most this many opens, with a sleep before each but the first. */
#define RSM_SESSION_ATTEMPTS 10
#define RSM_SESSION_RETRY_SLEEP_MS 1000

/* Returns the session, or INVALID_HANDLE_VALUE when none could be opened;
 * *lastError then holds the last error of the final attempt (0 on success). */
HANDLE rsmOpenSessionLoop(DWORD* lastError);

/* The return code for a session that could not be opened: 130 when RSM or
 * the network is not available, 132 for every other reason. */
int rsmSessionOpenFailureCode(DWORD lastError);

#endif
