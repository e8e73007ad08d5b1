// The RSM operation that writes a logical media's label, and the control
// call that reads it back.
#include "api/serve.h"
#include "model/operations.h"

using namespace rsmsim;
using namespace rsmsim::detail;

extern "C" {

DWORD WINAPI UpdateNtmsOmidInfo(HANDLE session, LPNTMS_GUID mediaId, DWORD labelType, DWORD numberOfBytes,
                                LPVOID buffer)
{
    return serve(
        {Op::UpdateNtmsOmidInfo, session, mediaId},
        [&] { return client::UpdateNtmsOmidInfo(session, mediaId, labelType, numberOfBytes, buffer); },
        [&](Call& call) {
            call.size = numberOfBytes;
            call.options = labelType;
        },
        [&](Call&) -> DWORD {
            return mediaId ? writeOmid(*mediaId, labelType, numberOfBytes, buffer) : ERROR_INVALID_PARAMETER;
        });
}

} // extern "C"

namespace rsmsim {

std::optional<OmidLabel> omidLabel(const NTMS_GUID& logicalMedia)
{
    return control([&] { return client::omidLabel(logicalMedia); }, [&] { return detail::omidLabel(logicalMedia); });
}

} // namespace rsmsim
