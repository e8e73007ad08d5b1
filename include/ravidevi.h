/* ravidevi: keeps a host application's removable volumes in the libraries of
 * the Windows Removable Storage Manager (RSM).
 *
 * Every entry point is cdecl, returns one of the codes below and, except
 * rsmTraceSet and rsmTerminate, writes the caller's RsmStatus at its steps:
 * the name of the operation whose result is reported, that operation's raw
 * result and the number of the step (the location) that wrote it.
 *
 * On Windows this header takes HANDLE, DWORD and NTMS_GUID from <windows.h>
 * and <ntmsapi.h>; elsewhere from the RSM stand-in's platform header. */
#ifndef RAVIDEVI_H
#define RAVIDEVI_H

/* The version of this header and of the library built with it.  A new
 * major version may change the entry points or the records; minor and
 * patch versions keep them. */
#define RAVIDEVI_VERSION_MAJOR 1
#define RAVIDEVI_VERSION_MINOR 0
#define RAVIDEVI_VERSION_PATCH 0

#include <stddef.h>

#ifdef _WIN32
#include <windows.h>
#include <ntmsapi.h>
#else
#include <rsmsim/platform.h>
#endif

#if defined(_WIN32)
#define RSM_CDECL __cdecl
#if defined(RAVIDEVI_BUILDING)
#define RSM_API __declspec(dllexport)
#elif defined(RAVIDEVI_STATIC)
#define RSM_API
#else
#define RSM_API __declspec(dllimport)
#endif
#else
#define RSM_CDECL
#if defined(RAVIDEVI_BUILDING)
#define RSM_API __attribute__((visibility("default")))
#else
#define RSM_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes.  Each entry point returns 0 or one of these. */

/* The call did what it was asked. */
#define RSM_SUCCESS 0
/* RSM answered 1460 (time-out) to an allocation, a move or a mount. */
#define RSM_TIMEOUT 2
/* The media is not available (RSM answered 4300, 4308 or 4319), or a named
 * volume is not in the searched import pools. */
#define RSM_MEDIA_UNAVAILABLE 3
/* An RSM read or write around the main operation failed. */
#define RSM_ACCESS_FAILED 4
/* A list cannot be allocated, or RSM answered 8 (out of memory). */
#define RSM_OUT_OF_MEMORY 20
/* A mount failed otherwise; pools cannot be listed or read. */
#define RSM_MOUNT_FAILED 21
/* An allocation failed otherwise; the request pool cannot be read. */
#define RSM_ALLOCATE_FAILED 30
/* No RSM session: RSM or the network is not available. */
#define RSM_NO_SESSION 130
/* A list cannot be allocated, or RSM answered 8 (out of memory). */
#define RSM_NO_MEMORY 131
/* Not initialized, wrong configuration, refused input, or an RSM call
 * failed without a code of its own. */
#define RSM_FAILED 132
/* An object is missing: the pool to open, any drive, or a ready library
 * with the media type. */
#define RSM_OBJECT_MISSING 147
/* The volume stayed busy through every release attempt. */
#define RSM_VOLUME_BUSY 156
/* The pool to remove answered 183 when opened. */
#define RSM_POOL_EXISTS 183
/* The volume was not found by its name, or the lookup failed. */
#define RSM_VOLUME_NOT_FOUND 187

/* Status locations that the library chooses for its own refusals and for
 * failures that have no RSM step of their own:
 *   5    rsmAllocateFromScratch: reading the first partition failed
 *        ("GetNtmsObjectInformation", raw result).
 *   43   rsmEjectMedia: reading the physical media failed
 *        ("GetNtmsObjectInformation", raw result).
 *   44   rsmEjectMedia: reading its current library failed (likewise).
 *   45   rsmEjectMedia: reading its home slot failed (likewise).
 *   46   rsmEjectMedia: the operator request was refused
 *        ("SubmitNtmsOperatorRequest", raw result).
 *   47   rsmEjectMedia: FormatMsgFn wrote more than 259 characters
 *        ("FormatMsgFn message too long", 132).
 *   48   rsmGetSpecificVolser: the volume was found in the request pool
 *        but not allocated (a reclaim whose allocation failed after the
 *        move left it there); its allocation ("AllocateNtmsMedia", raw
 *        result).
 *   900  rsmLibInitialize: the pool path does not fit 440 bytes (checked
 *        before the session is opened; the handle variable is not written).
 *   901  rsmBuildMediaPool: the library pool path does not fit 440 bytes
 *        (checked once the top pools exist, before the libraries are listed).
 *   902  rsmDestroyMediaPool: the pool path does not fit 440 bytes.
 *   903  rsmBuildMediaPool: the Import pool path does not fit 520 bytes.
 *   904  rsmBuildMediaPool: the media import pool path does not fit 520 bytes
 *        (903 and 904 are both checked before either Import pool is created).
 *        (900 to 904 write "pool path too long", 132, before any RSM call
 *        of their step.)
 *   905  rsmUpdateRsmDB: the volume name has more than 63 characters
 *        ("volume name too long", 132, before any RSM call).
 *   997  rsmSysInitialize: a text field of RsmSysInfo holds no NUL within
 *        its width ("rsmInitialize text unterminated", 132); the library
 *        state is unchanged. */

