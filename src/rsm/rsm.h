/* The binding to the Removable Storage Manager and the few kernel services
 * that the library uses.  On Windows these are the platform's own NTMSAPI
 * and kernel32; elsewhere the stand-in provides the same names and
 * signatures.  No other file of the library knows which one it talks to.
 *
 * This header gives the platform's types and constants.  The calls
 * themselves are made only by the wrappers beside it, one header per family
 * (session_calls.h, pool_calls.h, object_calls.h, media_calls.h, kernel.h):
 * a wrapper fills in what every call passes alike, makes the call and
 * traces its result under the source line of its caller. */
#ifndef RAVIDEVI_RSM_H
#define RAVIDEVI_RSM_H

#ifdef _WIN32
#include <windows.h>
#include <ntmsapi.h>
#else
#include <rsmsim/platform.h>
#endif

#include <stdint.h>

/* The size that the library puts into every object information record. */
#define RSM_OBJECT_INFO_SIZE ((DWORD)sizeof(NTMS_OBJECTINFORMATIONA))

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(NTMS_OBJECTINFORMATIONA) == 896, "RSM object information record is 896 bytes");
#endif

/* A session handle as the trace shows it ("%u"). */
static inline unsigned rsmHandleNumber(HANDLE handle) { return (unsigned)(uintptr_t)handle; }

/* The wide operator request, looked up at run time. */
typedef DWORD(WINAPI* RsmSubmitOperatorRequestWFn)(HANDLE session, DWORD request, LPCWSTR message, LPNTMS_GUID arg1Id,
                                                   LPNTMS_GUID arg2Id, LPNTMS_GUID requestId);

#endif
