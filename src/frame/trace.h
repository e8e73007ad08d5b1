/* The trace log: one plain text file, one line per step, each line with a
 * timestamp, the source line that wrote it and the calling thread's id. */
#ifndef RAVIDEVI_FRAME_TRACE_H
#define RAVIDEVI_FRAME_TRACE_H

#include <stdarg.h>
#include <stdio.h>

#include "rsm/rsm.h"

#define RSM_TRACE_FILE_NAME_SIZE 2048
#define RSM_TRACE_BASE_NAME "rsmDllTrace.txt"
/* Room for one whole line: prefix, message and newline. */
#define RSM_TRACE_LINE_SIZE 4096

extern int traceEnabled;
extern int traceStarted;
extern FILE* traceFile;
extern HANDLE traceMutex;
extern char traceFileName[RSM_TRACE_FILE_NAME_SIZE];

#if defined(__GNUC__)
#define RSM_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define RSM_PRINTF(fmt, args)
#endif

/* Every trace call passes the number of its own source line through these
 * macros. */
#define RSM_TRACE(...) rsmTrace(__LINE__, __VA_ARGS__)
#define RSM_TRACE_GUID(guid, label) rsmTraceGuid((guid), __LINE__, (label))
/* A fixed text chosen from a table: written as the line's format, so that
 * its own newline ends the line; such texts hold no conversion. */
#define RSM_TRACE_TEXT(text) rsmTraceText(__LINE__, (text))

int rsmTrace(int line, const char* format, ...) RSM_PRINTF(2, 3);
int rsmTraceIf(int condition, int line, const char* format, ...) RSM_PRINTF(3, 4);
int rsmTraceGuid(const NTMS_GUID* guid, int line, const char* label);
int rsmTraceText(int line, const char* text);
int rsmTraceWrite(int line, const char* format, va_list args) RSM_PRINTF(2, 0);
void rsmTraceTimestamp(char* buffer);
int rsmTraceOpen(void);
int rsmTraceClose(void);

/* Creates the trace mutex once; a second caller finds it made. */
void rsmTraceCreateMutex(void);

#endif
