// The RSM operation that lists the objects of a kind, in a container or in
// the whole world.
#include "api/serve.h"
#include "model/operations.h"

using namespace rsmsim;
using namespace rsmsim::detail;

extern "C" {

// Lists the objects of a kind through the shared frame, with *listSize read as the array's
// capacity on entry and logged as the count once the call is answered, by a fault as well as by
// the work.
DWORD WINAPI EnumerateNtmsObject(HANDLE session, const LPNTMS_GUID containerId, LPNTMS_GUID list, LPDWORD listSize,
                                 DWORD type, DWORD options)
{
    return serve(
        {Op::EnumerateNtmsObject, session, containerId},
        [&] { return client::EnumerateNtmsObject(session, containerId, list, listSize, type, options); },
        [&](Call& call) {
            call.type = type;
            // Kept before the work runs, because a rehearsed answer overwrites *listSize.
            if (listSize) call.capacity = *listSize;
        },
        [&](Call&) -> DWORD {
            // A null list passes only with a size of 0.
            if (!listSize || (!list && *listSize > 0)) return ERROR_INVALID_PARAMETER;
            if (auto reported = takeListingAnswer(containerId)) {
                *listSize = *reported;
                // A reported count of 50 leaves 50 in *listSize, the list unwritten and
                // ERROR_INSUFFICIENT_BUFFER as the result; a count of 0 is a success.
                return *reported == 0 ? 0 : ERROR_INSUFFICIENT_BUFFER;
            }
            return enumerate(containerId, type, options, list, *listSize);
        },
        [&](DWORD fault) {
            countFaultedListing(fault, containerId, type, options, list, listSize);
            return fault;
        },
        [&](Call& call) {
            if (listSize) call.count = *listSize;
        });
}

} // extern "C"
