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
#define RAVIDEVI_VERSION_MINOR 1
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

/* Return codes.  Each entry point returns 0 or one of these; the block above
 * each prototype below says which, and when. */

/* The call did what it was asked. */
#define RSM_SUCCESS 0
/* RSM answered 1460 (time-out) to an allocation, a move or a mount. */
#define RSM_TIMEOUT 2
/* The media is not available (RSM answered 4300, 4308 or 4319), or a named
 * volume is not in the searched import pools. */
#define RSM_MEDIA_UNAVAILABLE 3
/* An RSM read or write around the main operation failed. */
#define RSM_ACCESS_FAILED 4
/* Out of memory while a volume is obtained or mounted: RSM answered 8 to an
 * allocation, a move, a mount or a walk's enumeration, or a list of
 * rsmAllocateFromScratch or of an import walk cannot be allocated; also the
 * first drive list of rsmDismountAllDrives.  Compare 131. */
#define RSM_OUT_OF_MEMORY 20
/* A mount failed otherwise; pools cannot be listed or read. */
#define RSM_MOUNT_FAILED 21
/* An allocation failed otherwise; the request pool cannot be read. */
#define RSM_ALLOCATE_FAILED 30
/* No RSM session: RSM or the network is not available. */
#define RSM_NO_SESSION 130
/* Out of memory while pools are built or a volume is looked up, released or
 * dismounted: a list of rsmBuildMediaPool, the first list of the lookup by
 * volume name, or the enlarged drive list of rsmDismountAllDrives cannot be
 * allocated, or RSM answered 8 to a top pool's creation, to the
 * deallocation of rsmDelete or rsmDeleteById, or to rsmDismount.  Compare
 * 20. */
#define RSM_NO_MEMORY 131
/* Not initialized, wrong configuration, refused input (a null argument, a
 * name that does not fit), or an RSM call failed without a code of its own. */
#define RSM_FAILED 132
/* An object is missing: the pool to open, any drive, or a ready library
 * with the media type. */
#define RSM_OBJECT_MISSING 147
/* The volume stayed busy through every release attempt. */
#define RSM_VOLUME_BUSY 156
/* The pool to remove answered 183 when opened. */
#define RSM_POOL_EXISTS 183
/* The volume was not found by its name, or the lookup failed; for
 * rsmQueryMedia also: its physical media cannot be read. */
#define RSM_VOLUME_NOT_FOUND 187

/* Status locations.  Every step that writes the caller's RsmStatus has a
 * number of its own; the block above each prototype lists its entry point's
 * numbers with the funcName and rc they are written with ("raw" is RSM's or
 * the system's raw result).  Two are shared by every entry point that takes
 * a status record:
 *   999  "Interface DLL not initialized", 132: the initialization guard,
 *        which runs first (all but rsmSysInitialize, rsmTraceSet and
 *        rsmTerminate); no RSM call is made and no other argument is read.
 *   906  "null argument", 132: a pointer that the entry point needs is
 *        null: a record, an out-pointer, a name, an id, an output buffer,
 *        or label data with a nonzero length.  Checked right after the
 *        guard, before anything is traced or asked of RSM; the caller's
 *        outputs are left alone.
 * A null status itself answers 132 and nothing is written or done. */
#define RSM_NULL_ARGUMENT_LOCATION 906

/* The sizes, NUL included, that rsmGetPData writes at most into its barCode
 * and sequenceNumber buffers. */
#define RSM_BAR_CODE_SIZE 64
#define RSM_SEQUENCE_NUMBER_SIZE 32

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

/* ---- Library state and trace ------------------------------------------ */

/* rsmSysInitialize - configure the library and mark it initialized.
 *
 * Takes a copy of the configuration and marks the library
 * initialized.  Called first; it may be called again, and each success
 * replaces the configuration and the names derived from it.
 *
 * Returns:
 *   0    the configuration is taken.
 *   132  info or status is null; info->version is not RSM_SYSINFO_VERSION;
 *        or a text field holds no NUL within its width.  The library keeps
 *        its earlier state, initialized or not.
 * Status locations:
 *   222  "rsmInitialize", 0: success.
 *   998  "rsmInitialize DLL version misma" (the name cut to 31
 *        characters), 132: wrong version.
 *   997  "rsmInitialize text unterminated", 132.
 *   906  "null argument", 132: info is null (refused before anything else,
 *        the trace set-up included). */
