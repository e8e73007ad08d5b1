#include <ravidevi.h>
#include <stdio.h>

/* Mounts the volume that ext names, for reading and writing, in the
 * drive that ext->driveId lists, waiting up to ten seconds. */
int mount(RsmExt* ext)
{
    RsmStatus status;
    int rc = rsmMountMedia(ext, NTMS_MOUNT_READ | NTMS_MOUNT_WRITE,
                           10000, &status);
    if (rc == RSM_SUCCESS)
        printf("mounted in %s\n", ext->driveName);
    else
        fprintf(stderr, "rsmMountMedia: %d (%s, %lu, location %lu)\n",
                rc, status.funcName, (unsigned long)status.rc,
                (unsigned long)status.location);
    return rc;
}
