/* The library's process-wide state: the configuration copy, the two names
 * derived from it and the initialized flag.  Written by rsmSysInitialize
 * only, which the host calls before it uses the library from several
 * threads; read by every entry point after that. */
#ifndef RAVIDEVI_FRAME_STATE_H
#define RAVIDEVI_FRAME_STATE_H

#include "ravidevi.h"

#define RSM_INSTANCE_TOP_POOL_NAME_SIZE 390
#define RSM_INSTANCE_APPL_NAME_SIZE 326

extern int initialized;
extern RsmSysInfo sysInfo;
extern char InstanceTopPoolName[RSM_INSTANCE_TOP_POOL_NAME_SIZE];
extern char InstanceApplName[RSM_INSTANCE_APPL_NAME_SIZE];

/* The initialization guard: 0 when initialized, otherwise the
 * not-initialized status and 132. */
int rsmValidSysInfo(RsmStatus* status);

#endif
