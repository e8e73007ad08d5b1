#include "pool/media_type_search.h"

#include <string.h>

#include "frame/list.h"
#include "frame/status.h"
#include "frame/text.h"
#include "frame/trace.h"
#include "rsm/object_calls.h"

/* Every library, enlarged also after 4312. */
const RsmListSite rsmSiteBuildLibraries = {
    .type = NTMS_LIBRARY,
    .firstCapacity = 10,
    .hasSecondAttempt = 1,
    .growth = 2,
    .secondAttemptOn4312 = 1,
    .secondStatusOnFailureOnly = 1,
    .traceBefore = "Call EnumerateNtmsObject for GUIDs of all RSM library.\n",
    .traceResult = "Fn=%s, listsize=%d, rc=%d\n",
    .firstAllocLocation = 61,
    .firstEnumLocation = 6,
    .secondAllocLocation = 62,
    .secondEnumLocation = 7,
};

/* The media types of one library: its count + 2, never enlarged. */
const RsmListSite rsmSiteBuildMediaTypes = {
    .type = NTMS_MEDIA_TYPE,
    .hasContainer = 1,
    .capacityFromCaller = 1,
    .firstCapacity = 2,
    .traceBefore = "Call EnumerateNtmsObject for NTMS_MEDIA_TYPE.\n",
    .traceResult = "Fn=%s, listsizet=%d, rc=%d\n",
    .firstAllocLocation = 63,
    .firstEnumLocation = 9,
};

/* Fetches the ids of all libraries.  Returns 0 when the list holds the
 * libraries to search (possibly none after an enlargement), else the code
 * to return; the list is then already given back. */
static int rsmFetchLibraries(HANDLE session, RsmList* libraries, RsmStatus* status)
{
    if (rsmListFetch(&rsmSiteBuildLibraries, session, NULL, 0, libraries, status) != 0) return RSM_NO_MEMORY;
    int code = RSM_SUCCESS;
    if (libraries->secondAttempt) {
        if (libraries->result != 0) code = RSM_FAILED;
    } else if (libraries->result != 0) {
        code = RSM_FAILED;
    } else if (libraries->count == 0) {
        rsmSetStatus(status, "item not found", 0, 105);
        code = RSM_OBJECT_MISSING;
    }
    if (code != RSM_SUCCESS) rsmListFree(libraries);
    return code;
}

/* Searches the media types of library i (already read into libraryInfo).
 * Returns the working code; *found tells whether the type was chosen. */
static int rsmSearchLibrary(HANDLE session, NTMS_GUID* list, DWORD i, const NTMS_OBJECTINFORMATIONA* libraryInfo,
                            const char* medTypeName, NTMS_GUID* medType, NTMS_OBJECTINFORMATIONA* medTypeInfo,
                            int* found, RsmStatus* status)
{
    RsmList mediaTypes;
    if (rsmListFetch(&rsmSiteBuildMediaTypes, session, &list[i], libraryInfo->Info.Library.dwNumberOfMediaTypes,
                     &mediaTypes, status) != 0)
        return RSM_NO_MEMORY;
    /* There is no second attempt here: a 122 is a failure like any other. */
    int code = mediaTypes.result == 0 ? RSM_SUCCESS : RSM_FAILED;

    NTMS_GUID* listt = mediaTypes.ids;
    for (DWORD j = 0; code == RSM_SUCCESS && j < mediaTypes.count; j++) {
        RSM_TRACE("Call GetNtmsObjectInformation i=%d.\n", (int)i);
        RSM_TRACE_GUID(&listt[j], "&(listt[j])");
        DWORD result = RSM_GET_OBJECT_INFORMATION(session, &listt[j], NTMS_MEDIA_TYPE, medTypeInfo);
        if (result != 0) {
            rsmSetStatus(status, "GetNtmsObjectInformation", result, 10);
            code = RSM_FAILED;
        } else if (rsmTextEqualNoCase(medTypeName, SIZE_MAX, medTypeInfo->szName, sizeof medTypeInfo->szName) &&
                   libraryInfo->dwOperationalState == NTMS_READY) {
            *medType = listt[j];
            *found = 1;
            break;
        }
    }
    rsmListFree(&mediaTypes);
    return code;
}

int rsmFindMediaType(HANDLE session, const char* medTypeName, NTMS_GUID* medType, NTMS_OBJECTINFORMATIONA* medTypeInfo,
                     RsmStatus* status)
{
    RsmList libraries;
    int code = rsmFetchLibraries(session, &libraries, status);
    if (code != RSM_SUCCESS) return code;

    /* Libraries that are not ready are read and searched like the others;
     * only their match is refused. */
    NTMS_GUID* list = libraries.ids;
    int found = 0;
    for (DWORD i = 0; !found && code == RSM_SUCCESS && i < libraries.count; i++) {
        NTMS_OBJECTINFORMATIONA libraryInfo;
        RSM_TRACE("Call GetNtmsObjectInformation i=%d.\n", (int)i);
        RSM_TRACE_GUID(&list[i], "&(list[i])");
        DWORD result = RSM_GET_OBJECT_INFORMATION(session, &list[i], NTMS_LIBRARY, &libraryInfo);
        if (result != 0) {
            rsmSetStatus(status, "GetNtmsObjectInformation", result, 8);
            code = RSM_FAILED;
            break;
        }
        code = rsmSearchLibrary(session, list, i, &libraryInfo, medTypeName, medType, medTypeInfo, &found, status);
    }
    rsmListFree(&libraries);

    if (code == RSM_SUCCESS && !found) {
        rsmSetStatus(status, "item not found", 0, 107);
        code = RSM_OBJECT_MISSING;
    }
    return code;
}