RSM_API int RSM_CDECL rsmSysInitialize(RsmSysInfo* info, RsmStatus* status);

/* rsmTraceSet - name the trace file and switch it on or off.
 *
 * Names and switches the trace file "rsmDllTrace.txt".  Works
 * before initialization too.  traceDir null or empty keeps the current
 * name; otherwise it is a directory ending with a path separator, to which
 * the file name is appended.  enable and begin each set their flag when
 * greater than 0, clear it when less than 0 and leave it at 0; the trace
 * is on while both flags are set.  Until a name is given, rsmSysInitialize
 * takes "rsmDllTrace.txt" in the current directory.
 *
 * Each line is "timestamp (source line) [thread id] message" and reaches
 * the file in one write, so it is there when the call returns and the
 * lines of threads or processes never interleave.  Switching the trace off
 * closes the file.  Should the mutex that guards the file not be created,
 * the trace stays off and a later rsmTraceSet that switches it on tries
 * again.  A trace line never changes what a call does or the thread's last
 * error.
 *
 * Returns 0 always; takes no status record. */
RSM_API int RSM_CDECL rsmTraceSet(const char* traceDir, int enable, int begin);

/* ---- Sessions ----------------------------------------------------------- */

/* rsmLibInitialize - open an RSM session and the library pool.
 *
 * Opens an RSM session under the instance's application
 * name (up to ten attempts, one second apart, while RSM answers 21 or 183)
 * and opens the library pool poolName below the instance top pool, so that
 * the caller learns its id.  Once the session is open *session holds it,
 * also when the pool then fails: the caller closes it with rsmTerminate.
 *
 * Returns:
 *   0    session in *session, the pool's id in *mediaPool.
 *   130  no session: the last attempt's error was 21, 1222 or 2250.
 *   132  not initialized; a null argument; the pool path does not fit; no
 *        session for another error; or the pool open failed with a result
 *        other than 4312 (the session is open).
 *   147  the session is open, but RSM has no pool of that name (4312).
 * Status locations:
 *   900  "pool path too long", 132: the instance top pool's path, a
 *        backslash and poolName do not fit 440 bytes; checked before the
 *        session is opened, *session is not written.
 *   21   "OpenNtmsSession", the last error: no session was opened.
 *   22   "CreateNtmsMediaPool", raw: the pool open, on every outcome.
 *   906, 999 as above. */
RSM_API int RSM_CDECL rsmLibInitialize(HANDLE* session, NTMS_GUID* mediaPool, const char* poolName, RsmStatus* status);

/* rsmTerminate - close an RSM session.
 *
 * Closes a session that rsmLibInitialize handed out.  Runs
 * no initialization guard and takes no status record.
 *
 * Returns RSM's raw result of the close (0 for success). */
RSM_API int RSM_CDECL rsmTerminate(HANDLE session);

/* rsmDismountAllDrives - dismount every labelled side from the drives.
 *
 * Through a session of its own, dismounts every side
 * with the label type "VRX Standard Label" that a drive holds (drive state
 * mounted or loaded, with a saved partition).  It stops at the first failed
 * read or dismount; the session is closed on every path that opened it, and
 * the close's outcome is only traced.
 *
 * Returns:
 *   0    every drive was looked at and every dismount succeeded.
 *   20   the drive list cannot be allocated (also after a failed session
 *        open: the list is still allocated, and its failure replaces the
 *        session's code).
 *   130  no session: RSM or the network is not available (21, 1222, 2250).
 *   131  the enlarged drive list cannot be allocated.
 *   132  not initialized; no session for another error; the drive
 *        enumeration failed; or reading a drive or its partition, or a
 *        dismount, failed.
 *   147  RSM knows no drive.
 * Status locations:
 *   400  "OpenNtmsSession", the last error: no session was opened.
 *   401  "LocalAlloc", 20: the drive list.
 *   402  "EnumerateNtmsObject", raw: the first enumeration, on every outcome.
 *   403  "item not found", 0: no drive.
 *   404  "LocalAlloc", 122, or 147 when the first enumeration answered
 *        4312: the enlarged drive list.
 *   405  "EnumerateNtmsObject", raw: the second enumeration failed.
 *   406  "GetNtmsObjectInformation", raw: reading a drive failed.
 *   407  "GetNtmsObjectInformation", raw: reading its partition failed.
 *   408  "DismountNtmsMedia", raw: a dismount failed.
 *   999 as above. */
RSM_API int RSM_CDECL rsmDismountAllDrives(RsmStatus* status);

