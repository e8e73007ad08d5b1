/*
 * Fills ext with the session and pool, makes one allocation call and returns its code, with a
 * timeout reported apart from other failures.
 */
#include <ravidevi.h>
#include <stdio.h>
#include <string.h>

/* Allocates a new volume from the pool, waiting up to ten seconds. */
int new_volume(HANDLE session, const NTMS_GUID* pool, RsmExt* ext)
{
    RsmStatus status;
    int rc;

    /* Clears all of ext, so it must come before the two assignments. */
    memset(ext, 0, sizeof *ext);
    ext->session = session;
    ext->mediaPool = *pool;
    rc = rsmAllocateFromScratch(ext, 10000, &status);
    if (rc == RSM_TIMEOUT)
        fprintf(stderr, "no scratch medium within ten seconds\n");
    else if (rc != RSM_SUCCESS)
        fprintf(stderr,
                "rsmAllocateFromScratch: %d (%s, %lu, location %lu)\n",
                rc, status.funcName, (unsigned long)status.rc,
                (unsigned long)status.location);
    return rc;
}
