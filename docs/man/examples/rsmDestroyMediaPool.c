#include <ravidevi.h>
#include <stdio.h>

/* Deletes the library pool LIB1 below the instance's top pool. */
int destroy_pool(HANDLE session)
{
    RsmStatus status;
    int rc = rsmDestroyMediaPool(session, "LIB1", &status);
    if (rc != RSM_SUCCESS)
        fprintf(stderr,
                "rsmDestroyMediaPool: %d (%s, %lu, location %lu)\n", rc,
                status.funcName, (unsigned long)status.rc,
                (unsigned long)status.location);
    return rc;
}
