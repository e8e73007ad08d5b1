/* The trace log.
 *
 * The trace mutex guards the stream and the flags: rsmTraceSet changes them
 * with the mutex held (it is recursive, so rsmTraceSet writes its own lines
 * while it holds it), and a writer checks them and writes its line with the
 * mutex held.  Everything else a writer does, the timestamp, the thread id
 * and the formatting of the whole line, happens before it takes the mutex,
 * so the mutex covers one check and one write.  Without a mutex no file is
 * opened and no line is written.
 *
 * A trace call first looks at the live word (RSM_TRACE_LIVE), which the
 * changes keep up to date, so that a line that is not due costs one load.
 *
 * Each line goes to the unbuffered stream, opened for appending, in one
 * write: it is in the file when the call returns, and lines of threads or
 * processes appending to the same file never interleave.
 *
 * A trace call keeps the thread's last error: the caller may read the error
 * of its RSM call after the line that reports the call. */
#include "frame/trace.h"

#include <string.h>

#include "rsm/trace_services.h"

void rsmTraceCreateMutex(void)
{
    RsmTraceState* trace = &rsmLibrary.trace;
    if (__atomic_load_n(&trace->mutex, __ATOMIC_ACQUIRE) != NULL) return;
    HANDLE created = rsmTraceMutexCreate();
    if (created == NULL) return;
    HANDLE expected = NULL;
    if (!__atomic_compare_exchange_n(&trace->mutex, &expected, created, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        rsmTraceMutexClose(created);
}

static HANDLE rsmTraceMutex(void) { return __atomic_load_n(&rsmLibrary.trace.mutex, __ATOMIC_ACQUIRE); }

void rsmTraceUpdateLive(void)
{
    const RsmTraceState* trace = &rsmLibrary.trace;
    int live = trace->enabled && trace->started && trace->file != NULL;
    __atomic_store_n(&rsmLibrary.trace.live, live, __ATOMIC_RELAXED);
}

/* value in exactly width decimal digits, zero-padded. */
static char* rsmTracePutFixed(char* out, unsigned value, int width)
{
    for (int i = width - 1; i >= 0; i--) {
        out[i] = (char)('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

static char* rsmTracePutUnsigned(char* out, unsigned value)
{
    char digits[10];
    int count = 0;
    do {
        digits[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

static char* rsmTracePutSigned(char* out, int value)
{
    unsigned magnitude = (unsigned)value;
    if (value < 0) {
        *out++ = '-';
        magnitude = 0u - magnitude;
    }
    return rsmTracePutUnsigned(out, magnitude);
}

/* "YYYY-MM-DD hh:mm:ss.mmm", 23 characters, without a NUL. */
static char* rsmTracePutTimestamp(char* out)
{
    SYSTEMTIME now;
    rsmTraceLocalTime(&now);
    out = rsmTracePutFixed(out, now.wYear % 10000u, 4);
    *out++ = '-';
    out = rsmTracePutFixed(out, now.wMonth % 100u, 2);
    *out++ = '-';
    out = rsmTracePutFixed(out, now.wDay % 100u, 2);
    *out++ = ' ';
    out = rsmTracePutFixed(out, now.wHour % 100u, 2);
    *out++ = ':';
    out = rsmTracePutFixed(out, now.wMinute % 100u, 2);
    *out++ = ':';
    out = rsmTracePutFixed(out, now.wSecond % 100u, 2);
    *out++ = '.';
    return rsmTracePutFixed(out, now.wMilliseconds % 1000u, 3);
}

void rsmTraceTimestamp(char* buffer) { *rsmTracePutTimestamp(buffer) = '\0'; }

/* Formats the whole line into out (RSM_TRACE_LINE_SIZE bytes): the prefix
 * "timestamp (line) [thread] ", the message and, where the format holds no
 * newline of its own, a newline.  A message too long for the buffer is cut
 * and still ends the line.  Returns the line's length. */
static size_t rsmTraceFormat(char* out, int line, const char* format, va_list args)
{
    char* end = rsmTracePutTimestamp(out);
    *end++ = ' ';
    *end++ = '(';
    end = rsmTracePutSigned(end, line);
    *end++ = ')';
    *end++ = ' ';
    *end++ = '[';
    end = rsmTracePutUnsigned(end, (unsigned)rsmTraceThreadId());
    *end++ = ']';
    *end++ = ' ';
    size_t used = (size_t)(end - out); /* at most 53 */

    size_t room = RSM_TRACE_LINE_SIZE - 1 - used; /* keeps one byte for a final newline */
    int message = vsnprintf(out + used, room, format, args);
    int cut = message < 0 || (size_t)message >= room;
    used += cut ? strlen(out + used) : (size_t)message;

    if (cut || strchr(format, '\n') == NULL) out[used++] = '\n';
    out[used] = '\0';
    return used;
}

/* Writes one line when one is due: with requireActive, when the trace is
 * active, otherwise whenever the file is open.  Returns 0 when a line was
 * written. */
static int rsmTraceEmit(int requireActive, int line, const char* format, va_list args)
{
    HANDLE mutex = rsmTraceMutex();
    if (mutex == NULL) return -1;
    if (requireActive && !RSM_TRACE_LIVE()) return -1;
    DWORD lastError = rsmTraceLastError();

    char text[RSM_TRACE_LINE_SIZE];
    size_t length = rsmTraceFormat(text, line, format, args);

    RsmTraceState* trace = &rsmLibrary.trace;
    int written = -1;
    rsmTraceMutexWait(mutex);
    if (trace->file != NULL && (!requireActive || (trace->enabled && trace->started))) {
        /* The stream is unbuffered: the line is in the file on return. */
        fwrite(text, 1, length, trace->file);
        written = 0;
    }
    rsmTraceMutexRelease(mutex);

    rsmTraceRestoreLastError(lastError);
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
    HANDLE mutex = rsmTraceMutex();
    if (mutex == NULL) return -1; /* a stream that no mutex guards is never opened */
    RsmTraceState* trace = &rsmLibrary.trace;
    int result = 0;
    rsmTraceMutexWait(mutex);
    if (trace->file == NULL) {
        FILE* file = trace->fileName[0] != '\0' ? fopen(trace->fileName, "a+") : NULL;
        if (file == NULL) {
            result = -1;
        } else {
            setvbuf(file, NULL, _IONBF, 0);
            trace->file = file;
        }
    }
    rsmTraceUpdateLive();
    rsmTraceMutexRelease(mutex);
    return result;
}

int rsmTraceClose(void)
{
    HANDLE mutex = rsmTraceMutex();
    if (mutex == NULL) return 0; /* then no file was opened */
    RsmTraceState* trace = &rsmLibrary.trace;
    rsmTraceMutexWait(mutex);
    if (trace->file != NULL) {
        fclose(trace->file);
        trace->file = NULL;
    }
    rsmTraceUpdateLive();
    rsmTraceMutexRelease(mutex);
    return 0;
}

void rsmTraceReset(void)
{
    rsmTraceClose();
    HANDLE mutex = rsmTraceMutex();
    if (mutex != NULL) rsmTraceMutexClose(mutex);
    __atomic_store_n(&rsmLibrary.trace.mutex, (HANDLE)NULL, __ATOMIC_RELEASE);
}
