// RSM's raw results and operator request types by name, for the tools and
// the service's console that show them to an operator.
#include <rsmsim/control.h>

namespace rsmsim {

// Turns result codes and operator request types into short texts for display. The two functions
// share no state and treat unknown values differently: an unlisted result gives an empty string,
// which leaves the caller to show the number, while an unlisted request type gives a text that
// contains its number. The result texts are string literals, so the returned pointer stays valid
// for the whole run and must not be freed.
const char* resultName(DWORD result)
{
    switch (result) {
    case ERROR_SUCCESS:
        return "success";
    case ERROR_FILE_NOT_FOUND:
        return "file not found";
    case ERROR_ACCESS_DENIED:
        return "access denied";
    case ERROR_INVALID_HANDLE:
        return "invalid handle";
    case ERROR_INVALID_DRIVE:
        return "invalid drive";
    case ERROR_WRITE_PROTECT:
        return "write protected";
    // Two codes share one text, so a text cannot always be turned back into its code.
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return "not enough memory";
    case ERROR_NOT_READY:
        return "device not ready";
    case ERROR_INVALID_PARAMETER:
        return "invalid parameter";
    case ERROR_INSUFFICIENT_BUFFER:
        return "buffer too small";
    case ERROR_INVALID_NAME:
        return "invalid name";
    case ERROR_MOD_NOT_FOUND:
        return "module not found";
    case ERROR_PROC_NOT_FOUND:
        return "procedure not found";
    case ERROR_BUSY:
        return "busy";
    case ERROR_ALREADY_EXISTS:
        return "already exists";
    case ERROR_NO_UNICODE_TRANSLATION:
        return "no Unicode translation";
    case ERROR_NO_NETWORK:
        return "no network";
    case ERROR_CANCELLED:
        return "cancelled";
    case ERROR_TIMEOUT:
        return "timed out";
    case ERROR_NOT_CONNECTED:
        return "not connected";
    case ERROR_INVALID_MEDIA:
        return "invalid media";
    case ERROR_INVALID_LIBRARY:
        return "invalid library";
    case ERROR_INVALID_MEDIA_POOL:
        return "invalid media pool";
    case ERROR_DRIVE_MEDIA_MISMATCH:
        return "drive and media do not match";
    case ERROR_MEDIA_OFFLINE:
        return "media offline";
    case ERROR_LIBRARY_OFFLINE:
        return "library offline";
    case ERROR_EMPTY:
        return "empty";
    case ERROR_NOT_EMPTY:
        return "not empty";
    case ERROR_MEDIA_UNAVAILABLE:
        return "media unavailable";
    case ERROR_RESOURCE_DISABLED:
        return "resource disabled";
    case ERROR_OBJECT_NOT_FOUND:
        return "object not found";
    case ERROR_DATABASE_FAILURE:
        return "database failure";
    case ERROR_MEDIA_INCOMPATIBLE:
        return "media incompatible";
    case ERROR_INVALID_OPERATION:
        return "invalid operation";
    case ERROR_DEVICE_NOT_AVAILABLE:
        return "device not available";
    case ERROR_REQUEST_REFUSED:
        return "request refused";
    case ERROR_INVALID_STATE:
        return "invalid state";
    default:
        // Not null, so the answer can be printed or compared unchecked; success has a text of its
        // own, and empty therefore means only that the code is not listed.
        return "";
    }
}

// Returns a std::string rather than a literal because the fallback text is built at run time.
std::string requestTypeName(DWORD type)
{
    switch (type) {
    case NTMS_OPREQ_NEWMEDIA:
        return "new media";
    case NTMS_OPREQ_CLEANER:
        return "cleaner";
    case NTMS_OPREQ_DEVICESERVICE:
        return "device service";
    case NTMS_OPREQ_MOVEMEDIA:
        return "move media";
    case NTMS_OPREQ_MESSAGE:
        return "message";
    default:
        // A type of 42, which matches no case, reads "type 42", so the operator still sees which
        // request came in.
        return "type " + std::to_string(type);
    }
}

} // namespace rsmsim