/* Layout version of RsmSysInfo that this library accepts. */
#define RSM_SYSINFO_VERSION 1u

/* The message number with which rsmEjectMedia calls FormatMsgFn. */
#define RSM_EJECT_MESSAGE 28553

/* The host application's message function: writes the text of message
 * messageNumber, built from the three values, into buffer (260 bytes, NUL
 * included).  Its result is not used. */
typedef int(RSM_CDECL* RsmFormatMsgFn)(char* buffer, int messageNumber, const char* volser, DWORD slotNumber,
                                       const char* libraryName);

/* The configuration record handed to rsmSysInitialize (460 bytes on 32-bit
 * builds).  Each text holds its NUL within its width. */
typedef struct RsmSysInfo {
    DWORD version;              /* RSM_SYSINFO_VERSION */
    char TopPoolName[129];      /* top-level pool of all the host application's pools */
    char ApplName[65];          /* application name */
    char InstanceName[258];     /* this instance of the host application */
    RsmFormatMsgFn FormatMsgFn; /* operator message function, or null */
} RsmSysInfo;

/* The caller's status record (40 bytes).  funcName is written with its NUL;
 * the bytes behind the NUL keep the caller's contents. */
typedef struct RsmStatus {
    char funcName[32]; /* operation whose result is reported */
    DWORD rc;          /* that operation's raw result */
    DWORD location;    /* number of the step that wrote the status */
} RsmStatus;

/* The volume request record.  The host application fills session,
 * mediaPool and, for a named volume, volser; the library fills the ids,
 * the drive and the drive's device name. */
typedef struct RsmExt {
    HANDLE session;      /* RSM session from rsmLibInitialize */
    NTMS_GUID mediaPool; /* pool that the request is about */
    NTMS_GUID LMID;      /* logical media id of the volume */
    NTMS_GUID PMID;      /* physical media id of the volume's medium */
    NTMS_GUID partId;    /* partition (side) that carries the volume */
    NTMS_GUID driveId;   /* drive list of a mount; then the drive that holds it */
    char driveName[68];  /* device name of that drive: at most 63 characters and the NUL */
    char volser[256];    /* volume name, read only up to its NUL; a host may
                            allocate the record longer for a longer name */
} RsmExt;

#if defined(__cplusplus)
#define RSM_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define RSM_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
/* C99: an array type of negative size where the condition fails. */
#define RSM_STATIC_ASSERT_NAME(line) RSM_STATIC_ASSERT_NAME2(line)
#define RSM_STATIC_ASSERT_NAME2(line) rsmStaticAssert##line
#define RSM_STATIC_ASSERT(cond, msg) typedef char RSM_STATIC_ASSERT_NAME(__LINE__)[(cond) ? 1 : -1]
#endif

