/* Windows base types, error codes and kernel services as the stand-in
 * provides them where there is no Windows.  Names, values and signatures are
 * those of the Win32 API, so that code written against <windows.h> compiles
 * unchanged.  Wide characters are 16 bits wide on every build. */
#ifndef RSMSIM_WINTYPES_H
#define RSMSIM_WINTYPES_H

#ifdef _WIN32
#error "rsmsim/wintypes.h is for builds without Windows; include <windows.h>"
#endif

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(RSMSIM_BUILDING)
/* Keeps these functions exported even when the library is compiled with hidden visibility. */
#define RSMSIM_API __attribute__((visibility("default")))
#else
#define RSMSIM_API
#endif

#define WINAPI
#define CALLBACK
#define __cdecl
#define __stdcall

typedef uint32_t DWORD;
/* A fixed 32-bit type, because long is 64 bits wide on 64-bit Linux. */
typedef int32_t LONG;
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t UINT;
typedef char CHAR;
/* An L"" literal does not fit here where wchar_t is 32 bits wide; u"" literals have the matching
   width. */
typedef uint16_t WCHAR;
typedef size_t SIZE_T;
typedef void* LPVOID;
typedef void* HANDLE;
typedef void* HLOCAL;
typedef void* HMODULE;
typedef DWORD* LPDWORD;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef BOOL* LPBOOL;
typedef intptr_t INT_PTR;
typedef INT_PTR(WINAPI* FARPROC)(void);

/* Both members share the same eight bytes: on a little-endian machine a QuadPart of 0x100000002
   reads as HighPart 1 and LowPart 2. */
typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    int64_t QuadPart;
} LARGE_INTEGER;

typedef struct _GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID;

/* Eight WORDs without padding make 16 bytes. setClock asserts this size and copies the structure
   as two 64-bit halves, so a change of layout breaks the fixed clock. */
typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

#define TRUE 1
#define FALSE 0
/* Differs from null, which is what CreateMutexA returns on failure; the wait and CloseHandle
   refuse both values. */
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_ABANDONED 0x80u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#define LMEM_FIXED 0x0000u
#define LMEM_ZEROINIT 0x0040u
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define CP_ACP 0u

#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_DRIVE 15L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NOT_READY 21L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_BUSY 170L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_NO_NETWORK 1222L
#define ERROR_CANCELLED 1223L
#define ERROR_TIMEOUT 1460L
#define ERROR_NOT_CONNECTED 2250L
#define ERROR_INVALID_MEDIA 4300L
#define ERROR_INVALID_LIBRARY 4301L
#define ERROR_INVALID_MEDIA_POOL 4302L
#define ERROR_DRIVE_MEDIA_MISMATCH 4303L
#define ERROR_MEDIA_OFFLINE 4304L
#define ERROR_LIBRARY_OFFLINE 4305L
#define ERROR_EMPTY 4306L
#define ERROR_NOT_EMPTY 4307L
#define ERROR_MEDIA_UNAVAILABLE 4308L
#define ERROR_RESOURCE_DISABLED 4309L
#define ERROR_OBJECT_NOT_FOUND 4312L
#define ERROR_DATABASE_FAILURE 4313L
#define ERROR_MEDIA_INCOMPATIBLE 4315L
#define ERROR_INVALID_OPERATION 4317L
#define ERROR_DEVICE_NOT_AVAILABLE 4319L
#define ERROR_MEDIA_NOT_AVAILABLE 4318L
#define ERROR_REQUEST_REFUSED 4320L
#define ERROR_INVALID_STATE 5023L

/* Kernel services.  The mutex is recursive for its owner, as a Windows
 * mutex is. */
RSMSIM_API HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
/* Each successful wait by the owner adds one to the depth, so two nested waits need two
   ReleaseMutex calls before another thread can get in. */
RSMSIM_API DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
/* Ownership is checked against the OS thread id, not the id planted with setThreadId. The owner
   field is cleared before the unlock, since a later store could wipe out the next owner's id. */
RSMSIM_API BOOL WINAPI ReleaseMutex(HANDLE mutex);
RSMSIM_API BOOL WINAPI CloseHandle(HANDLE handle);
RSMSIM_API DWORD WINAPI GetCurrentThreadId(void);
RSMSIM_API void WINAPI GetLocalTime(LPSYSTEMTIME time);
/* Records the duration and returns at once unless setRealSleep has turned real waiting on. */
RSMSIM_API void WINAPI Sleep(DWORD milliseconds);
/* Read it straight after the failing call: with noise set, even a successful wait, release or
   GetLocalTime overwrites it. */
RSMSIM_API DWORD WINAPI GetLastError(void);
RSMSIM_API void WINAPI SetLastError(DWORD error);
/* A request for 0 bytes still yields a one-byte block, so null always means failure. */
RSMSIM_API HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
RSMSIM_API HLOCAL WINAPI LocalFree(HLOCAL memory);
RSMSIM_API HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
/* Finds a single name, compared case-sensitively, and only while the wide entry is switched on;
   callers must cast the result back to the real signature. */
RSMSIM_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
RSMSIM_API BOOL WINAPI FreeLibrary(HMODULE module);
RSMSIM_API UINT WINAPI GetACP(void);
/* A wideCount of 0 only asks for the size. A multiByteCount of -1 includes the terminator: "abc"
   needs 4 units, but with a count of 3 it gets 3 and no terminator. */
RSMSIM_API int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wide,
                                          int wideCount);

#ifdef __cplusplus
}
#endif

#endif
