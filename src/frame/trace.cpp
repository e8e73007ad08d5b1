/* The trace log.
 *
 * Every access to the trace state that can race with a writer (the flags,
 * the open stream, opening and closing) happens under traceMutex.  The mutex
 * is created by whichever of rsmSysInitialize and rsmTraceSet runs first and
 * is published atomically, so a writer either finds it or finds a state that
 * nothing has touched yet (both flags clear, no stream), and writes nothing.
 * The mutex is recursive, so rsmTraceSet holds it across its own lines.
 * The flags and the stream are also stored atomically, so that a writer can
 * see without the mutex that no line is due and skip the timestamp; it
 * decides for good under the mutex.
 *
 * Each line is formatted whole into a bounded buffer and handed to the
 * unbuffered stream in one write: it is in the file when the call returns,
 * and lines of threads or processes appending to the same file never
 * interleave. */
#include "frame/trace.h"

#include <string.h>

int traceEnabled;
int traceStarted;
FILE* traceFile;
HANDLE traceMutex;
char traceFileName[RSM_TRACE_FILE_NAME_SIZE];

void rsmTraceCreateMutex(void)
{
    if (__atomic_load_n(&traceMutex, __ATOMIC_ACQUIRE) != NULL) return;
    HANDLE created = CreateMutexA(NULL, FALSE, NULL);
    if (created == NULL) return;
    HANDLE expected = NULL;
    if (!__atomic_compare_exchange_n(&traceMutex, &expected, created, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        CloseHandle(created);
}

static HANDLE rsmTraceLock(void)
{
    HANDLE mutex = __atomic_load_n(&traceMutex, __ATOMIC_ACQUIRE);
    if (mutex != NULL) WaitForSingleObject(mutex, INFINITE);
    return mutex;
}

static void rsmTraceUnlock(HANDLE mutex)
{
    if (mutex != NULL) ReleaseMutex(mutex);
}

void rsmTraceTimestamp(char* buffer)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    snprintf(buffer, 24, "%04d-%02d-%02d %02d:%02d:%02d.%03d", now.wYear % 10000, now.wMonth % 100, now.wDay % 100,
             now.wHour % 100, now.wMinute % 100, now.wSecond % 100, now.wMilliseconds % 1000);
}

/* Formats prefix, message and, where the format holds no newline of its
 * own, a newline.  A message too long for the buffer is cut and still ends
 * the line. */
static size_t rsmTraceFormat(char* out, const char* timestamp, DWORD threadId, int line, const char* format,
                             va_list args)
{
    int prefix = snprintf(out, RSM_TRACE_LINE_SIZE, "%s (%d) [%u] ", timestamp, line, (unsigned)threadId);
    size_t used = prefix < 0 ? 0 : (size_t)prefix;
    if (used >= RSM_TRACE_LINE_SIZE - 1) used = RSM_TRACE_LINE_SIZE - 2;

    size_t room = RSM_TRACE_LINE_SIZE - 1 - used; /* keeps one byte for a final newline */
    int message = vsnprintf(out + used, room, format, args);
    int cut = message < 0 || (size_t)message >= room;
    used += cut ? strlen(out + used) : (size_t)message;

    if (cut || strchr(format, '\n') == NULL) out[used++] = '\n';
    out[used] = '\0';
    return used;
}

/* Whether a line is due: the stream is open and, with requireActive, the
 * trace is active. */
static int rsmTraceDue(int requireActive)
{
    if (__atomic_load_n(&traceFile, __ATOMIC_RELAXED) == NULL) return 0;
    return !requireActive ||
           (__atomic_load_n(&traceEnabled, __ATOMIC_RELAXED) && __atomic_load_n(&traceStarted, __ATOMIC_RELAXED));
}

/* Writes one line when one is due; returns 0 when a line was written. */
static int rsmTraceEmit(int requireActive, int line, const char* format, va_list args)
{
    if (!rsmTraceDue(requireActive)) return -1;
    char timestamp[24];
    rsmTraceTimestamp(timestamp);
    DWORD threadId = GetCurrentThreadId();

    HANDLE mutex = rsmTraceLock();
    int written = -1;
    if (rsmTraceDue(requireActive)) {
        char text[RSM_TRACE_LINE_SIZE];
        size_t length = rsmTraceFormat(text, timestamp, threadId, line, format, args);
        fwrite(text, 1, length, traceFile);
        fflush(traceFile);
        written = 0;
    }
    rsmTraceUnlock(mutex);
    return written;
}

int rsmTraceWrite(int line, const char* format, va_list args) { return rsmTraceEmit(0, line, format, args); }

int rsmTrace(int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = rsmTraceEmit(1, line, format, args);
    va_end(args);
    return result;
}

/* rsmTrace without the printf checking, for texts that are their own format. */
static int rsmTraceUnchecked(int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = rsmTraceEmit(1, line, format, args);
    va_end(args);
    return result;
}

int rsmTraceText(int line, const char* text) { return rsmTraceUnchecked(line, text); }

int rsmTraceIf(int condition, int line, const char* format, ...)
{
    if (!condition) return -1;
    va_list args;
    va_start(args, format);
    int result = rsmTraceWrite(line, format, args);
    va_end(args);
    return result;
}

int rsmTraceGuid(const NTMS_GUID* guid, int line, const char* label)
{
    return rsmTrace(line, "%s GUID: {%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}\n", label, (unsigned)guid->Data1,
                    (unsigned)guid->Data2, (unsigned)guid->Data3, guid->Data4[0], guid->Data4[1], guid->Data4[2],
                    guid->Data4[3], guid->Data4[4], guid->Data4[5], guid->Data4[6], guid->Data4[7]);
}

int rsmTraceOpen(void)
{
    HANDLE mutex = rsmTraceLock();
    int result = 0;
    if (traceFile == NULL) {
        FILE* file = traceFileName[0] != '\0' ? fopen(traceFileName, "a+") : NULL;
        if (file == NULL) {
            result = -1;
        } else {
            setvbuf(file, NULL, _IONBF, 0);
            __atomic_store_n(&traceFile, file, __ATOMIC_RELAXED);
        }
    }
    rsmTraceUnlock(mutex);
    return result;
}

int rsmTraceClose(void)
{
    HANDLE mutex = rsmTraceLock();
    if (traceFile != NULL) {
        fclose(traceFile);
        __atomic_store_n(&traceFile, (FILE*)NULL, __ATOMIC_RELAXED);
    }
    rsmTraceUnlock(mutex);
    return 0;
}
