/*
 * Clears a record before setting size and type, which clearing would erase.
 */
#include "frame/object_info.h"

#include <string.h>

void rsmPrepareObjectInfo(NTMS_OBJECTINFORMATIONA* info, DWORD type)
{
    memset(info, 0, sizeof *info);
    info->dwSize = RSM_OBJECT_INFO_SIZE;
    info->dwType = type;
}
