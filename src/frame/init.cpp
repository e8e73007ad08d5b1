/* rsmSysInitialize and the initialization guard. */
#include <string.h>

#include "frame/state.h"
#include "frame/status.h"
#include "frame/text.h"
#include "frame/trace.h"

RsmLibraryState rsmLibrary;

void rsmLibraryReset(void)
{
    rsmTraceReset();
    memset(&rsmLibrary, 0, sizeof rsmLibrary);
}

int rsmRefuseNotInitialized(RsmStatus* status)
{
    rsmSetStatus(status, "Interface DLL not initialized", RSM_FAILED, 999);
    return RSM_FAILED;
}

/* Each text field must hold its NUL within its width; otherwise the copy
 * and the derived names would be built from bytes outside the field. */
static int rsmSysInfoTextsTerminated(const RsmSysInfo* info)
{
    return memchr(info->TopPoolName, '\0', sizeof info->TopPoolName) != NULL &&
           memchr(info->ApplName, '\0', sizeof info->ApplName) != NULL &&
           memchr(info->InstanceName, '\0', sizeof info->InstanceName) != NULL;
}

extern "C" RSM_API int RSM_CDECL rsmSysInitialize(RsmSysInfo* info, RsmStatus* status)
{
    /* A refused call leaves the trace set-up and the library state alone. */
    if (status == NULL) return RSM_FAILED;
    if (info == NULL) return rsmRefuseNullArgument(status);
    char* traceFileName = rsmLibrary.trace.fileName;
    if (traceFileName[0] == '\0') rsmCopyText(traceFileName, sizeof rsmLibrary.trace.fileName, RSM_TRACE_BASE_NAME);
    rsmTraceCreateMutex();
    RSM_TRACE("rsmSysInitialize: Initializing the DLL internals.\n");

    if (info->version != RSM_SYSINFO_VERSION) {
        rsmSetStatus(status, "rsmInitialize DLL version mismatch", RSM_FAILED, 998);
        return RSM_FAILED;
    }
    if (!rsmSysInfoTextsTerminated(info)) {
        rsmSetStatus(status, "rsmInitialize text unterminated", RSM_FAILED, 997);
        return RSM_FAILED;
    }

    memcpy(&sysInfo, info, sizeof sysInfo);
    /* Both names fit by construction: 128 + 1 + 257 + NUL and 64 + 1 + 257 + NUL. */
    rsmFormatText(InstanceTopPoolName, sizeof InstanceTopPoolName, "%s\\%s", sysInfo.TopPoolName, sysInfo.InstanceName);
    rsmFormatText(InstanceApplName, sizeof InstanceApplName, "%s_%s", sysInfo.ApplName, sysInfo.InstanceName);
    rsmLibrary.initialized = 1;

    rsmSetStatus(status, "rsmInitialize", 0, 222);
    return RSM_SUCCESS;
}
