/* Pool paths.  RSM names a pool by its path: the names of the pools above
 * it and its own, joined by backslashes. */
#ifndef RAVIDEVI_FRAME_POOL_PATH_H
#define RAVIDEVI_FRAME_POOL_PATH_H

#include <stddef.h>

/* Room for a pool directly below the instance top pool, with the NUL. */
#define RSM_POOL_PATH_SIZE 440
/* Room for the Import pools, which lie a level deeper, with the NUL. */
#define RSM_IMPORT_POOL_PATH_SIZE 520

/* Composes "parent\name" into path, which has room for size bytes.
 * Returns 0, or -1 when the path does not fit: the caller refuses the
 * request rather than name a pool other than the one meant. */
int rsmComposePoolPath(char* path, size_t size, const char* parent, const char* name);

#endif
