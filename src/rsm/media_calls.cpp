#include "rsm/media_calls.h"

#include "frame/trace.h"

DWORD rsmCallAllocateMedia(int line, HANDLE session, NTMS_GUID* pool, NTMS_GUID* partition, NTMS_GUID* lmid,
                           DWORD options, DWORD timeout, const char* lmidLabel)
{
    DWORD result = AllocateNtmsMedia(session, pool, partition, lmid, options, timeout, NULL);
    rsmTraceGuid(lmid, line, lmidLabel);
    rsmTrace(line, "Fn=%s, rc=%d\n", "AllocateNtmsMedia", (int)result);
    return result;
}

DWORD rsmCallDeallocateMedia(int line, HANDLE session, NTMS_GUID* lmid)
{
    DWORD result = DeallocateNtmsMedia(session, lmid, 0);
    rsmTrace(line, "Fn=%s, rc=%d\n", "DeallocateNtmsMedia", (int)result);
    return result;
}

DWORD rsmCallDeallocateMediaAttempt(int line, HANDLE session, NTMS_GUID* lmid, int attempt)
{
    DWORD result = DeallocateNtmsMedia(session, lmid, 0);
    rsmTrace(line, "Call DeallocateNtmsMedia retry %d times, rc = %d %u\n", attempt, (int)result,
             rsmHandleNumber(session));
    return result;
}

DWORD rsmCallMountMedia(int line, HANDLE session, NTMS_GUID* lmid, NTMS_GUID* driveId, DWORD options, DWORD timeout)
{
    DWORD result = MountNtmsMedia(session, lmid, driveId, 1, options, 0, timeout, NULL);
    rsmTrace(line, "Fn=%s, rc=%d\n", "MountNtmsMedia", (int)result);
    return result;
}

DWORD rsmCallDismountMedia(int line, HANDLE session, NTMS_GUID* lmid)
{
    DWORD result = DismountNtmsMedia(session, lmid, 1, 0);
    rsmTrace(line, "Fn=%s, rc=%d\n", "DismountNtmsMedia", (int)result);
    return result;
}

DWORD rsmCallUpdateOmidInfo(int line, HANDLE session, NTMS_GUID* lmid, DWORD labelLength, void* labelData)
{
    DWORD result = UpdateNtmsOmidInfo(session, lmid, NTMS_OMID_TYPE_RAW_LABEL, labelLength, labelData);
    rsmTrace(line, "Fn=%s, rc=%d\n", "UpdateNtmsOmidInfo", (int)result);
    return result;
}

static void rsmTraceRequestIds(int line, NTMS_GUID* arg1Id, NTMS_GUID* arg2Id, NTMS_GUID* requestId)
{
    rsmTraceGuid(arg1Id, line, "lpArg1Id");
    rsmTraceGuid(arg2Id, line, "lpArg2Id");
    rsmTraceGuid(requestId, line, "lpRequestId");
}

DWORD rsmCallSubmitOperatorRequestA(int line, HANDLE session, DWORD request, const char* message, NTMS_GUID* arg1Id,
                                    NTMS_GUID* arg2Id, NTMS_GUID* requestId)
{
    rsmTraceRequestIds(line, arg1Id, arg2Id, requestId);
    return SubmitNtmsOperatorRequestA(session, request, message, arg1Id, arg2Id, requestId);
}

DWORD rsmCallSubmitOperatorRequestW(int line, RsmSubmitOperatorRequestWFn submit, HANDLE session, DWORD request,
                                    const WCHAR* message, NTMS_GUID* arg1Id, NTMS_GUID* arg2Id, NTMS_GUID* requestId)
{
    rsmTraceRequestIds(line, arg1Id, arg2Id, requestId);
    return submit(session, request, message, arg1Id, arg2Id, requestId);
}
