/* The library's process-wide state, gathered in one record: the
 * configuration copy, the two names derived from it, the initialized flag
 * and the trace state.  rsmSysInitialize writes the configuration part, and
 * the host calls it before it uses the library from several threads; every
 * entry point reads it after that.  The trace part has its own rules
 * (frame/trace.cpp). */
#ifndef RAVIDEVI_FRAME_STATE_H
#define RAVIDEVI_FRAME_STATE_H

#include <stdio.h>

#include "ravidevi.h"
#include "rsm/rsm.h"

#define RSM_INSTANCE_TOP_POOL_NAME_SIZE 390
#define RSM_INSTANCE_APPL_NAME_SIZE 326
#define RSM_TRACE_FILE_NAME_SIZE 2048

typedef struct RsmTraceState {
    /* Set when enabled and started are both set and the file is open: the
     * one word that a trace call looks at before it does anything.  Kept
     * up to date under the mutex; read without it. */
    int live;
    int enabled;
    int started;
    FILE* file;
    HANDLE mutex; /* created once; without it no line is ever written */
    char fileName[RSM_TRACE_FILE_NAME_SIZE];
} RsmTraceState;

typedef struct RsmLibraryState {
    int initialized;
    RsmSysInfo sysInfo;
    char InstanceTopPoolName[RSM_INSTANCE_TOP_POOL_NAME_SIZE];
    char InstanceApplName[RSM_INSTANCE_APPL_NAME_SIZE];
    RsmTraceState trace;
} RsmLibraryState;

extern RsmLibraryState rsmLibrary;

/* The names that the entry points read the configuration by. */
inline constexpr RsmSysInfo& sysInfo = rsmLibrary.sysInfo;
inline constexpr char (&InstanceTopPoolName)[RSM_INSTANCE_TOP_POOL_NAME_SIZE] = rsmLibrary.InstanceTopPoolName;
inline constexpr char (&InstanceApplName)[RSM_INSTANCE_APPL_NAME_SIZE] = rsmLibrary.InstanceApplName;

/* Writes the not-initialized status and returns 132. */
int rsmRefuseNotInitialized(RsmStatus* status);

/* The initialization guard: 0 when initialized, otherwise the
 * not-initialized status and 132.  Inline, as every entry point passes it. */
static inline int rsmValidSysInfo(RsmStatus* status)
{
    return rsmLibrary.initialized ? RSM_SUCCESS : rsmRefuseNotInitialized(status);
}

/* Takes the library back to its state at load: closes the trace file and
 * the trace mutex and clears the whole record.  For the tests, between
 * cases, while nothing else runs; not exported. */
void rsmLibraryReset(void);

#endif
