#include "frame/status.h"

#include <string.h>

void rsmSetStatus(RsmStatus* status, const char* funcName, DWORD rc, DWORD location)
{
    size_t length = strnlen(funcName, sizeof status->funcName - 1);
    memcpy(status->funcName, funcName, length);
    status->funcName[length] = '\0';
    status->rc = rc;
    status->location = location;
}

int rsmRefuseNullArgument(RsmStatus* status)
{
    rsmSetStatus(status, "null argument", RSM_FAILED, RSM_NULL_ARGUMENT_LOCATION);
    return RSM_FAILED;
}
