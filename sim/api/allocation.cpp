// The RSM operations that allocate a logical media and give it back.
#include "api/serve.h"
#include "model/operations.h"

using namespace rsmsim;
using namespace rsmsim::detail;

extern "C" {

DWORD WINAPI AllocateNtmsMedia(HANDLE session, LPNTMS_GUID mediaPool, LPNTMS_GUID partition, LPNTMS_GUID mediaId,
                               DWORD options, DWORD timeout, LPNTMS_ALLOCATION_INFORMATION)
{
    return serve(
        {.op = Op::AllocateNtmsMedia, .session = session, .object = mediaPool, .pauses = true},
        [&] { return client::AllocateNtmsMedia(session, mediaPool, partition, mediaId, options, timeout); },
        [&](Call& call) {
            if (partition) {
                call.hasSecond = true;
                call.second = *partition;
            }
            call.options = options;
            call.timeout = timeout;
        },
        [&](Call&) -> DWORD {
            if (!mediaPool || !mediaId) return ERROR_INVALID_PARAMETER;
            return allocate(*mediaPool, partition, *mediaId, options, timeout);
        },
        AsFaulted{},
        [&](Call& call) {
            // A medium that cannot be allocated leaves the null id, whatever
            // the caller's id held (an NTMS_ALLOCATE_NEXT's predecessor
            // included), a fault's answer too.
            if (call.result != 0 && mediaId) *mediaId = kNullId;
        });
}

DWORD WINAPI DeallocateNtmsMedia(HANDLE session, LPNTMS_GUID mediaId, DWORD options)
{
    return serve(
        {Op::DeallocateNtmsMedia, session, mediaId},
        [&] { return client::DeallocateNtmsMedia(session, mediaId, options); },
        [&](Call& call) { call.options = options; },
        [&](Call&) -> DWORD { return mediaId ? deallocate(*mediaId) : ERROR_INVALID_PARAMETER; });
}

} // extern "C"
