#include "media/operator_request.h"

#include <limits.h>
#include <string.h>

#include "frame/trace.h"
#include "rsm/rsm.h"

static void rsmTraceRequestIds(NTMS_GUID* lpArg1Id, NTMS_GUID* lpArg2Id, NTMS_GUID* lpRequestId)
{
    RSM_TRACE_GUID(lpArg1Id, "lpArg1Id");
    RSM_TRACE_GUID(lpArg2Id, "lpArg2Id");
    RSM_TRACE_GUID(lpRequestId, "lpRequestId");
}

/* The wide entry point is looked up at run time, never imported, so that
 * the library loads also where the module lacks it. */
static RsmSubmitOperatorRequestWFn rsmFindWideSubmit(HMODULE module)
{
    FARPROC entry = GetProcAddress(module, "SubmitNtmsOperatorRequestW");
    return (RsmSubmitOperatorRequestWFn)(void (*)(void))entry;
}

DWORD rsmSubmitOperatorRequestA(HANDLE session, DWORD request, const char* message, NTMS_GUID* lpArg1Id,
                                NTMS_GUID* lpArg2Id, NTMS_GUID* lpRequestId)
{
    DWORD result = 0;
    int wideAccepted = 0;
    WCHAR* wide = NULL;

    /* Any obstacle on the wide path (no module, no entry, no memory, no
     * conversion) sends the request through the ANSI entry point. */
    HMODULE module = LoadLibraryA("NTMSAPI.DLL");
    RsmSubmitOperatorRequestWFn submitWide = module != NULL ? rsmFindWideSubmit(module) : NULL;
    if (submitWide != NULL) {
        size_t capacity = strlen(message) + 1; /* one wide character per byte, and the NUL */
        if (capacity <= (size_t)INT_MAX) wide = (WCHAR*)LocalAlloc(LPTR, capacity * sizeof(WCHAR));
        if (wide != NULL && MultiByteToWideChar(GetACP(), 0, message, -1, wide, (int)capacity) != 0) {
            rsmTraceRequestIds(lpArg1Id, lpArg2Id, lpRequestId);
            result = submitWide(session, request, wide, lpArg1Id, lpArg2Id, lpRequestId);
            wideAccepted = result == 0;
        }
    }

    /* A refusal of the wide entry is not final: the same request goes
     * through the ANSI entry, and its answer is the one reported. */
    if (!wideAccepted) {
        rsmTraceRequestIds(lpArg1Id, lpArg2Id, lpRequestId);
        result = SubmitNtmsOperatorRequestA(session, request, message, lpArg1Id, lpArg2Id, lpRequestId);
    }

    if (module != NULL) FreeLibrary(module);
    if (wide != NULL) LocalFree(wide);
    return result;
}
