/*
 * Passes each media operation to RSM with the fixed arguments filled in, and traces it under the
 * caller's line. Most wrappers keep the result in a local, trace it and return it unchanged, so
 * tracing cannot alter what the caller sees. The two operator request wrappers differ: they trace
 * the ids first and return RSM's answer untraced.
 */
#include "rsm/media_calls.h"

#include "rsm/call_trace.h"

DWORD rsmCallAllocateMedia(int line, HANDLE session, NTMS_GUID* pool, NTMS_GUID* partition, NTMS_GUID* lmid,
                           DWORD options, DWORD timeout, const char* lmidLabel)
{
    DWORD result = AllocateNtmsMedia(session, pool, partition, lmid, options, timeout, NULL);
    // Traced after the call because RSM fills in the id during it; after a failure the line shows
    // whatever *lmid then holds.
    RSM_TRACE_GUID_AT(line, lmid, lmidLabel);
    RSM_TRACE_RESULT_AT(line, "AllocateNtmsMedia", result);
    return result;
}

DWORD rsmCallDeallocateMedia(int line, HANDLE session, NTMS_GUID* lmid)
{
    DWORD result = DeallocateNtmsMedia(session, lmid, 0);
    RSM_TRACE_RESULT_AT(line, "DeallocateNtmsMedia", result);
    return result;
}

DWORD rsmCallDeallocateMediaAttempt(int line, HANDLE session, NTMS_GUID* lmid, int attempt)
{
    // Makes a single attempt: counting, waiting and the decision to try again lie with the caller,
    // and attempt only feeds the trace.
    DWORD result = DeallocateNtmsMedia(session, lmid, 0);
    RSM_TRACE_AT(line, "Call DeallocateNtmsMedia retry %d times, rc = %d %u\n", attempt, (int)result,
                 rsmHandleNumber(session));
    return result;
}

DWORD rsmCallMountMedia(int line, HANDLE session, NTMS_GUID* lmid, NTMS_GUID* driveId, DWORD options, DWORD timeout)
{
    // The 1 is the number of media, so lmid and driveId are each read as an array of one entry.
    DWORD result = MountNtmsMedia(session, lmid, driveId, 1, options, 0, timeout, NULL);
    RSM_TRACE_RESULT_AT(line, "MountNtmsMedia", result);
    return result;
}

DWORD rsmCallDismountMedia(int line, HANDLE session, NTMS_GUID* lmid)
{
    // Here too the 1 is the length of the list that lmid points to.
    DWORD result = DismountNtmsMedia(session, lmid, 1, 0);
    RSM_TRACE_RESULT_AT(line, "DismountNtmsMedia", result);
    return result;
}

DWORD rsmCallUpdateOmidInfo(int line, HANDLE session, NTMS_GUID* lmid, DWORD labelLength, void* labelData)
{
    // labelLength counts the bytes at labelData, which must be readable for that length.
    DWORD result = UpdateNtmsOmidInfo(session, lmid, NTMS_OMID_TYPE_RAW_LABEL, labelLength, labelData);
    RSM_TRACE_RESULT_AT(line, "UpdateNtmsOmidInfo", result);
    return result;
}

// Runs before the submission, so the lpRequestId line shows what the caller's variable held
// beforehand, not the id of the new request.
static void rsmTraceRequestIds(int line, NTMS_GUID* arg1Id, NTMS_GUID* arg2Id, NTMS_GUID* requestId)
{
    RSM_TRACE_GUID_AT(line, arg1Id, "lpArg1Id");
    RSM_TRACE_GUID_AT(line, arg2Id, "lpArg2Id");
    RSM_TRACE_GUID_AT(line, requestId, "lpRequestId");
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
    // submit points into the module it was found in, so that module must stay loaded until this
    // call returns.
    return submit(session, request, message, arg1Id, arg2Id, requestId);
}
