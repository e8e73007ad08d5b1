#include <ravidevi.h>
#include <stdio.h>
#include <string.h>

/* Configures the library for the instance "Main" of the application
 * "Server", whose pools lie below the top pool "Pools". */
int initialize(void)
{
    RsmSysInfo info;
    RsmStatus status;
    int rc;

    memset(&info, 0, sizeof info);
    info.version = RSM_SYSINFO_VERSION;
    strcpy(info.TopPoolName, "Pools");
    strcpy(info.ApplName, "Server");
    strcpy(info.InstanceName, "Main");
    rc = rsmSysInitialize(&info, &status);
    if (rc != RSM_SUCCESS)
        fprintf(stderr,
                "rsmSysInitialize: %d (%s, %lu, location %lu)\n", rc,
                status.funcName, (unsigned long)status.rc,
                (unsigned long)status.location);
    return rc;
}
