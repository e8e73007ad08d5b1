#include <ravidevi.h>
#include <stdio.h>

/* Opens a session on the library pool "LIB1"; on 147 the pools are yet
 * to be built (rsmBuildMediaPool), and the session is open all the
 * same. */
int open_session(HANDLE* session, NTMS_GUID* pool)
{
    RsmStatus status;
    int rc = rsmLibInitialize(session, pool, "LIB1", &status);
    if (rc == RSM_OBJECT_MISSING)
        fprintf(stderr, "no pool LIB1 yet\n");
    else if (rc != RSM_SUCCESS)
        fprintf(stderr,
                "rsmLibInitialize: %d (%s, %lu, location %lu)\n", rc,
                status.funcName, (unsigned long)status.rc,
                (unsigned long)status.location);
    return rc;
}
