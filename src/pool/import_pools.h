/* The instance's Import pool (InstanceTopPoolName\Import) and, inside it,
 * the media import pool of one media type (...\Import\<media type name>). */
#ifndef RAVIDEVI_POOL_IMPORT_POOLS_H
#define RAVIDEVI_POOL_IMPORT_POOLS_H

#include "ravidevi.h"

/* Opens both pools, creating what is missing.  Returns 0 with the status
 * untouched and the media import pool's id in *mediaPool; or 132: not
 * initialized (999), a path that does not fit (903, 904, before any RSM
 * call), or RSM refused the Import pool (201) or the media import pool
 * (202), with rc 132. */
int rsmCreateMediaImportPool(HANDLE session, const char* medTypeName, const NTMS_GUID* medType, NTMS_GUID* mediaPool,
                             RsmStatus* status);

#endif
