#include <ravidevi.h>
#include <stdio.h>

/* Releases the volume that an allocation handed out, by its id. */
int release_by_id(HANDLE session, RsmExt* ext)
{
    RsmStatus status;
    int rc = rsmDeleteById(&ext->LMID, session, &status);
    if (rc == RSM_VOLUME_BUSY)
        fprintf(stderr, "the volume stayed busy\n");
    else if (rc != RSM_SUCCESS)
        fprintf(stderr, "rsmDeleteById: %d (%s, %lu, location %lu)\n",
                rc, status.funcName, (unsigned long)status.rc,
                (unsigned long)status.location);
    return rc;
}
