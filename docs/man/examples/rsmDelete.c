#include <ravidevi.h>
#include <stdio.h>

/* Releases the volume VOL001 of the pool; a busy volume answers 132
 * with RSM's 170 in the status, and is the caller's to retry. */
int release_volume(HANDLE session, NTMS_GUID* pool)
{
    RsmStatus status;
    int rc = rsmDelete("VOL001", session, pool, &status);
    if (rc == RSM_FAILED && status.rc == 170)
        fprintf(stderr, "VOL001 is busy\n");
    else if (rc != RSM_SUCCESS)
        fprintf(stderr, "rsmDelete: %d (%s, %lu, location %lu)\n", rc,
                status.funcName, (unsigned long)status.rc,
                (unsigned long)status.location);
    return rc;
}
