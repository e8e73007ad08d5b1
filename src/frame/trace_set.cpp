/* rsmTraceSet: switches the trace on and off and names its file. */
#include <string.h>

#include "frame/trace.h"
#include "ravidevi.h"

/* Sets traceFileName to traceDir followed by the base name.  A directory
 * too long for the buffer is refused and the old name kept. */
static void rsmTraceSetDirectory(const char* traceDir)
{
    size_t base = sizeof RSM_TRACE_BASE_NAME; /* with its NUL */
    size_t length = strnlen(traceDir, sizeof traceFileName);
    if (length + base > sizeof traceFileName) return;
    memcpy(traceFileName, traceDir, length);
    memcpy(traceFileName + length, RSM_TRACE_BASE_NAME, base);
}

extern "C" RSM_API int RSM_CDECL rsmTraceSet(const char* traceDir, int enable, int begin)
{
    rsmTraceCreateMutex();
    HANDLE mutex = __atomic_load_n(&traceMutex, __ATOMIC_ACQUIRE);
    if (mutex != NULL) WaitForSingleObject(mutex, INFINITE);

    int wasActive = traceEnabled && traceStarted;

    if (traceDir != NULL && traceDir[0] != '\0') rsmTraceSetDirectory(traceDir);

    if (enable > 0) {
        __atomic_store_n(&traceEnabled, 1, __ATOMIC_RELAXED);
        if (traceStarted) rsmTraceOpen();
        RSM_TRACE("Trace Enabled\n");
    } else if (enable < 0) {
        __atomic_store_n(&traceEnabled, 0, __ATOMIC_RELAXED);
        rsmTraceIf(wasActive, __LINE__, "Trace Disabled\n");
    }

    if (begin > 0) {
        __atomic_store_n(&traceStarted, 1, __ATOMIC_RELAXED);
        if (traceEnabled) rsmTraceOpen();
        RSM_TRACE("Trace Begin\n");
    } else if (begin < 0) {
        __atomic_store_n(&traceStarted, 0, __ATOMIC_RELAXED);
        rsmTraceIf(wasActive, __LINE__, "Trace End\n");
    }

    int isActive = traceEnabled && traceStarted;
    if (isActive != wasActive) {
        rsmTraceIf(isActive, __LINE__, "Set trace output to file %s\n", traceFileName);
        rsmTraceIf(isActive, __LINE__, "===================== Trace Start =====================\n");
        rsmTraceIf(wasActive, __LINE__, "===================== Trace Terminate =================\n");
        if (wasActive) rsmTraceClose();
    }

    if (mutex != NULL) ReleaseMutex(mutex);
    return 0;
}