/* ---- Media pools -------------------------------------------------------- */

/* rsmBuildMediaPool - create or set up the pools for one media type.
 *
 * Sets up the pools for one media type: the top pool and
 * the instance top pool, the library pool libraryName below the latter (for
 * the media type named medTypeName, ignoring case, of the first ready
 * library that offers it), the Import pool and its media import pool; then
 * gives the library pool its description and its scratch allocation and
 * deallocation policies.  Existing pools are opened and set up again;
 * nothing created before a failure is removed.
 *
 * Returns:
 *   0    all pools exist and the library pool is set up.
 *   131  RSM answered 8 to a top pool's creation, or a list of libraries
 *        or of media types cannot be allocated.
 *   132  not initialized; a null argument; a top pool or Import pool
 *        creation failed; a pool path does not fit; listing or reading the
 *        libraries or their media types failed; the library pool creation
 *        answered anything but 0 (183 included); or reading or writing the
 *        library pool's information failed.
 *   147  RSM has no library, or no ready library offers the media type.
 * Status locations, in the order of the steps:
 *   500  "CreateNtmsMediaPool", 131 or 132: the top pool's creation failed.
 *   501  "CreateNtmsMediaPool", 0, 131 or 132: the instance top pool's
 *        creation, on every outcome.
 *   901  "pool path too long", 132: the library pool path does not fit 440
 *        bytes (checked before the libraries are listed).
 *   61   "LocalAlloc", 0: the library list.
 *   6    "EnumerateNtmsObject", raw: the first library enumeration, on
 *        every outcome.
 *   105  "item not found", 0: RSM has no library.
 *   62   "LocalAlloc", 122, or 147 when the first enumeration answered
 *        4312: the enlarged library list.
 *   7    "EnumerateNtmsObject", raw: the second library enumeration failed.
 *   8    "GetNtmsObjectInformation", raw: reading a library failed.
 *   63   "LocalAlloc", 0: a library's media type list.
 *   9    "EnumerateNtmsObject", raw: each media type enumeration, on every
 *        outcome.
 *   10   "GetNtmsObjectInformation", raw: reading a media type failed.
 *   107  "item not found", 0: no ready library offers the media type.
 *   11   "CreateNtmsMediaPool", raw: the library pool, on every outcome;
 *        what a full success leaves.
 *   903  "pool path too long", 132: the Import pool path does not fit 520
 *        bytes.
 *   904  "pool path too long", 132: the media import pool path does not fit
 *        520 bytes (903 and 904 are both checked before either Import pool
 *        is created).
 *   201  "CreateNtmsMediaPool", 132: the Import pool's creation failed.
 *   202  "CreateNtmsMediaPool", 132: the media import pool's creation failed.
 *   12   "GetNtmsObjectInformation", raw: reading the library pool failed.
 *   13   "SetNtmsObjectInformation", raw: writing it back failed.
 *   906, 999 as above. */
RSM_API int RSM_CDECL rsmBuildMediaPool(HANDLE session, const char* libraryName, const char* medTypeName,
                                        RsmStatus* status);

/* rsmDestroyMediaPool - delete a library pool.
 *
 * Deletes the pool poolName directly below the
 * instance top pool, as a rule a library pool; it is opened by its path
 * (never created) to learn its id.  The pools above it and the Import pools
 * stay.
 *
 * Returns:
 *   0    the pool is deleted.
 *   132  not initialized; a null argument; the pool path does not fit;
 *        opening the pool failed with a result other than 183; or RSM
 *        refused the deletion.
 *   183  opening the pool answered 183; nothing was deleted.
 * Status locations:
 *   902  "pool path too long", 132: the pool path does not fit 440 bytes.
 *   16   "CreateNtmsMediaPool", raw: the open, on every outcome.
 *   17   "DeleteNtmsMediaPool", raw: the deletion, on every outcome.
 *   906, 999 as above. */
RSM_API int RSM_CDECL rsmDestroyMediaPool(HANDLE session, const char* poolName, RsmStatus* status);

/* ---- Volumes ------------------------------------------------------------ */

