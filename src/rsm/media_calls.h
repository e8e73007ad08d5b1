/* RSM's media operations: allocation and release of volumes, mount and
 * dismount, the on-media label information and operator requests.  Each
 * call traces under the caller's source line, which the macros pass. */
#ifndef RAVIDEVI_RSM_MEDIA_CALLS_H
#define RAVIDEVI_RSM_MEDIA_CALLS_H

#include "rsm/rsm.h"

/* AllocateNtmsMedia from pool, of the side partition (or none), with no
 * record; RSM writes the logical media id into *lmid.  Its GUID line,
 * under lmidLabel, comes before the result line. */
DWORD rsmCallAllocateMedia(int line, HANDLE session, NTMS_GUID* pool, NTMS_GUID* partition, NTMS_GUID* lmid,
                           DWORD options, DWORD timeout, const char* lmidLabel);
#define RSM_ALLOCATE_MEDIA(session, pool, partition, lmid, options, timeout, lmidLabel)                                \
    rsmCallAllocateMedia(__LINE__, (session), (pool), (partition), (lmid), (options), (timeout), (lmidLabel))

/* DeallocateNtmsMedia with options 0. */
DWORD rsmCallDeallocateMedia(int line, HANDLE session, NTMS_GUID* lmid);
#define RSM_DEALLOCATE_MEDIA(session, lmid) rsmCallDeallocateMedia(__LINE__, (session), (lmid))

/* The same call as one attempt of a release that is repeated while RSM
 * answers busy: its result line names the attempt and the session. */
DWORD rsmCallDeallocateMediaAttempt(int line, HANDLE session, NTMS_GUID* lmid, int attempt);
#define RSM_DEALLOCATE_MEDIA_ATTEMPT(session, lmid, attempt)                                                           \
    rsmCallDeallocateMediaAttempt(__LINE__, (session), (lmid), (attempt))

/* MountNtmsMedia of one medium with priority 0 and no record.  RSM reads
 * the one-entry drive list in place and writes the drive it used back. */
DWORD rsmCallMountMedia(int line, HANDLE session, NTMS_GUID* lmid, NTMS_GUID* driveId, DWORD options, DWORD timeout);
#define RSM_MOUNT_MEDIA(session, lmid, driveId, options, timeout)                                                      \
    rsmCallMountMedia(__LINE__, (session), (lmid), (driveId), (options), (timeout))

/* DismountNtmsMedia of one medium with options 0. */
DWORD rsmCallDismountMedia(int line, HANDLE session, NTMS_GUID* lmid);
#define RSM_DISMOUNT_MEDIA(session, lmid) rsmCallDismountMedia(__LINE__, (session), (lmid))

/* UpdateNtmsOmidInfo with the raw label type. */
DWORD rsmCallUpdateOmidInfo(int line, HANDLE session, NTMS_GUID* lmid, DWORD labelLength, void* labelData);
#define RSM_UPDATE_OMID_INFO(session, lmid, labelLength, labelData)                                                    \
    rsmCallUpdateOmidInfo(__LINE__, (session), (lmid), (labelLength), (labelData))

/* An operator request through the ANSI entry point, or through the wide one
 * that rsmFindWideOperatorRequest found.  The GUID lines of the three ids
 * come before the call; the caller traces the outcome. */
DWORD rsmCallSubmitOperatorRequestA(int line, HANDLE session, DWORD request, const char* message, NTMS_GUID* arg1Id,
                                    NTMS_GUID* arg2Id, NTMS_GUID* requestId);
#define RSM_SUBMIT_OPERATOR_REQUEST_A(session, request, message, arg1Id, arg2Id, requestId)                            \
    rsmCallSubmitOperatorRequestA(__LINE__, (session), (request), (message), (arg1Id), (arg2Id), (requestId))

DWORD rsmCallSubmitOperatorRequestW(int line, RsmSubmitOperatorRequestWFn submit, HANDLE session, DWORD request,
                                    const WCHAR* message, NTMS_GUID* arg1Id, NTMS_GUID* arg2Id, NTMS_GUID* requestId);
#define RSM_SUBMIT_OPERATOR_REQUEST_W(submit, session, request, message, arg1Id, arg2Id, requestId)                    \
    rsmCallSubmitOperatorRequestW(__LINE__, (submit), (session), (request), (message), (arg1Id), (arg2Id), (requestId))

#endif
