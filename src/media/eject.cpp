/* Eject by operator request: the library moves no cartridge itself; it
 * finds where the volume is stored and asks an operator, in words that the
 * host application's message function supplies, to take it out. */
#include <string.h>

#include "frame/state.h"
#include "frame/status.h"
#include "frame/trace.h"
#include "media/operator_request.h"
#include "rsm/object_calls.h"
#include "volume/lookup.h"

/* FormatMsgFn is given no size; its contract is 260 bytes with the NUL.
 * It writes into a larger buffer, so that a longer text overruns nothing
 * and can be told apart and refused. */
#define RSM_EJECT_MESSAGE_SIZE 260
#define RSM_EJECT_MESSAGE_BUFFER_SIZE 4096

extern "C" RSM_API int RSM_CDECL rsmEjectMedia(const char* volser, HANDLE session, NTMS_GUID* mediaPool,
                                               RsmStatus* status)
{
    if (status == NULL) return RSM_FAILED;
    if (rsmValidSysInfo(status) != 0) return RSM_FAILED;
    if (volser == NULL || mediaPool == NULL) return rsmRefuseNullArgument(status);

    RSM_TRACE_GUID(mediaPool, "mediaPool");

    /* Zeroed, so that the trace shows zero ids when the lookup fails. */
    NTMS_GUID LMID = {};
    NTMS_GUID PMID = {};
    NTMS_GUID Part = {};
    int result = rsmGetIDsFromVolser(session, volser, mediaPool, &LMID, &PMID, &Part, status);
    RSM_TRACE_GUID(&LMID, "&LMID");
    RSM_TRACE_GUID(&PMID, "&PMID");
    RSM_TRACE_GUID(&Part, "&Part");
    RSM_TRACE("Fn=rsmGetIDsFromVolser, rc=%d\n", result);
    if (result != 0) return result;

    /* A failed read ends the eject without a request; it is reported like
     * every other failed RSM call, with a location for each read. */
    RSM_TRACE("Call GetNtmsObjectInformation for PMID.\n");
    RSM_TRACE_GUID(&PMID, "&PMID");
    NTMS_OBJECTINFORMATIONA pmid_info;
    DWORD rc = RSM_GET_OBJECT_INFORMATION(session, &PMID, NTMS_PHYSICAL_MEDIA, &pmid_info);
    if (rc != 0) {
        rsmSetStatus(status, "GetNtmsObjectInformation", rc, 43);
        return RSM_FAILED;
    }

    RSM_TRACE("Call GetNtmsObjectInformation for CurrentLibrary.\n");
    RSM_TRACE_GUID(&pmid_info.Info.PhysicalMedia.CurrentLibrary, "&pmid_info.Info.PhysicalMedia.CurrentLibrary");
    NTMS_OBJECTINFORMATIONA library_info;
    rc = RSM_GET_OBJECT_INFORMATION(session, &pmid_info.Info.PhysicalMedia.CurrentLibrary, NTMS_LIBRARY, &library_info);
    if (rc != 0) {
        rsmSetStatus(status, "GetNtmsObjectInformation", rc, 44);
        return RSM_FAILED;
    }
    /* RSM's name field need not hold its NUL; the host's callback gets the
     * whole name as a text. */
    char libraryName[sizeof library_info.szName + 1];
    memcpy(libraryName, library_info.szName, sizeof library_info.szName);
    libraryName[sizeof library_info.szName] = '\0';

    RSM_TRACE("Call GetNtmsObjectInformation for HomeSlot.\n");
    RSM_TRACE_GUID(&pmid_info.Info.PhysicalMedia.HomeSlot, "&pmid_info.Info.PhysicalMedia.HomeSlot");
    NTMS_OBJECTINFORMATIONA slot_info;
    rc = RSM_GET_OBJECT_INFORMATION(session, &pmid_info.Info.PhysicalMedia.HomeSlot, NTMS_STORAGESLOT, &slot_info);
    if (rc != 0) {
        rsmSetStatus(status, "GetNtmsObjectInformation", rc, 45);
        return RSM_FAILED;
    }

    NTMS_GUID argId = {};
    NTMS_GUID work_guid = {};
    /* Only the first RSM_EJECT_MESSAGE_SIZE bytes are ever read: a text
     * that does not end within them is refused.  Zeroed, they hold an
     * empty text when the message function writes nothing. */
    char message[RSM_EJECT_MESSAGE_BUFFER_SIZE];
    memset(message, 0, RSM_EJECT_MESSAGE_SIZE);

    /* Without a message function the configuration asks no operator. */
    if (sysInfo.FormatMsgFn == NULL) return RSM_SUCCESS;

    sysInfo.FormatMsgFn(message, RSM_EJECT_MESSAGE, volser, slot_info.Info.StorageSlot.Number, libraryName);
    message[sizeof message - 1] = '\0';
    if (memchr(message, '\0', RSM_EJECT_MESSAGE_SIZE) == NULL) {
        rsmSetStatus(status, "FormatMsgFn message too long", RSM_FAILED, 47);
        return RSM_FAILED;
    }

    RSM_TRACE("Call rsmSubmitOperatorRequestA.\n");
    RSM_TRACE_GUID(&work_guid, "&work_guid");
    rc = rsmSubmitOperatorRequestA(session, NTMS_OPREQ_MESSAGE, message, &argId, &argId, &work_guid);
    RSM_TRACE("Fn=rsmSubmitOperatorRequestA, rc=%d\n", (int)rc);
    if (rc != 0) {
        rsmSetStatus(status, "SubmitNtmsOperatorRequest", rc, 46);
        return RSM_FAILED;
    }
    return RSM_SUCCESS;
}
