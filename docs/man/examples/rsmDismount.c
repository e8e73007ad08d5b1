/*
 * Passes the session and LMID already held in ext to one dismount call, reports failure on stderr
 * and returns the code.
 */
#include <ravidevi.h>
#include <stdio.h>

/* Dismounts the volume that ext names. */
int dismount(RsmExt* ext)
{
    RsmStatus status;
    int rc = rsmDismount(ext->session, &ext->LMID, &status);
    if (rc != RSM_SUCCESS)
        fprintf(stderr, "rsmDismount: %d (%s, %lu, location %lu)\n", rc,
                status.funcName, (unsigned long)status.rc,
                (unsigned long)status.location);
    return rc;
}
