/* How the library turns RSM's answers into its own codes: one table for
 * each kind of RSM call whose answer an entry point hands on.  The entry
 * points look their codes up here, and so does the trace reader, which
 * works a call's result out of the RSM answers that its trace shows; both
 * therefore read the same table.
 *
 * A table is a list of (RSM's answer, the library's code) rows ended by an
 * RSM_OTHERWISE row, whose code stands for every answer not listed.  The
 * header is C as much as C++: in C++ the tables are constexpr. */
#ifndef RAVIDEVI_RESULT_MAPS_H
#define RAVIDEVI_RESULT_MAPS_H

#include "ravidevi.h"

typedef struct RsmResultMapRow {
    DWORD result; /* RSM's answer, or RSM_ANY_RESULT */
    int code;     /* the library's code for it */
} RsmResultMapRow;

/* Not a Win32 error number: it marks the row that ends a table. */
#define RSM_ANY_RESULT 0xFFFFFFFFu
#define RSM_OTHERWISE(code)                                                                                            \
    {                                                                                                                  \
        RSM_ANY_RESULT, (code)                                                                                         \
    }

#ifdef __cplusplus
#define RSM_RESULT_MAP(name) constexpr RsmResultMapRow name[]
#define RSM_RESULT_MAP_LOOKUP constexpr int
#else
#define RSM_RESULT_MAP(name) static const RsmResultMapRow name[]
#define RSM_RESULT_MAP_LOOKUP static inline int
#endif

/* The library's code for RSM's answer result in the table map. */
RSM_RESULT_MAP_LOOKUP rsmMapResult(const RsmResultMapRow* map, DWORD result)
{
    while (map->result != result && map->result != RSM_ANY_RESULT)
        map++;
    return map->code;
}

/* AllocateNtmsMedia for a scratch allocation. */
RSM_RESULT_MAP(rsmScratchAllocationMap) = {
    {ERROR_SUCCESS, RSM_SUCCESS},
    {ERROR_NOT_ENOUGH_MEMORY, RSM_OUT_OF_MEMORY},
    {ERROR_TIMEOUT, RSM_TIMEOUT},
    {ERROR_MEDIA_UNAVAILABLE, RSM_MEDIA_UNAVAILABLE},
    {ERROR_DEVICE_NOT_AVAILABLE, RSM_MEDIA_UNAVAILABLE},
    RSM_OTHERWISE(RSM_ALLOCATE_FAILED),
};

/* MoveToNtmsMediaPool and AllocateNtmsMedia while a specific volume is
 * fetched from an import pool. */
RSM_RESULT_MAP(rsmSpecificRequestMap) = {
    {ERROR_SUCCESS, RSM_SUCCESS},
    {ERROR_NOT_ENOUGH_MEMORY, RSM_OUT_OF_MEMORY},
    {ERROR_TIMEOUT, RSM_TIMEOUT},
    {ERROR_INVALID_MEDIA, RSM_MEDIA_UNAVAILABLE},
    {ERROR_MEDIA_UNAVAILABLE, RSM_MEDIA_UNAVAILABLE},
    {ERROR_DEVICE_NOT_AVAILABLE, RSM_MEDIA_UNAVAILABLE},
    RSM_OTHERWISE(RSM_ACCESS_FAILED),
};

/* MountNtmsMedia. */
RSM_RESULT_MAP(rsmMountMap) = {
    {ERROR_SUCCESS, RSM_SUCCESS},    {ERROR_NOT_ENOUGH_MEMORY, RSM_OUT_OF_MEMORY},
    {ERROR_TIMEOUT, RSM_TIMEOUT},    {ERROR_INVALID_MEDIA, RSM_MEDIA_UNAVAILABLE},
    RSM_OTHERWISE(RSM_MOUNT_FAILED),
};

/* DeallocateNtmsMedia (a release) and DismountNtmsMedia (a dismount). */
RSM_RESULT_MAP(rsmReleaseMap) = {
    {ERROR_SUCCESS, RSM_SUCCESS},
    {ERROR_NOT_ENOUGH_MEMORY, RSM_NO_MEMORY},
    RSM_OTHERWISE(RSM_FAILED),
};

/* OpenNtmsSession's last error once the session could not be opened. */
RSM_RESULT_MAP(rsmSessionOpenFailureMap) = {
    {ERROR_NOT_READY, RSM_NO_SESSION},
    {ERROR_NO_NETWORK, RSM_NO_SESSION},
    {ERROR_NOT_CONNECTED, RSM_NO_SESSION},
    RSM_OTHERWISE(RSM_FAILED),
};

/* CreateNtmsMediaPool opening the session's library pool. */
RSM_RESULT_MAP(rsmLibraryPoolOpenMap) = {
    {ERROR_SUCCESS, RSM_SUCCESS},
    {ERROR_OBJECT_NOT_FOUND, RSM_OBJECT_MISSING},
    RSM_OTHERWISE(RSM_FAILED),
};

/* CreateNtmsMediaPool opening the library pool that is to be removed. */
RSM_RESULT_MAP(rsmDestroyPoolOpenMap) = {
    {ERROR_SUCCESS, RSM_SUCCESS},
    {ERROR_ALREADY_EXISTS, RSM_POOL_EXISTS},
    RSM_OTHERWISE(RSM_FAILED),
};

/* CreateNtmsMediaPool creating a top pool: one that exists already is the
 * one wanted. */
RSM_RESULT_MAP(rsmTopPoolMap) = {
    {ERROR_SUCCESS, RSM_SUCCESS},
    {ERROR_ALREADY_EXISTS, RSM_SUCCESS},
    {ERROR_NOT_ENOUGH_MEMORY, RSM_NO_MEMORY},
    RSM_OTHERWISE(RSM_FAILED),
};

/* The release by id asks this often while RSM answers ERROR_BUSY, then
 * answers RSM_VOLUME_BUSY. */
#define RSM_RELEASE_ATTEMPTS 5

#endif