/* rsmAllocateFromScratch - allocate a new volume from the scratch media.
 *
 * Allocates a new volume from extP->mediaPool
 * within tlim and fills extP->LMID (written by RSM's allocation), PMID and
 * partId (the volume's first partition).  A volume whose ids cannot be read
 * is given back at once with rsmDeleteById; that release's outcome is only
 * traced and the status keeps the failing step.
 *
 * Returns:
 *   0    allocated; the three ids are set.
 *   2    the allocation answered 1460.
 *   3    the allocation answered 4308 or 4319.
 *   4    allocated, but reading its logical media, listing its partitions
 *        (or finding none) or reading its first partition failed; given
 *        back.
 *   20   the allocation answered 8; or the partition list cannot be
 *        allocated (given back).
 *   30   the allocation answered any other error.
 *   132  not initialized, or extP is null.
 * Status locations:
 *   1    "AllocateNtmsMedia", raw: the allocation, on every outcome; what a
 *        success leaves.
 *   2    "GetNtmsObjectInformation", raw: reading the logical media failed.
 *   60   "LocalAlloc", 0: the partition list.
 *   3    "EnumerateNtmsObject", raw (0 when none was found): the partition
 *        enumeration failed or found no partition.
 *   5    "GetNtmsObjectInformation", raw: reading the first partition failed.
 *   906, 999 as above. */
RSM_API int RSM_CDECL rsmAllocateFromScratch(RsmExt* extP, DWORD tlim, RsmStatus* status);

/* rsmGetSpecificVolser - obtain a volume by its name.
 *
 * Obtains the volume named extP->volser for the
 * request pool extP->mediaPool and fills extP->LMID, PMID and partId.  The
 * sources, in order: the request pool itself (the lookup by volume name);
 * then the application's media import pool of the request pool's media type
 * (the reclaim walk, which moves the medium into the request pool and
 * allocates the side there); then, only when the reclaim walk did not find
 * the volume, RSM's top-level Import pool (the side is allocated from where
 * it is).  A lookup that fails otherwise than for memory counts as a miss.
 * After a failed move or allocation PMID and partId name the side found.
 *
 * Returns:
 *   0    the ids are set: the volume was allocated in the request pool
 *        already, was found there unallocated and is allocated now, or a
 *        walk moved and allocated it.
 *   131  the lookup's first list cannot be allocated; no walk runs.
 *   132  not initialized, or extP is null.
 *   2, 3, 4, 20, 21, 30: the outcome of the last step tried (the
 *        allocation of location 48 or the last walk):
 *   2    RSM answered 1460 to the move or the allocation.
 *   3    the volume is in none of the searched pools, or RSM answered 4300,
 *        4308 or 4319 to the move or the allocation.
 *   4    a walk cannot list the partitions of the media import pool or read
 *        one of them, or RSM failed the move or the allocation otherwise.
 *   20   a walk cannot allocate a list, or RSM answered 8 to a walk's
 *        first enumeration of a list, to the move or to the allocation.
 *   21   a walk cannot list or read the pools.
 *   30   a walk cannot read the request pool.
 * Status locations: what the last step wrote.
 *   Lookup: 70, 37, 71, 38, 39, 103 as for rsmDelete; 39 is what finding
 *   an allocated volume leaves.
 *   48   "AllocateNtmsMedia", raw: allocating a volume found unallocated in
 *        the request pool (left there by a reclaim whose allocation failed
 *        after the move).
 *   Reclaim walk ("LocalAlloc" with 0, "EnumerateNtmsObject" and
 *   "GetNtmsObjectInformation" with raw, "item not found" with 0):
 *   300  reading the request pool failed.
 *   301, 302, 303, 304  the list of the request pool's parent's pools: first
 *        allocation, first enumeration, enlarged allocation, second
 *        enumeration.
 *   305  "item not found", the walk's code so far (0, 20 or 21): that list
 *        is empty.
 *   306  reading one of those pools.
 *   307  no pool named "Import" among them.
 *   308, 309, 310, 311  the list of the Import pool's media import pools,
 *        as 301 to 304.
 *   312  reading one media import pool.
 *   313  none has the request pool's media type.
 *   314, 315  the partition list of the chosen pool: allocation,
 *        enumeration.
 *   316  reading a partition failed.
 *   317  no partition carries the volume's name.
 *   318  "MoveToNtmsMediaPool", raw: the move into the request pool.
 *   319  "AllocateNtmsMedia", raw: the allocation; what a success leaves.
 *   Walk through RSM's top-level Import pool (the first top-level pool of
 *   type Import; no move), step for step with the same funcName and rc:
 *   27; 65, 28, 66, 29; 107; 30; 100; 67, 31, 68, 32; 33; 101; 69, 34;
 *   35; 102; 36 the allocation, what a success leaves.
 *   906, 999 as above. */
