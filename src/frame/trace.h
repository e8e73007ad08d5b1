/* The trace log: one plain text file, one line per step, each line with a
 * timestamp, the source line that wrote it and the calling thread's id. */
#ifndef RAVIDEVI_FRAME_TRACE_H
#define RAVIDEVI_FRAME_TRACE_H

#include <stdarg.h>
#include <stdio.h>

#include "frame/state.h"
#include "rsm/rsm.h"

#define RSM_TRACE_BASE_NAME "rsmDllTrace.txt"
/* Room for one whole line: prefix, message and newline. */
#define RSM_TRACE_LINE_SIZE 4096

#if defined(__GNUC__)
#define RSM_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define RSM_PRINTF(fmt, args)
#endif

/* Whether a line may be due: one load, so that a step whose line is not
 * due pays nothing more.  The writer decides for good under the mutex. */
#define RSM_TRACE_LIVE() __atomic_load_n(&rsmLibrary.trace.live, __ATOMIC_RELAXED)

/* Every trace call passes the number of its own source line through these
 * macros. */
#define RSM_TRACE(...) ((void)(RSM_TRACE_LIVE() ? rsmTrace(__LINE__, __VA_ARGS__) : 0))
#define RSM_TRACE_GUID(guid, label) ((void)(RSM_TRACE_LIVE() ? rsmTraceGuid((guid), __LINE__, (label)) : 0))
/* A fixed text chosen from a table: written as the line's format, so that
 * its own newline ends the line; such texts hold no conversion. */
#define RSM_TRACE_TEXT(text) ((void)(RSM_TRACE_LIVE() ? rsmTraceText(__LINE__, (text)) : 0))

int rsmTrace(int line, const char* format, ...) RSM_PRINTF(2, 3);
int rsmTraceIf(int condition, int line, const char* format, ...) RSM_PRINTF(3, 4);
int rsmTraceGuid(const NTMS_GUID* guid, int line, const char* label);
int rsmTraceText(int line, const char* text);
int rsmTraceWrite(int line, const char* format, va_list args) RSM_PRINTF(2, 0);
void rsmTraceTimestamp(char* buffer);
int rsmTraceOpen(void);
int rsmTraceClose(void);

/* Creates the trace mutex once; a second caller finds it made.  When it
 * cannot be created the trace stays off, and the next caller tries again. */
void rsmTraceCreateMutex(void);
/* Recomputes the live word from the flags and the stream; called after
 * each change of either, with the mutex held when there is one. */
void rsmTraceUpdateLive(void);
/* Closes the file and the mutex (for the library's reset). */
void rsmTraceReset(void);

#endif
