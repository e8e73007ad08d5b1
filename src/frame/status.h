/* The caller's status record. */
#ifndef RAVIDEVI_FRAME_STATUS_H
#define RAVIDEVI_FRAME_STATUS_H

#include "ravidevi.h"

/* Writes funcName (cut to 31 characters, with its NUL; the bytes behind the
 * NUL keep the caller's contents), rc and location together. */
void rsmSetStatus(RsmStatus* status, const char* funcName, DWORD rc, DWORD location);

#endif