RSM_API int RSM_CDECL rsmGetSpecificVolser(RsmExt* extP, DWORD tlim, RsmStatus* status);

/* rsmDelete - release a volume by its name.
 *
 * Releases (deallocates) the volume named volser, found in the
 * pool *mediaPool, in one attempt: a busy volume is the caller's to retry.
 *
 * Returns:
 *   0    released.
 *   131  the lookup's first list cannot be allocated, or the deallocation
 *        answered 8.
 *   132  not initialized; a null argument; or the deallocation answered
 *        another error (170, busy, included).
 *   187  the volume is not in the pool, or the lookup failed.
 * Status locations:
 *   The lookup by volume name:
 *   70   "LocalAlloc", 0: its first list (131).
 *   37   "EnumerateNtmsObject", raw: the first partition enumeration, on
 *        every outcome (an empty pool leaves it with 0).
 *   71   "LocalAlloc", 0: the enlarged list (187).
 *   38   "EnumerateNtmsObject", raw: the second enumeration, on every
 *        outcome.
 *   39   "GetNtmsObjectInformation", raw: each partition read; a failed
 *        read ends the lookup.
 *   103  "item not found", 0: no side of the pool carries the name.
 *   14   "DeallocateNtmsMedia", raw: the deallocation.
 *   906, 999 as above. */
RSM_API int RSM_CDECL rsmDelete(const char* volser, HANDLE session, NTMS_GUID* mediaPool, RsmStatus* status);

/* rsmDeleteById - release a volume by its logical media id.
 *
 * Releases the logical media *mediaId, making up to five
 * attempts, each busy answer (170) followed by a pause of 1.5 seconds.
 *
 * Returns:
 *   0    released.
 *   131  the deallocation answered 8.
 *   132  not initialized; mediaId is null; or the deallocation answered
 *        another error.
 *   156  busy at all five attempts.
 * Status locations:
 *   15   "DeallocateNtmsMedia", raw: each attempt (170 after 156).
 *   906, 999 as above. */
RSM_API int RSM_CDECL rsmDeleteById(NTMS_GUID* mediaId, HANDLE session, RsmStatus* status);

/* ---- Media operations --------------------------------------------------- */

/* rsmMountMedia - mount a volume in a drive.
 *
 * Mounts extP->LMID in a drive of the one-entry drive list
 * extP->driveId, with the caller's options and timeout; RSM writes the
 * drive it used into driveId, and its device name is copied into
 * extP->driveName.
 *
 * Returns:
 *   0    mounted; driveId and driveName name the drive.
 *   2    the mount answered 1460.
 *   3    the mount answered 4300.
 *   4    mounted, but the drive cannot be read; the volume stays mounted
 *        and driveName is unchanged.
 *   20   the mount answered 8.
 *   21   the mount answered any other error.
 *   132  not initialized, or extP is null.
 * Status locations:
 *   23   "MountNtmsMedia", raw: the mount, on every outcome.
 *   40   "GetNtmsObjectInformation", raw: reading the drive, on every
 *        outcome; what a success leaves.
 *   906, 999 as above. */
RSM_API int RSM_CDECL rsmMountMedia(RsmExt* extP, DWORD options, DWORD timeout, RsmStatus* status);

/* rsmDismount - dismount a volume.
 *
 * Dismounts the logical media *LMID.
 *
 * Returns:
 *   0    dismounted.
 *   131  the dismount answered 8.
 *   132  not initialized; LMID is null; or the dismount answered another
 *        error.
 * Status locations:
 *   18   "DismountNtmsMedia", raw: the dismount, on every outcome.
 *   906, 999 as above. */
RSM_API int RSM_CDECL rsmDismount(HANDLE session, NTMS_GUID* LMID, RsmStatus* status);

