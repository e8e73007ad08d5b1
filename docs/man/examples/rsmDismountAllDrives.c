#include <ravidevi.h>
#include <stdio.h>

/* Empties the drives at start-up; no session is needed. */
int empty_drives(void)
{
    RsmStatus status;
    int rc = rsmDismountAllDrives(&status);
    if (rc == RSM_OBJECT_MISSING)
        return RSM_SUCCESS; /* no drive at all: nothing to dismount */
    if (rc != RSM_SUCCESS)
        fprintf(stderr,
                "rsmDismountAllDrives: %d (%s, %lu, location %lu)\n",
                rc, status.funcName, (unsigned long)status.rc,
                (unsigned long)status.location);
    return rc;
}
