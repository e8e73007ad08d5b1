#include <ravidevi.h>
#include <stdio.h>
#include <string.h>

/* Obtains the volume VOL001 for the pool, wherever the application's
 * pools or RSM's Import pool hold it. */
int named_volume(HANDLE session, const NTMS_GUID* pool, RsmExt* ext)
{
    RsmStatus status;
    int rc;

    memset(ext, 0, sizeof *ext);
    ext->session = session;
    ext->mediaPool = *pool;
    strcpy(ext->volser, "VOL001");
    rc = rsmGetSpecificVolser(ext, 10000, &status);
    if (rc == RSM_MEDIA_UNAVAILABLE)
        fprintf(stderr, "VOL001 is in none of the pools\n");
    else if (rc != RSM_SUCCESS)
        fprintf(stderr,
                "rsmGetSpecificVolser: %d (%s, %lu, location %lu)\n",
                rc, status.funcName, (unsigned long)status.rc,
                (unsigned long)status.location);
    return rc;
}