/* rsmEjectMedia - ask an operator to take a volume out of its library.
 *
 * Asks an operator, through an RSM operator request, to take
 * the volume named volser (found in the pool *mediaPool) out of its
 * library.  The request's text is what FormatMsgFn writes for message
 * RSM_EJECT_MESSAGE with the volume name, the home slot's number and the
 * current library's name; without a FormatMsgFn no request is made.
 *
 * Returns:
 *   0    the request was submitted, or no FormatMsgFn is configured.
 *   131  the lookup's first list cannot be allocated.
 *   132  not initialized; a null argument; reading the physical media, its
 *        library or its home slot failed; FormatMsgFn wrote too long a
 *        text; or RSM refused the request.
 *   187  the volume is not in the pool, or the lookup failed.
 * Status locations:
 *   70, 37, 71, 38, 39, 103: the lookup, as for rsmDelete; a success
 *   leaves 39.
 *   43   "GetNtmsObjectInformation", raw: reading the physical media failed.
 *   44   "GetNtmsObjectInformation", raw: reading its library failed.
 *   45   "GetNtmsObjectInformation", raw: reading its home slot failed.
 *   47   "FormatMsgFn message too long", 132: the text with its NUL does
 *        not fit 260 bytes.
 *   46   "SubmitNtmsOperatorRequest", raw: the request was refused (the
 *        result of the last submission made).
 *   906, 999 as above. */
RSM_API int RSM_CDECL rsmEjectMedia(const char* volser, HANDLE session, NTMS_GUID* mediaPool, RsmStatus* status);

/* rsmQueryMedia - tell whether a volume lies in an online library.
 *
 * Answers whether the library that holds the volume named
 * volser (found in the pool *mediaPool) is an online library: *isOnline
 * becomes 1 for a LibraryType of NTMS_LIBRARYTYPE_ONLINE, else 0.
 * *isOnline is written only when the result is 0.
 *
 * Returns:
 *   0    answered.
 *   131  the lookup's first list cannot be allocated.
 *   132  not initialized; a null argument; or reading the library failed.
 *   187  the volume is not in the pool, the lookup failed, or reading its
 *        physical media failed.
 * Status locations:
 *   70, 37, 71, 38, 39, 103: the lookup, as for rsmDelete.
 *   24   "GetNtmsObjectInformation", raw: reading the physical media, on
 *        every outcome.
 *   25   "GetNtmsObjectInformation", raw: reading its library, on every
 *        outcome; what a success leaves.
 *   906, 999 as above. */
RSM_API int RSM_CDECL rsmQueryMedia(const char* volser, HANDLE session, NTMS_GUID* mediaPool, DWORD* isOnline,
                                    RsmStatus* status);

/* rsmGetPData - read a cartridge's bar code and sequence number.
 *
 * Reads the cartridge *PMID.  Once the call is accepted
 * *barCodeLength is 0.  On success sequenceNumber receives the sequence
 * number (at most RSM_SEQUENCE_NUMBER_SIZE bytes with its NUL) and, when
 * the bar code state is NTMS_BARCODESTATE_OK, barCode the bar code (at most
 * RSM_BAR_CODE_SIZE bytes with its NUL) and *barCodeLength its length;
 * otherwise barCode is left alone.  The status is written only on failure.
 *
 * Returns:
 *   0    read; the outputs are written as above.
 *   4    reading the cartridge failed; the texts are left alone.
 *   132  not initialized, or a null argument; no output is touched.
 * Status locations:
 *   20   "GetNtmsObjectInformation", raw: reading the cartridge failed.
 *   906, 999 as above. */
RSM_API int RSM_CDECL rsmGetPData(HANDLE session, NTMS_GUID* PMID, char* barCode, DWORD* barCodeLength,
                                  char* sequenceNumber, RsmStatus* status);

/* rsmUpdateRsmDB - name a side and hand its label to RSM.
 *
 * Gives the side *PartId the volume name volser as its name
 * and description, then hands labelLength bytes at labelData to RSM as the
 * label information of the logical media *LMID.  labelData may be null
 * when labelLength is 0.  A later step's failure does not undo the earlier
 * writes.  The status is written only on failure.
 *
 * Returns:
 *   0    both writes done.
 *   4    reading the side, writing it back, or handing over the label
 *        failed.
 *   132  not initialized; a null argument; or volser is longer than 63
 *        characters.
 * Status locations:
 *   905  "volume name too long", 132: volser does not fit the side's name
 *        field; refused before any RSM call.
 *   41   "GetNtmsObjectInformation", raw: reading the side failed.
 *   42   "SetNtmsObjectInformation", raw: writing it back failed.
 *   26   "UpdateNtmsOmidInfo", raw: handing over the label failed.
 *   906, 999 as above. */
RSM_API int RSM_CDECL rsmUpdateRsmDB(HANDLE session, NTMS_GUID* LMID, NTMS_GUID* PartId, const char* volser,
                                     DWORD labelLength, void* labelData, RsmStatus* status);

#ifdef __cplusplus
}
#endif

#endif
