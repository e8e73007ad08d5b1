/* Read-only questions about a volume: whether the library that holds it is
 * an online library, and the cartridge's sequence number and bar code. */
#include <string.h>

#include "frame/state.h"
#include "frame/status.h"
#include "frame/text.h"
#include "frame/trace.h"
#include "rsm/object_calls.h"
#include "rsm/rsm.h"
#include "volume/lookup.h"

extern "C" RSM_API int RSM_CDECL rsmQueryMedia(const char* volser, HANDLE session, NTMS_GUID* mediaPool,
                                               DWORD* isOnline, RsmStatus* status)
{
    if (status == NULL) return RSM_FAILED;
    if (rsmValidSysInfo(status) != 0) return RSM_FAILED;
    if (volser == NULL || mediaPool == NULL || isOnline == NULL) return rsmRefuseNullArgument(status);

    RSM_TRACE("Entering rsmQueryMedia for session %u, volume %s\n", rsmHandleNumber(session), volser);
    RSM_TRACE_GUID(mediaPool, "mediaPool");

    /* Zeroed, so that the trace shows zero ids when the lookup fails. */
    NTMS_GUID LMID = {};
    NTMS_GUID PMID = {};
    NTMS_GUID partId = {};
    int result = rsmGetIDsFromVolser(session, volser, mediaPool, &LMID, &PMID, &partId, status);
    RSM_TRACE("Fn=rsmGetIDsFromVolser, rc=%d\n", result);
    RSM_TRACE_GUID(&LMID, "LMID_P");
    RSM_TRACE_GUID(&PMID, "PMID_P");
    RSM_TRACE_GUID(&partId, "Part_P");
    if (result != 0) return result;

    RSM_TRACE("Call GetNtmsObjectInformation for PMID.\n");
    NTMS_OBJECTINFORMATIONA pm_obj;
    DWORD rc = RSM_GET_OBJECT_INFORMATION(session, &PMID, NTMS_PHYSICAL_MEDIA, &pm_obj);
    rsmSetStatus(status, "GetNtmsObjectInformation", rc, 24);
    if (rc != 0) return RSM_VOLUME_NOT_FOUND;

    RSM_TRACE("Call GetNtmsObjectInformation for CurrentLibrary.\n");
    RSM_TRACE_GUID(&pm_obj.Info.PhysicalMedia.CurrentLibrary, "&pm_obj.Info.PhysicalMedia.CurrentLibrary");
    NTMS_OBJECTINFORMATIONA library;
    rc = RSM_GET_OBJECT_INFORMATION(session, &pm_obj.Info.PhysicalMedia.CurrentLibrary, NTMS_LIBRARY, &library);
    rsmSetStatus(status, "GetNtmsObjectInformation", rc, 25);
    if (rc != 0) return RSM_FAILED;

    *isOnline = library.Info.Library.LibraryType == NTMS_LIBRARYTYPE_ONLINE ? 1 : 0;
    return RSM_SUCCESS;
}

extern "C" RSM_API int RSM_CDECL rsmGetPData(HANDLE session, NTMS_GUID* PMID, char* barCode, DWORD* barCodeLength,
                                             char* sequenceNumber, RsmStatus* status)
{
    if (status == NULL) return RSM_FAILED;
    if (rsmValidSysInfo(status) != 0) return RSM_FAILED;
    /* barCode is written only for a readable bar code, but a caller cannot
     * know beforehand whether the cartridge has one. */
    if (PMID == NULL || barCode == NULL || barCodeLength == NULL || sequenceNumber == NULL)
        return rsmRefuseNullArgument(status);

    RSM_TRACE("Entering rsmGetPData for session %u.\n", rsmHandleNumber(session));
    *barCodeLength = 0;

    RSM_TRACE("Call GetNtmsObjectInformation for PMID.\n");
    RSM_TRACE_GUID(PMID, "PMID");
    NTMS_OBJECTINFORMATIONA cartridge;
    DWORD rc = RSM_GET_OBJECT_INFORMATION(session, PMID, NTMS_PHYSICAL_MEDIA, &cartridge);
    if (rc != 0) {
        rsmSetStatus(status, "GetNtmsObjectInformation", rc, 20);
        return RSM_ACCESS_FAILED;
    }

    /* Both copies are bounded by the host application's buffers whatever
     * RSM answers; barCodeLength counts what was copied. */
    rsmCopyText(sequenceNumber, RSM_SEQUENCE_NUMBER_SIZE, cartridge.Info.PhysicalMedia.szSequenceNumber);
    if (cartridge.Info.PhysicalMedia.BarCodeState == NTMS_BARCODESTATE_OK) {
        *barCodeLength = (DWORD)rsmCopyText(barCode, RSM_BAR_CODE_SIZE, cartridge.Info.PhysicalMedia.szBarCode);
    }
    return RSM_SUCCESS;
}
