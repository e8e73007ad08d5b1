/* The fixed upper levels of the pool hierarchy: the top pool (TopPoolName)
 * and, inside it, the instance top pool (InstanceTopPoolName). */
#ifndef RAVIDEVI_POOL_TOP_POOLS_H
#define RAVIDEVI_POOL_TOP_POOLS_H

#include "ravidevi.h"

/* Creates both pools, counting a pool that exists already as success.
 * Returns 0, 131 (RSM answered 8) or 132; the status holds
 * "CreateNtmsMediaPool", the code returned and 500 (top pool) or 501
 * (instance top pool).  Reached only from guarded entry points. */
int rsmCreateInstanceTopPool(HANDLE session, RsmStatus* status);

#endif
