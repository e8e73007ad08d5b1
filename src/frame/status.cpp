/*
 * Lets entry points record a null-argument refusal and return its code in one statement.
 */
#include "frame/status.h"

int rsmRefuseNullArgument(RsmStatus* status)
{
    rsmSetStatus(status, "null argument", RSM_FAILED, RSM_NULL_ARGUMENT_LOCATION);
    return RSM_FAILED;
}
