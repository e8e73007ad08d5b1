/* Device resolution after a mount: reads the drive that RSM named in the
 * volume request record and copies its device name into the record. */
#ifndef RAVIDEVI_MEDIA_RESOLVE_DEVICE_H
#define RAVIDEVI_MEDIA_RESOLVE_DEVICE_H

#include "ravidevi.h"

/* Fills extP->driveName from the drive extP->driveId.  Returns 0, or 4 when
 * the drive cannot be read (driveName is then left as it was).  The status
 * record names the drive read (location 40) in both cases. */
int rsmResolveDevice(RsmExt* extP, RsmStatus* status);

#endif
