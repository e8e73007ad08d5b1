/*
 * Thin wrappers that make one RSM object call each, trace its result under the caller's line and
 * return RSM's code unchanged, so that failures are left to the caller.
 */
#include "rsm/object_calls.h"

#include <string.h>

#include "rsm/call_trace.h"

static void rsmMarkObjectInformation(NTMS_OBJECTINFORMATIONA* info, DWORD type)
{
    info->dwSize = RSM_OBJECT_INFO_SIZE;
    info->dwType = type;
}

DWORD rsmCallEnumerateObject(int line, HANDLE session, NTMS_GUID* container, NTMS_GUID* ids, DWORD* count, DWORD type,
                             const char* resultFormat)
{
    DWORD result = EnumerateNtmsObject(session, container, ids, count, type, 0);
    // Read after the call and on failure too, so count must never be null; the line shows what RSM
    // left there, not the room passed in.
    RSM_TRACE_AT(line, resultFormat, "EnumerateNtmsObject", (int)*count, (int)result);
    return result;
}

void rsmClearObjectInformation(NTMS_OBJECTINFORMATIONA* info) { memset(info, 0, sizeof *info); }

DWORD rsmCallGetObjectInformation(int line, HANDLE session, NTMS_GUID* id, DWORD type, NTMS_OBJECTINFORMATIONA* info)
{
    // Set on every call, so a record just zeroed or last used for another type still goes out with
    // the right size and type.
    rsmMarkObjectInformation(info, type);
    DWORD result = GetNtmsObjectInformationA(session, id, info);
    RSM_TRACE_RESULT_AT(line, "GetNtmsObjectInformation", result);
    return result;
}

DWORD rsmCallSetObjectInformation(int line, HANDLE session, NTMS_GUID* id, DWORD type, NTMS_OBJECTINFORMATIONA* info)
{
    rsmMarkObjectInformation(info, type);
    DWORD result = SetNtmsObjectInformationA(session, id, info);
    RSM_TRACE_RESULT_AT(line, "SetNtmsObjectInformation", result);
    return result;
}
