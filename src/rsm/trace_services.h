/* The kernel services that the trace log uses: its mutex, the calling
 * thread's id, the local time and the thread's last error.  The trace calls
 * them only through these wrappers. */
#ifndef RAVIDEVI_RSM_TRACE_SERVICES_H
#define RAVIDEVI_RSM_TRACE_SERVICES_H

#include "rsm/rsm.h"

/* An unnamed mutex that nobody owns yet; NULL when it cannot be made. */
static inline HANDLE rsmTraceMutexCreate(void) { return CreateMutexA(NULL, FALSE, NULL); }
/* Waits without time limit; the mutex is recursive. */
static inline void rsmTraceMutexWait(HANDLE mutex) { WaitForSingleObject(mutex, INFINITE); }
static inline void rsmTraceMutexRelease(HANDLE mutex) { ReleaseMutex(mutex); }
static inline void rsmTraceMutexClose(HANDLE mutex) { CloseHandle(mutex); }

static inline DWORD rsmTraceThreadId(void) { return GetCurrentThreadId(); }
static inline void rsmTraceLocalTime(SYSTEMTIME* now) { GetLocalTime(now); }

static inline DWORD rsmTraceLastError(void) { return GetLastError(); }
static inline void rsmTraceRestoreLastError(DWORD error) { SetLastError(error); }

#endif
