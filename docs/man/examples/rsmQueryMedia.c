/*
 * Asks rsmQueryMedia about one volume in the caller's session and pool, prints the answer on
 * success or the status record on failure, and hands the code back.
 */
#include <ravidevi.h>
#include <stdio.h>

/* Tells whether the volume VOL001 lies in an online library. */
int online(HANDLE session, NTMS_GUID* pool)
{
    RsmStatus status;
    DWORD isOnline = 0;
    int rc = rsmQueryMedia("VOL001", session, pool, &isOnline, &status);
    if (rc == RSM_SUCCESS)
        printf("VOL001 is %s\n", isOnline ? "online" : "offline");
    else
        fprintf(stderr, "rsmQueryMedia: %d (%s, %lu, location %lu)\n",
                rc, status.funcName, (unsigned long)status.rc,
                (unsigned long)status.location);
    return rc;
}
