#include <ravidevi.h>
#include <stdio.h>

/* Sets up the pools of library LIB1 for LTO cartridges. */
int build_pools(HANDLE session)
{
    RsmStatus status;
    int rc = rsmBuildMediaPool(session, "LIB1", "LTO", &status);
    if (rc == RSM_OBJECT_MISSING)
        fprintf(stderr, "no ready library offers LTO\n");
    else if (rc != RSM_SUCCESS)
        fprintf(stderr,
                "rsmBuildMediaPool: %d (%s, %lu, location %lu)\n", rc,
                status.funcName, (unsigned long)status.rc,
                (unsigned long)status.location);
    return rc;
}