#if defined(_WIN32) && !defined(_WIN64)
RSM_STATIC_ASSERT(sizeof(NTMS_GUID) == 16, "NTMS_GUID is 16 bytes");
RSM_STATIC_ASSERT(offsetof(RsmSysInfo, version) == 0, "RsmSysInfo.version at 0");
RSM_STATIC_ASSERT(offsetof(RsmSysInfo, TopPoolName) == 4, "RsmSysInfo.TopPoolName at 4");
RSM_STATIC_ASSERT(offsetof(RsmSysInfo, ApplName) == 133, "RsmSysInfo.ApplName at 133");
RSM_STATIC_ASSERT(offsetof(RsmSysInfo, InstanceName) == 198, "RsmSysInfo.InstanceName at 198");
RSM_STATIC_ASSERT(offsetof(RsmSysInfo, FormatMsgFn) == 456, "RsmSysInfo.FormatMsgFn at 456");
RSM_STATIC_ASSERT(sizeof(RsmSysInfo) == 460, "RsmSysInfo is 460 bytes");
RSM_STATIC_ASSERT(offsetof(RsmStatus, funcName) == 0, "RsmStatus.funcName at 0");
RSM_STATIC_ASSERT(offsetof(RsmStatus, rc) == 32, "RsmStatus.rc at 32");
RSM_STATIC_ASSERT(offsetof(RsmStatus, location) == 36, "RsmStatus.location at 36");
RSM_STATIC_ASSERT(sizeof(RsmStatus) == 40, "RsmStatus is 40 bytes");
RSM_STATIC_ASSERT(offsetof(RsmExt, session) == 0, "RsmExt.session at 0");
RSM_STATIC_ASSERT(offsetof(RsmExt, mediaPool) == 4, "RsmExt.mediaPool at 4");
RSM_STATIC_ASSERT(offsetof(RsmExt, LMID) == 20, "RsmExt.LMID at 20");
RSM_STATIC_ASSERT(offsetof(RsmExt, PMID) == 36, "RsmExt.PMID at 36");
RSM_STATIC_ASSERT(offsetof(RsmExt, partId) == 52, "RsmExt.partId at 52");
RSM_STATIC_ASSERT(offsetof(RsmExt, driveId) == 68, "RsmExt.driveId at 68");
RSM_STATIC_ASSERT(offsetof(RsmExt, driveName) == 84, "RsmExt.driveName at 84");
RSM_STATIC_ASSERT(offsetof(RsmExt, volser) == 152, "RsmExt.volser at 152");
#endif

/* Library state and trace. */
RSM_API int RSM_CDECL rsmSysInitialize(RsmSysInfo* info, RsmStatus* status);
RSM_API int RSM_CDECL rsmTraceSet(const char* traceDir, int enable, int begin);

/* Sessions. */
RSM_API int RSM_CDECL rsmLibInitialize(HANDLE* session, NTMS_GUID* mediaPool, const char* poolName, RsmStatus* status);
RSM_API int RSM_CDECL rsmTerminate(HANDLE session);
RSM_API int RSM_CDECL rsmDismountAllDrives(RsmStatus* status);

/* Media pools. */
RSM_API int RSM_CDECL rsmBuildMediaPool(HANDLE session, const char* libraryName, const char* medTypeName,
                                        RsmStatus* status);
RSM_API int RSM_CDECL rsmDestroyMediaPool(HANDLE session, const char* poolName, RsmStatus* status);

/* Volumes. */
RSM_API int RSM_CDECL rsmAllocateFromScratch(RsmExt* extP, DWORD tlim, RsmStatus* status);
RSM_API int RSM_CDECL rsmGetSpecificVolser(RsmExt* extP, DWORD tlim, RsmStatus* status);
RSM_API int RSM_CDECL rsmDelete(const char* volser, HANDLE session, NTMS_GUID* mediaPool, RsmStatus* status);
RSM_API int RSM_CDECL rsmDeleteById(NTMS_GUID* mediaId, HANDLE session, RsmStatus* status);

/* Media operations. */
RSM_API int RSM_CDECL rsmMountMedia(RsmExt* extP, DWORD options, DWORD timeout, RsmStatus* status);
RSM_API int RSM_CDECL rsmDismount(HANDLE session, NTMS_GUID* LMID, RsmStatus* status);
RSM_API int RSM_CDECL rsmEjectMedia(const char* volser, HANDLE session, NTMS_GUID* mediaPool, RsmStatus* status);
RSM_API int RSM_CDECL rsmQueryMedia(const char* volser, HANDLE session, NTMS_GUID* mediaPool, DWORD* isOnline,
                                    RsmStatus* status);
RSM_API int RSM_CDECL rsmGetPData(HANDLE session, NTMS_GUID* PMID, char* barCode, DWORD* barCodeLength,
                                  char* sequenceNumber, RsmStatus* status);
RSM_API int RSM_CDECL rsmUpdateRsmDB(HANDLE session, NTMS_GUID* LMID, NTMS_GUID* PartId, const char* volser,
                                     DWORD labelLength, void* labelData, RsmStatus* status);

#ifdef __cplusplus
}
#endif

#endif
