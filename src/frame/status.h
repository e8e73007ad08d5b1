/* The caller's status record. */
#ifndef RAVIDEVI_FRAME_STATUS_H
#define RAVIDEVI_FRAME_STATUS_H

#include "ravidevi.h"

/* Writes funcName (cut to 31 characters, with its NUL; the bytes behind the
 * NUL keep the caller's contents), rc and location together. */
void rsmSetStatus(RsmStatus* status, const char* funcName, DWORD rc, DWORD location);

/* The refusal of a needed argument that is null: writes "null argument",
 * 132 and RSM_NULL_ARGUMENT_LOCATION, and returns 132.  The caller has
 * checked that status itself is not null. */
int rsmRefuseNullArgument(RsmStatus* status);

#endif
