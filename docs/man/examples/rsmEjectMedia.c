#include <ravidevi.h>
#include <stdio.h>

/* The message function that rsmSysInitialize was given: the text of the
 * operator request. */
int RSM_CDECL message(char* buffer, int number, const char* volser,
                      DWORD slot, const char* library)
{
    if (number != RSM_EJECT_MESSAGE) return 0;
    return snprintf(buffer, 260, "Take %s out of slot %lu of %s",
                    volser, (unsigned long)slot, library);
}

/* Asks the operator to take the volume VOL001 out of its library. */
int eject(HANDLE session, NTMS_GUID* pool)
{
    RsmStatus status;
    int rc = rsmEjectMedia("VOL001", session, pool, &status);
    if (rc != RSM_SUCCESS)
        fprintf(stderr, "rsmEjectMedia: %d (%s, %lu, location %lu)\n",
                rc, status.funcName, (unsigned long)status.rc,
                (unsigned long)status.location);
    return rc;
}
