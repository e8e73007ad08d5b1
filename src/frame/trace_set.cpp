/* rsmTraceSet: switches the trace on and off and names its file. */
#include <string.h>

#include "frame/trace.h"
#include "ravidevi.h"
#include "rsm/trace_services.h"

/* Sets the file name to traceDir followed by the base name.  A directory
 * too long for the buffer is refused and the old name kept. */
static void rsmTraceSetDirectory(char (&fileName)[RSM_TRACE_FILE_NAME_SIZE], const char* traceDir)
{
    size_t base = sizeof RSM_TRACE_BASE_NAME; /* with its NUL */
    size_t length = strnlen(traceDir, sizeof fileName);
    if (length + base > sizeof fileName) return;
    memcpy(fileName, traceDir, length);
    memcpy(fileName + length, RSM_TRACE_BASE_NAME, base);
}

/* The whole call holds the trace mutex, so that no writer sees the flags or
 * the stream half changed.  When there is no mutex the flags and the name
 * still change, but rsmTraceOpen opens nothing.  Like every trace call it
 * keeps the thread's last error. */
extern "C" RSM_API int RSM_CDECL rsmTraceSet(const char* traceDir, int enable, int begin)
{
    DWORD lastError = rsmTraceLastError();
    RsmTraceState* trace = &rsmLibrary.trace;
    rsmTraceCreateMutex();
    HANDLE mutex = __atomic_load_n(&trace->mutex, __ATOMIC_ACQUIRE);
    if (mutex != NULL) rsmTraceMutexWait(mutex);

    int wasActive = trace->enabled && trace->started;

    if (traceDir != NULL && traceDir[0] != '\0') rsmTraceSetDirectory(trace->fileName, traceDir);

    if (enable > 0) {
        trace->enabled = 1;
        if (trace->started) rsmTraceOpen();
        rsmTraceUpdateLive();
        RSM_TRACE("Trace Enabled\n");
    } else if (enable < 0) {
        trace->enabled = 0;
        rsmTraceUpdateLive();
        rsmTraceIf(wasActive, __LINE__, "Trace Disabled\n");
    }

    if (begin > 0) {
        trace->started = 1;
        if (trace->enabled) rsmTraceOpen();
        rsmTraceUpdateLive();
        RSM_TRACE("Trace Begin\n");
    } else if (begin < 0) {
        trace->started = 0;
        rsmTraceUpdateLive();
        rsmTraceIf(wasActive, __LINE__, "Trace End\n");
    }

    int isActive = trace->enabled && trace->started;
    if (isActive != wasActive) {
        rsmTraceIf(isActive, __LINE__, "Set trace output to file %s\n", trace->fileName);
        rsmTraceIf(isActive, __LINE__, "===================== Trace Start =====================\n");
        rsmTraceIf(wasActive, __LINE__, "===================== Trace Terminate =================\n");
        if (wasActive) rsmTraceClose();
    }

    if (mutex != NULL) rsmTraceMutexRelease(mutex);
    rsmTraceRestoreLastError(lastError);
    return 0;
}
