/* The volume lookup by name: finds, within one pool, the side whose label
 * identifier equals the volume name (ignoring the case of A to Z) and hands
 * back its logical media, physical media and partition ids. */
#ifndef RAVIDEVI_VOLUME_LOOKUP_H
#define RAVIDEVI_VOLUME_LOOKUP_H

#include "ravidevi.h"

int rsmGetIDsFromVolser(HANDLE session, const char* volser, NTMS_GUID* mediaPool, NTMS_GUID* LMID, NTMS_GUID* PMID,
                        NTMS_GUID* partId, RsmStatus* status);

#endif
