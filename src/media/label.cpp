/* The label record: the volume's side gets the volume name as its name and
 * description, and the host application's label bytes go to RSM as the
 * logical media's on-media label information. */
#include <string.h>

#include "frame/state.h"
#include "frame/status.h"
#include "frame/text.h"
#include "frame/trace.h"
#include "rsm/media_calls.h"
#include "rsm/object_calls.h"
#include "rsm/rsm.h"

/* The longest volume name that the side's name field holds with its NUL. */
#define RSM_VOLSER_MAX_LENGTH (NTMS_OBJECTNAME_LENGTH - 1)

extern "C" RSM_API int RSM_CDECL rsmUpdateRsmDB(HANDLE session, NTMS_GUID* LMID, NTMS_GUID* PartId, const char* volser,
                                                DWORD labelLength, void* labelData, RsmStatus* status)
{
    if (status == NULL) return RSM_FAILED;
    if (rsmValidSysInfo(status) != 0) return RSM_FAILED;
    /* An empty label needs no bytes: RSM is handed the null pointer as it is. */
    if (LMID == NULL || PartId == NULL || volser == NULL || (labelData == NULL && labelLength != 0))
        return rsmRefuseNullArgument(status);

    RSM_TRACE("Entering rsmUpdateRsmDB for session %u, volume %s\n", rsmHandleNumber(session), volser);
    RSM_TRACE_GUID(LMID, "LMID");
    RSM_TRACE_GUID(PartId, "PartId");

    /* Cutting a longer name would record the side under a name other than
     * the volume's, and later lookups by the volume name would miss it. */
    size_t volserLength = strnlen(volser, RSM_VOLSER_MAX_LENGTH + 1);
    if (volserLength > RSM_VOLSER_MAX_LENGTH) {
        rsmSetStatus(status, "volume name too long", RSM_FAILED, 905);
        return RSM_FAILED;
    }

    /* The whole record goes back to RSM, and RSM need not write every byte
     * of it: cleared first, the bytes it leaves alone go back as zeros
     * rather than as whatever the stack held. */
    NTMS_OBJECTINFORMATIONA partition;
    rsmClearObjectInformation(&partition);
    DWORD rc = RSM_GET_OBJECT_INFORMATION(session, PartId, NTMS_PARTITION, &partition);
    if (rc != 0) {
        rsmSetStatus(status, "GetNtmsObjectInformation", rc, 41);
        return RSM_ACCESS_FAILED;
    }

    /* Everything else goes back to RSM as RSM delivered it.  The name, with
     * its NUL, fits both fields: its length was checked above. */
    static_assert(sizeof partition.szName > RSM_VOLSER_MAX_LENGTH, "the name field holds any accepted name");
    static_assert(sizeof partition.szDescription > RSM_VOLSER_MAX_LENGTH, "so does the description");
    memcpy(partition.szDescription, volser, volserLength + 1);
    memcpy(partition.szName, volser, volserLength + 1);

    rc = RSM_SET_OBJECT_INFORMATION(session, PartId, NTMS_PARTITION, &partition);
    if (rc != 0) {
        rsmSetStatus(status, "SetNtmsObjectInformation", rc, 42);
        return RSM_ACCESS_FAILED;
    }

    /* The side keeps its new name when the hand-over fails: the host
     * application can call again, and the name is right either way. */
    rc = RSM_UPDATE_OMID_INFO(session, LMID, labelLength, labelData);
    if (rc != 0) {
        rsmSetStatus(status, "UpdateNtmsOmidInfo", rc, 26);
        return RSM_ACCESS_FAILED;
    }
    return RSM_SUCCESS;
}
