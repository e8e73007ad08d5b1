/* The caller's status record. */
#ifndef RAVIDEVI_FRAME_STATUS_H
#define RAVIDEVI_FRAME_STATUS_H

#include <string.h>

#include "frame/text.h"
#include "ravidevi.h"

/* Writes funcName (cut to 31 characters, with its NUL; the bytes behind the
 * NUL keep the caller's contents), rc and location together.  Inline: the
 * names are literals almost everywhere, so that the length is known where
 * the status is written and the copy is a few moves. */
static inline void rsmSetStatus(RsmStatus* status, const char* funcName, DWORD rc, DWORD location)
{
    size_t length = rsmTextLength(funcName, sizeof status->funcName - 1);
    memcpy(status->funcName, funcName, length);
    status->funcName[length] = '\0';
    status->rc = rc;
    status->location = location;
}

/* The refusal of a needed argument that is null: writes "null argument",
 * 132 and RSM_NULL_ARGUMENT_LOCATION, and returns 132.  The caller has
 * checked that status itself is not null. */
int rsmRefuseNullArgument(RsmStatus* status);

#endif
