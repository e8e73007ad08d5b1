#include "media/operator_request.h"

#include <limits.h>
#include <string.h>

#include "rsm/kernel.h"
#include "rsm/media_calls.h"

DWORD rsmSubmitOperatorRequestA(HANDLE session, DWORD request, const char* message, NTMS_GUID* lpArg1Id,
                                NTMS_GUID* lpArg2Id, NTMS_GUID* lpRequestId)
{
    DWORD result = 0;
    int wideAccepted = 0;
    WCHAR* wide = NULL;

    /* Any obstacle on the wide path (no module, no entry, no memory, no
     * conversion) sends the request through the ANSI entry point.  The wide
     * entry point is looked up at run time, never imported, so that the
     * library loads also where the module lacks it. */
    HMODULE module = rsmLoadModule("NTMSAPI.DLL");
    RsmSubmitOperatorRequestWFn submitWide = module != NULL ? rsmFindWideOperatorRequest(module) : NULL;
    if (submitWide != NULL) {
        size_t capacity = strlen(message) + 1; /* one wide character per byte, and the NUL */
        if (capacity <= (size_t)INT_MAX) wide = (WCHAR*)rsmLocalAlloc(capacity * sizeof(WCHAR));
        if (wide != NULL && rsmAnsiToWide(message, wide, (int)capacity) != 0) {
            result = RSM_SUBMIT_OPERATOR_REQUEST_W(submitWide, session, request, wide, lpArg1Id, lpArg2Id, lpRequestId);
            wideAccepted = result == 0;
        }
    }

    /* A refusal of the wide entry is not final: the same request goes
     * through the ANSI entry, and its answer is the one reported. */
    if (!wideAccepted)
        result = RSM_SUBMIT_OPERATOR_REQUEST_A(session, request, message, lpArg1Id, lpArg2Id, lpRequestId);

    if (module != NULL) rsmFreeModule(module);
    if (wide != NULL) rsmLocalFree(wide);
    return result;
}
